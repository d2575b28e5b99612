// A reader for the subset of XML that model descriptions use: elements and
// their attributes, with comments, processing instructions, a document type
// declaration and character data skipped. Enough for an importer, which reads
// nothing but attributes.
#ifndef OSTREL_HOST_XML_READER_H
#define OSTREL_HOST_XML_READER_H

#include <string>
#include <string_view>
#include <vector>

struct XmlAttribute {
  std::string name;
  std::string value;  // entity and character references resolved
};

struct XmlElement {
  std::string name;
  std::vector<XmlAttribute> attributes;
  int parent;  // index into XmlDocument::elements; -1 for the root
  int line;    // of the start tag, from 1
};

struct XmlDocument {
  std::vector<XmlElement> elements;  // in document order; the root first
};

// Reads text into document. On malformed input returns false, with error
// naming the line ("line 3: ...").
bool readXml(std::string_view text, XmlDocument& document, std::string& error);

// The attribute's value, or null when the element has no such attribute.
const std::string* findAttribute(const XmlElement& element, std::string_view name);

// Indices of the children of element parent called name, in document order.
std::vector<int> childrenNamed(const XmlDocument& document, int parent, std::string_view name);

#endif
