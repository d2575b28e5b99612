// Path services for model code: the executable's path, the builders of paths
// and URIs in an unpacked unit's layout, and the current instance's fields.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core_tests_executable.h"
#include "fmi/instance.h"
#include "heap.h"
#include "location/executable_path.h"
#include "location/instance_accessors.h"
#include "location/path_builders.h"
#include "location/uri_to_local.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"

namespace {

// Tests the path and URI builders at two levels. The `build...` functions take base path, style
// and output buffer as arguments, so both platforms' layouts can be checked on either one. The
// public routines take the same inputs from the current instance, the executable and
// `nativeStyle`, and the fixture tests compare them with the `build...` functions. The `builds`
// table drives both the layout test and the capacity test, so a new row is checked in both. The
// fixture tests share the global `currentInstance`, which must be null again before the next one
// begins.
struct Layout {
  PathStyle style;
  const char* resourcePath;
  const char* executable;
};

// The resource path is already a folder and is used whole, while the executable is a file whose
// last part is cut first: "C:\tools\host.exe" builds on "C:\tools".
const Layout windows{{'\\', "win64"}, "C:\\run\\resources", "C:\\tools\\host.exe"};
const Layout posix{{'/', "linux64"}, "/run/resources", "/tools/host"};

// The lambdas capture nothing, which lets them convert to the plain function pointer; a row can
// therefore vary only through its layout. The expected texts belong to the layouts of the same
// name.
struct Build {
  const char* call;
  const char* (*build)(char* out, const Layout& layout);
  const char* windows;
  const char* posix;
};

const Build builds[] = {
    {"resourceBinaryPath(inner, null, inner.dll)",
     [](char* out, const Layout& l) {
       return buildResourceBinaryPath(out, l.resourcePath, "inner", nullptr, "inner.dll", l.style);
     },
     "C:\\run\\resources\\inner\\binaries\\win64\\inner.dll",
     "/run/resources/inner/binaries/linux64/inner.dll"},
    {"resourceBinaryPath(pack, inner, inner.dll)",
     [](char* out, const Layout& l) {
       return buildResourceBinaryPath(out, l.resourcePath, "pack", "inner", "inner.dll", l.style);
     },
     "C:\\run\\resources\\pack\\inner\\binaries\\win64\\inner.dll",
     "/run/resources/pack/inner/binaries/linux64/inner.dll"},
    // Only a null subfolder is left out; an empty one keeps its separator.
    {"resourceBinaryPath(inner, \"\", inner.dll)",
     [](char* out, const Layout& l) {
       return buildResourceBinaryPath(out, l.resourcePath, "inner", "", "inner.dll", l.style);
     },
     "C:\\run\\resources\\inner\\\\binaries\\win64\\inner.dll",
     "/run/resources/inner//binaries/linux64/inner.dll"},
    {"resourceLocationUri(inner, null, 0)",
     [](char* out, const Layout& l) {
       return buildResourceLocationUri(out, l.resourcePath, "inner", nullptr, 0, l.style);
     },
     "file:///C:\\run\\resources\\inner\\resources", "file:////run/resources/inner/resources"},
    {"resourceLocationUri(inner, null, 1)",
     [](char* out, const Layout& l) {
       return buildResourceLocationUri(out, l.resourcePath, "inner", nullptr, 1, l.style);
     },
     "file:///C:\\run\\resources\\inner", "file:////run/resources/inner"},
    {"executableBinaryPath(inner, null, inner.dll)",
     [](char* out, const Layout& l) {
       return buildExecutableBinaryPath(out, l.executable, "inner", nullptr, "inner.dll", l.style);
     },
     "C:\\tools\\_fmu\\inner\\binaries\\win64\\inner.dll",
     "/tools/_fmu/inner/binaries/linux64/inner.dll"},
    {"executableLocationUri(inner, sub, 0)",
     [](char* out, const Layout& l) {
       return buildExecutableLocationUri(out, l.executable, "inner", "sub", 0, l.style);
     },
     "file:///C:\\tools\\_fmu\\inner\\sub\\resources", "file:////tools/_fmu/inner/sub/resources"},
    {"executableLocationUri(inner, null, -1)",
     [](char* out, const Layout& l) {
       // A flag of -1 gives the same ending as 1, so the builder must not compare the flag with 1.
       return buildExecutableLocationUri(out, l.executable, "inner", nullptr, -1, l.style);
     },
     "file:///C:\\tools\\_fmu\\inner", "file:////tools/_fmu/inner"},
};

TEST(PathBuilders, ComposeTheUnitLayoutInEachPlatformsTerms) {
  // One buffer serves both layouts, since each text is compared before the next build overwrites
  // it.
  char out[pathCapacity];
  for (const Build& b : builds) {
    SCOPED_TRACE(b.call);
    EXPECT_STREQ(b.build(out, windows), b.windows);
    EXPECT_STREQ(b.build(out, posix), b.posix);
  }
}

TEST(PathBuilders, ExecutableFolderIsCutAtTheLastSeparatorOfThePathOnly) {
  char out[pathCapacity];
  // A path without a separator is the folder itself, and the cut never
  // reaches into the "file:///" before it.
  EXPECT_STREQ(buildExecutableLocationUri(out, "host", "inner", nullptr, 1, posix.style),
               "file:///host/_fmu/inner");
  EXPECT_STREQ(buildExecutableBinaryPath(out, "host", "inner", nullptr, "inner.dll", windows.style),
               "host\\_fmu\\inner\\binaries\\win64\\inner.dll");
  // Just the last part is dropped: "C:\a\b\host.exe" keeps both folders and becomes "C:\a\b".
  EXPECT_STREQ(
      buildExecutableLocationUri(out, "C:\\a\\b\\host.exe", "inner", nullptr, 1, windows.style),
      "file:///C:\\a\\b\\_fmu\\inner");
}

TEST(PathBuilders, NoBasePathGivesEmptyTexts) {
  char out[pathCapacity];
  // Null is what `currentResourcePath()` gives without an instance or a resource location, so the
  // resource builders have to accept it.
  EXPECT_STREQ(buildResourceBinaryPath(out, nullptr, "inner", nullptr, "inner.dll", windows.style),
               "");
  EXPECT_STREQ(buildResourceLocationUri(out, nullptr, "inner", nullptr, 0, windows.style), "");
  // An executable path that could not be had is no folder to build on: a
  // path from the root would name a folder that has nothing to do with it.
  EXPECT_STREQ(buildExecutableBinaryPath(out, "", "inner", nullptr, "inner.dll", windows.style),
               "");
  EXPECT_STREQ(buildExecutableLocationUri(out, "", "inner", nullptr, 0, posix.style), "");
}

TEST(PathBuilders, TextsOfMoreThan1023BytesComeBackEmpty) {
  constexpr std::size_t guard = 16;
  for (const Build& b : builds) {
    SCOPED_TRACE(b.call);
    // The '#' filling makes it visible which bytes a builder wrote, both inside its capacity and
    // in the guard behind it.
    std::vector<char> out(pathCapacity + guard, '#');
    // Every built text is its base folder and a fixed rest.
    const std::size_t rest =
        std::strlen(b.build(out.data(), Layout{windows.style, "r", "r\\x"})) - 1;
    // The longest text that fits beside its terminator, and the first that does not.
    for (const std::size_t length : {pathCapacity - 1, pathCapacity}) {
      SCOPED_TRACE(length);
      // The folder is sized so that the whole text has exactly the wanted length. In the first row
      // the probe "r\inner\binaries\win64\inner.dll" has 32 bytes, so the rest is 31 and the
      // folder gets 992 bytes for a text of 1023.
      const std::string folder(length - rest, 'r');
      const std::string executable = folder + "\\host.exe";
      // The layout only points into the two strings, so they must stay alive and unchanged until
      // the build is done.
      const Layout layout{windows.style, folder.c_str(), executable.c_str()};
      const std::string text = b.build(out.data(), layout);
      // A text that is too long is dropped whole, not cut: 1023 bytes come back as they are, 1024
      // come back as none.
      EXPECT_EQ(text.size(), length < pathCapacity ? length : 0);
      // The remainder up to the capacity must be zero. In the second round this also proves that
      // nothing is left of the 1023-byte text from the first.
      EXPECT_EQ(std::string(out.data() + text.size(), pathCapacity - text.size()),
                std::string(pathCapacity - text.size(), '\0'));
      EXPECT_EQ(std::string(out.data() + pathCapacity, guard), std::string(guard, '#'));
    }
  }
}

TEST(PathBuilders, WindowsLocationUriConvertsBackToThePath) {
  char out[pathCapacity];
  // The converted path is a block of its own that the caller has to give back with `releaseBlock`,
  // unlike the builder's result, which lies in `out`.
  char* path = uriToLocalWith(
      buildResourceLocationUri(out, windows.resourcePath, "inner", nullptr, 0, windows.style),
      '\\');
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "C:\\run\\resources\\inner\\resources");
  releaseBlock(path);
}

