// Conversion of resource location URIs to local paths.
#include "location/uri_to_local.h"

#include <gtest/gtest.h>

#include <string>

#include "heap.h"

namespace {

std::string convert(const std::string& uri, char separator) {
  char* result = uriToLocalWith(uri.c_str(), separator);
  EXPECT_NE(result, nullptr);
  std::string text = result ? result : "";
  releaseBlock(result);
  return text;
}

TEST(UriToLocal, SlashSeparatorKeepsAbsolutePathsAbsolute) {
  EXPECT_EQ(convert("file:///tmp/x", '/'), "/tmp/x");
  EXPECT_EQ(convert("file:/tmp/x", '/'), "/tmp/x");
  EXPECT_EQ(convert("file://localhost/tmp/x", '/'), "/tmp/x");
}

}  // namespace
