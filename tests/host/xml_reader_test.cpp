// The host's XML reader on what model descriptions hold, and on text that
// is not well-formed.
#include "xml_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One text gathers what may stand around and inside elements: a byte order mark, a declaration, a
// DOCTYPE, comments, character data and CDATA. None of these may fail the read or show up as an
// element.
TEST(XmlReader, ReadsElementsAttributesAndReferences) {
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE root [ <!ENTITY x \"y\"> ]>\n"
      "<!-- a <comment> -->\n"
      "<root a=\"1\" b = 'two words'>\n"
      "  text &amp; more <![CDATA[ <not-an-element/> ]]>\n"
      "  <child name=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#xE9;\"/>\n"
      "  <group><child name=\"inner\"></child></group>\n"
      "</root>\n"
      "<!-- after -->\n";
  XmlDocument document;
  std::string error;
  ASSERT_TRUE(readXml(text, document, error)) << error;
  // Elements are stored in document order: root 0, child 1, group 2, inner child 3. The tag inside
  // the CDATA section would make a fifth if it were parsed.
  ASSERT_EQ(document.elements.size(), 4u);

  const XmlElement& root = document.elements[0];
  EXPECT_EQ(root.name, "root");
  EXPECT_EQ(root.parent, -1);
  EXPECT_EQ(root.line, 4);
  ASSERT_NE(findAttribute(root, "b"), nullptr);
  EXPECT_EQ(*findAttribute(root, "a"), "1");
  EXPECT_EQ(*findAttribute(root, "b"), "two words");
  EXPECT_EQ(findAttribute(root, "c"), nullptr);

  const XmlElement& child = document.elements[1];
  EXPECT_EQ(child.parent, 0);
  EXPECT_EQ(child.line, 6);
  // Decimal 65 and hexadecimal 42 become A and B; E9 lies beyond ASCII and becomes the two UTF-8
  // bytes C3 A9.
  EXPECT_EQ(*findAttribute(child, "name"), "<>&\"'AB\xC3\xA9");

  EXPECT_EQ(document.elements[3].parent, 2);
  // Only direct children are returned, as indices into elements: the inner child belongs to group
  // and must not appear under root.
  EXPECT_EQ(childrenNamed(document, 0, "child"), std::vector<int>{1});
  EXPECT_EQ(childrenNamed(document, 2, "child"), std::vector<int>{3});
  EXPECT_TRUE(childrenNamed(document, 1, "child").empty());
}

struct Malformed {
  const char* text;
  const char* error;
};

TEST(XmlReader, RefusesMalformedTextNamingTheLine) {
  const Malformed cases[] = {
      {"", "line 1: no root element"},
      {"<!-- only a comment -->", "line 1: no root element"},
      {"<a>\n<b>\n</b>", "line 3: element <a> is not closed"},
      {"<a>\n</b>", "line 2: end tag </b> does not match <a>"},
      {"<a/>\n</a>", "line 2: end tag </a> without a start tag"},
      {"<a/><b/>", "line 1: more than one root element"},
      {"text <a/>", "line 1: text outside the root element"},
      {"<a/>\n\ntail", "line 3: text outside the root element"},
      {"<a>\n<!-- open", "line 2: comment is not closed"},
      {"<?xml version='1.0'", "line 1: processing instruction is not closed"},
      {"<a x='1' x='2'/>", "line 1: attribute x is given twice"},
      {"<a x=1/>", "line 1: an attribute value in quotes is expected"},
      {"<a x='1'y='2'/>", "line 1: space is expected between attributes"},
      {"<a x/>", "line 1: '=' is expected after x"},
      {"<a x='1/><b/>", "line 1: '<' in an attribute value"},
      {"<a x='1", "line 1: attribute value is not closed"},
      {"<a x='&bogus;'/>", "line 1: unknown reference &bogus;"},
      {"<a x='&#0;'/>", "line 1: unknown reference &#0;"},
      {"<a x='&#xD800;'/>", "line 1: unknown reference &#xD800;"},
      {"<a x='&amp'/>", "line 1: reference is not closed"},
      {"< a/>", "line 1: a name is expected"},
      {"<a", "line 1: start tag <a> is not closed"},
  };
  for (const Malformed& c : cases) {
    // The messages do not repeat the input, so the trace tells which case failed.
    SCOPED_TRACE(c.text);
    XmlDocument document;
    std::string error;
    EXPECT_FALSE(readXml(c.text, document, error));
    EXPECT_EQ(error, c.error);
    // A refused text leaves no elements behind, even where complete ones came before the fault, as
    // in <a/><b/>.
    EXPECT_TRUE(document.elements.empty());
  }
}

}  // namespace