TEST(ExecutablePath, IsThisTestsOwnExecutable) {
  // `canonical` resolves symbolic links, so `executablePath()` has to give the resolved path too
  // when the tests are started through a link.
  const std::filesystem::path self = std::filesystem::canonical(coreTestsExecutable);
  EXPECT_EQ(std::string(executablePath()), self.string());
  const std::string sep(1, pathSeparator[0]);
  EXPECT_EQ(std::string(executableLocationUri("inner", nullptr, 1)),
            "file:///" + self.parent_path().string() + sep + "_fmu" + sep + "inner");
}

// The public routines, on the native platform and the live instance.
class PathServices : public ::testing::Test {
 protected:
  // A test may have freed its instance already or never made one, hence the check. An instance
  // left live would break the next test that expects none.
  void TearDown() override {
    if (currentInstance != nullptr) freeInstance(currentInstance);
  }

  FmuInstance* instantiateWith(const char* location, fmi2Boolean visible, fmi2Boolean loggingOn) {
    return instantiate("fmi2Instantiate", "unit", fmi2CoSimulation, modelGuid, location, &callbacks,
                       visible, loggingOn);
  }

  // Must stay declared before `callbacks`: members are initialised in declaration order, and the
  // initialiser of `callbacks` uses the recorder.
  Recorder recorder;
  fmi2CallbackFunctions callbacks = recordingCallbacks(recorder);
};

TEST_F(PathServices, AccessorsGiveTheLiveInstancesOwnFields) {
  FmuInstance* instance = instantiateWith("file:///tmp/unit/resources", fmi2True, fmi2True);
  ASSERT_NE(instance, nullptr);
  // These compare addresses, not texts: the accessors hand out the instance's own pointers, which
  // makes them valid no longer than the instance.
  EXPECT_EQ(currentResourcePath(), instance->resourcePath);
  EXPECT_EQ(currentInstanceName(), instance->instanceName);
  EXPECT_EQ(currentFunctions(), &instance->functions);
  EXPECT_EQ(currentFunctions()->logger, &recordingLogger);
  EXPECT_EQ(currentFunctions()->componentEnvironment, &recorder);
  EXPECT_EQ(currentVisible(), fmi2True);
  EXPECT_EQ(currentLoggingOn(), fmi2True);
  // Read at the time of the call.
  instance->loggingOn = fmi2False;
  instance->visible = fmi2False;
  EXPECT_EQ(currentLoggingOn(), fmi2False);
  EXPECT_EQ(currentVisible(), fmi2False);
  // Logging was on during instantiation and the first calls, so this shows that neither the
  // accessors nor a successful `instantiate` write a log record.
  EXPECT_TRUE(recorder.logs.empty());
}

TEST_F(PathServices, WithoutLiveInstanceAccessorsAndResourceBuildersGiveNothing) {
  // Confirms the starting point; an instance left by an earlier test would make the checks below
  // meaningless.
  ASSERT_EQ(currentInstance, nullptr);
  EXPECT_EQ(currentResourcePath(), nullptr);
  EXPECT_EQ(currentInstanceName(), nullptr);
  EXPECT_EQ(currentFunctions(), nullptr);
  EXPECT_EQ(currentVisible(), 0);
  EXPECT_EQ(currentLoggingOn(), 0);
  EXPECT_STREQ(resourceBinaryPath("inner", nullptr, "inner.so"), "");
  EXPECT_STREQ(resourceLocationUri("inner", nullptr, 0), "");
  // The executable's builders need no instance.
  EXPECT_STRNE(executableBinaryPath("inner", nullptr, "inner.so"), "");

  // A freed instance is no longer live.
  ASSERT_NE(instantiateWith("file:///tmp/unit/resources", fmi2True, fmi2True), nullptr);
  // `freeInstance` has to clear `currentInstance` as well, otherwise the accessors would read
  // freed memory.
  freeInstance(currentInstance);
  EXPECT_EQ(currentResourcePath(), nullptr);
  EXPECT_EQ(currentLoggingOn(), 0);
  EXPECT_STREQ(resourceLocationUri("inner", nullptr, 0), "");
}

TEST_F(PathServices, InstanceWithoutResourceLocationGivesEmptyResourceTexts) {
  // A null location does not make instantiation fail. The instance is live but has no resource
  // path, and the builders answer as they do without an instance.
  ASSERT_NE(instantiateWith(nullptr, fmi2False, fmi2False), nullptr);
  EXPECT_EQ(currentResourcePath(), nullptr);
  EXPECT_STREQ(resourceBinaryPath("inner", nullptr, "inner.so"), "");
  EXPECT_STREQ(resourceLocationUri("inner", nullptr, 0), "");
}

TEST_F(PathServices, BuildersUseTheInstanceTheExecutableAndThePlatform) {
  ASSERT_NE(instantiateWith("file:///tmp/unit/resources", fmi2False, fmi2False), nullptr);
  // Separate from the buffers behind the public routines, so both texts exist side by side when
  // they are compared.
  char out[pathCapacity];
  EXPECT_STREQ(resourceBinaryPath("pack", "inner", "inner.so"),
               buildResourceBinaryPath(out, currentResourcePath(), "pack", "inner", "inner.so",
                                       nativeStyle));
  EXPECT_STREQ(
      resourceLocationUri("inner", nullptr, 0),
      buildResourceLocationUri(out, currentResourcePath(), "inner", nullptr, 0, nativeStyle));
  EXPECT_STREQ(
      executableBinaryPath("inner", "sub", "inner.so"),
      buildExecutableBinaryPath(out, executablePath(), "inner", "sub", "inner.so", nativeStyle));
  EXPECT_STREQ(executableLocationUri("inner", nullptr, 1),
               buildExecutableLocationUri(out, executablePath(), "inner", nullptr, 1, nativeStyle));
  EXPECT_EQ(nativeStyle.separator, pathSeparator[0]);
  EXPECT_STREQ(nativeStyle.platformFolder, platformFolder);
}

TEST_F(PathServices, EachBuilderOverwritesOnlyItsOwnBuffer) {
  ASSERT_NE(instantiateWith("file:///tmp/unit/resources", fmi2False, fmi2False), nullptr);
  using Call = const char* (*)(const char* folder);
  const Call calls[] = {
      [](const char* folder) { return resourceBinaryPath(folder, nullptr, "x.so"); },
      [](const char* folder) { return resourceLocationUri(folder, nullptr, 0); },
      [](const char* folder) { return executableBinaryPath(folder, nullptr, "x.so"); },
      [](const char* folder) { return executableLocationUri(folder, nullptr, 0); },
  };
  // `results` keeps the returned pointers and `texts` copies of what they showed at the time; a
  // later difference between the two reveals an overwritten buffer.
  std::vector<const char*> results;
  std::vector<std::string> texts;
  for (Call call : calls) {
    results.push_back(call("first"));
    texts.push_back(results.back());
  }
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(results[i]), texts[i]);  // untouched by the other builders
    // The same address comes back for the second call, so a caller who needs the first text
    // afterwards must copy it. The next check relies on this call having replaced the text.
    EXPECT_EQ(calls[i]("second"), results[i]);
    EXPECT_NE(std::string(results[i]), texts[i]);
  }
}

}  // namespace
