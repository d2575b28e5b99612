/*
 * Parses XML text in one forward pass, without recursion. readXml looks at what follows each '<'
 * and hands it to a function that skips or reads it. Start tags become elements in one flat list,
 * while a stack with the indices of the open elements gives each new one its parent and is checked
 * against the end tags. Helpers report trouble through fail, and readXml stops at the first
 * failure. findAttribute and childrenNamed search the result by linear scan; the parser itself
 * uses the former to detect duplicates.
 */
#include "xml_reader.h"

#include <algorithm>
#include <cstdint>

namespace {

// A position in the text, with its line kept up to date as it moves.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;
  int line = 1;
  std::string error;  // set once, by fail
};

bool atEnd(const Cursor& in) { return in.pos >= in.text.size(); }

// pos never exceeds the text's size, because advance stops there, so substr cannot throw. Near the
// end it gives a shorter view, which simply compares unequal.
bool startsWith(const Cursor& in, std::string_view prefix) {
  return in.text.substr(in.pos, prefix.size()) == prefix;
}

// The parser moves pos only through here, which keeps line correct for the messages and for
// XmlElement::line.
void advance(Cursor& in, std::size_t count) {
  for (std::size_t i = 0; i < count && !atEnd(in); ++i) {
    if (in.text[in.pos] == '\n') ++in.line;
    ++in.pos;
  }
}

// Returns false so that callers can write "return fail(...)". The line is the cursor's at the time
// of the call, so the cursor must stand at the place to be reported.
bool fail(Cursor& in, const std::string& message) {
  if (in.error.empty()) in.error = "line " + std::to_string(in.line) + ": " + message;
  return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skipSpace(Cursor& in) {
  while (!atEnd(in) && isSpace(in.text[in.pos])) advance(in, 1);
}

// Moves past the next occurrence of terminator.
bool skipPast(Cursor& in, std::string_view terminator, const char* what) {
  const std::size_t end = in.text.find(terminator, in.pos);
  // The cursor has not moved yet, so the error names the line where the construct begins, not the
  // end of the text.
  if (end == std::string_view::npos) return fail(in, std::string(what) + " is not closed");
  advance(in, end + terminator.size() - in.pos);
  return true;
}

// A document type declaration, with any internal subset in brackets.
bool skipDoctype(Cursor& in) {
  // Counts open brackets, so that a '>' inside the internal subset does not end the declaration.
  // In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the first '>' is met at depth 1 and passed over, the
  // second at depth 0 ends it.
  int depth = 0;
  while (!atEnd(in)) {
    const char c = in.text[in.pos];
    advance(in, 1);
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == '>' && depth <= 0) return true;
  }
  return fail(in, "document type declaration is not closed");
}

bool isNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters; they are accepted without being
  // decoded.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || u >= 0x80;
}

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool readName(Cursor& in, std::string& name) {
  if (atEnd(in) || !isNameStart(in.text[in.pos])) return fail(in, "a name is expected");
  const std::size_t start = in.pos;
  while (!atEnd(in) && isNameChar(in.text[in.pos])) advance(in, 1);
  name.assign(in.text.substr(start, in.pos - start));
  return true;
}

void appendUtf8(std::string& out, std::uint32_t code) {
  // Each byte after the first carries six bits of the code. For example 0xE9 becomes 0xC3 0xA9,
  // and 0x20AC becomes 0xE2 0x82 0xAC.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A character reference's number: "#123" or "#x7B".
bool decodeCharacterReference(std::string_view body, std::uint32_t& code) {
  if (body.size() < 2 || body[0] != '#') return false;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits at most keep the sum below within 32 bits: the largest values are 0xFFFFFFFF in
  // hexadecimal and 99999999 in decimal.
  if (digits.empty() || digits.size() > 8) return false;
  code = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    // For "#x7B" this gives 7, then 7 * 16 + 11 = 123.
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // Zero, surrogates and numbers beyond Unicode's last code point are refused, so appendUtf8 needs
  // no more than four bytes.
  return code != 0 && code <= 0x10FFFF && !surrogate;
}

// The value of a quoted attribute, with its references resolved.
bool readAttributeValue(Cursor& in, std::string& value) {
  if (atEnd(in) || (in.text[in.pos] != '"' && in.text[in.pos] != '\'')) {
    return fail(in, "an attribute value in quotes is expected");
  }
  const char quote = in.text[in.pos];
  advance(in, 1);
  value.clear();
  while (true) {
    if (atEnd(in)) return fail(in, "attribute value is not closed");
    const char c = in.text[in.pos];
    // Only the quote that opened the value closes it; the other kind is ordinary text.
    if (c == quote) break;
    if (c == '<') return fail(in, "'<' in an attribute value");
    if (c != '&') {
      value += c;
      advance(in, 1);
      continue;
    }
    const std::size_t end = in.text.find(';', in.pos);
    if (end == std::string_view::npos) return fail(in, "reference is not closed");
    const std::string_view body = in.text.substr(in.pos + 1, end - in.pos - 1);
    std::uint32_t code = 0;
    if (body == "lt") {
      value += '<';
    } else if (body == "gt") {
      value += '>';
    } else if (body == "amp") {
      value += '&';
    } else if (body == "quot") {
      value += '"';
    } else if (body == "apos") {
      value += '\'';
    } else if (decodeCharacterReference(body, code)) {
      appendUtf8(value, code);
    } else {
      return fail(in, "unknown reference &" + std::string(body) + ";");
    }
    // Moves from '&' to just past ';'. The replacement is not scanned again, so "&amp;lt;" yields
    // the text "&lt;".
    advance(in, end + 1 - in.pos);
  }
  advance(in, 1);
  return true;
}

// A start tag, from just after "<". selfClosing tells whether it ended in "/>".
bool readStartTag(Cursor& in, XmlElement& element, bool& selfClosing) {
  element.line = in.line;
  if (!readName(in, element.name)) return false;
  while (true) {
    // Remembered to tell whether any space was skipped. Space is optional before "/>" and '>',
    // which are therefore tested first, but required before an attribute: a="1"b="2" fails.
    const std::size_t before = in.pos;
    skipSpace(in);
    if (atEnd(in)) return fail(in, "start tag <" + element.name + "> is not closed");
    if (startsWith(in, "/>")) {
      advance(in, 2);
      selfClosing = true;
      return true;
    }
    if (in.text[in.pos] == '>') {
      advance(in, 1);
      selfClosing = false;
      return true;
    }
    if (in.pos == before) return fail(in, "space is expected between attributes");
    XmlAttribute attribute;
    if (!readName(in, attribute.name)) return false;
    skipSpace(in);
    if (atEnd(in) || in.text[in.pos] != '=')
      return fail(in, "'=' is expected after " + attribute.name);
    advance(in, 1);
    skipSpace(in);
    if (!readAttributeValue(in, attribute.value)) return false;
    if (findAttribute(element, attribute.name) != nullptr) {
      return fail(in, "attribute " + attribute.name + " is given twice");
    }
    element.attributes.push_back(std::move(attribute));
  }
}

}  // namespace

bool readXml(std::string_view text, XmlDocument& document, std::string& error) {
  document.elements.clear();
  Cursor in;
  in.text = text;
  if (startsWith(in, "\xEF\xBB\xBF")) advance(in, 3);
  // Holds indices rather than pointers, since document.elements may move its contents as it grows.
  // The innermost open element is last.
  std::vector<int> open;
  bool rootClosed = false;
  bool ok = true;
  while (ok && !atEnd(in)) {
    if (in.text[in.pos] != '<') {
      // Character data: only the root's content may have any.
      const std::size_t next = std::min(in.text.find('<', in.pos), in.text.size());
      if (open.empty()) {
        for (std::size_t i = in.pos; i < next; ++i) {
          if (!isSpace(in.text[i])) {
            // Moves to the offending character first, so that the error names its line rather than
            // the line where the text began.
            advance(in, i - in.pos);
            ok = fail(in, "text outside the root element");
            break;
          }
        }
      }
      if (ok) advance(in, next - in.pos);
    } else if (startsWith(in, "<?")) {
      // The longer prefixes "<!--" and "<![CDATA[" must be tested before the plain "<!", which
      // would match them as well.
      ok = skipPast(in, "?>", "processing instruction");
    } else if (startsWith(in, "<!--")) {
      ok = skipPast(in, "-->", "comment");
    } else if (startsWith(in, "<![CDATA[")) {
      ok = open.empty() ? fail(in, "character data outside the root element")
                        : skipPast(in, "]]>", "character data section");
    } else if (startsWith(in, "<!")) {
      // A declaration is accepted only before the first element.
      ok = open.empty() && document.elements.empty() ? skipDoctype(in)
                                                     : fail(in, "declaration inside the document");
    } else if (startsWith(in, "</")) {
      advance(in, 2);
      std::string name;
      ok = readName(in, name);
      if (ok) skipSpace(in);
      if (ok && (atEnd(in) || in.text[in.pos] != '>')) ok = fail(in, "'>' is expected");
      if (ok && open.empty()) ok = fail(in, "end tag </" + name + "> without a start tag");
      // open is not empty here, as the check before has cleared ok otherwise; back() relies on
      // that.
      if (ok && document.elements[open.back()].name != name) {
        ok = fail(in, "end tag </" + name + "> does not match <" +
                          document.elements[open.back()].name + ">");
      }
      if (ok) {
        advance(in, 1);
        open.pop_back();
        rootClosed = open.empty();
      }
    } else {
      if (rootClosed) {
        ok = fail(in, "more than one root element");
        break;
      }
      advance(in, 1);
      XmlElement element{};
      element.parent = open.empty() ? -1 : open.back();
      bool selfClosing = false;
      ok = readStartTag(in, element, selfClosing);
      if (ok) {
        // Added only once its tag is complete and before any child is read, so a parent's index is
        // smaller than those of its children.
        document.elements.push_back(std::move(element));
        if (selfClosing) {
          // A self-closing element is never opened, so it ends the root only when nothing is open,
          // as in a document that is just "<a/>".
          rootClosed = open.empty();
        } else {
          open.push_back(static_cast<int>(document.elements.size()) - 1);
        }
      }
    }
  }
  if (ok && !open.empty()) {
    ok = fail(in, "element <" + document.elements[open.back()].name + "> is not closed");
  }
  if (ok && document.elements.empty()) ok = fail(in, "no root element");
  if (!ok) {
    error = in.error;
    // On failure the caller gets no partial document.
    document.elements.clear();
  }
  return ok;
}

// The pointer refers to the string inside element, so it is valid only while the element's
// attributes stay unchanged.
const std::string* findAttribute(const XmlElement& element, std::string_view name) {
  for (const XmlAttribute& attribute : element.attributes) {
    if (attribute.name == name) return &attribute.value;
  }
  return nullptr;
}

// Only direct children are found, not deeper descendants; parent -1 matches the root.
std::vector<int> childrenNamed(const XmlDocument& document, int parent, std::string_view name) {
  std::vector<int> children;
  for (std::size_t i = 0; i < document.elements.size(); ++i) {
    const XmlElement& element = document.elements[i];
    if (element.parent == parent && element.name == name) children.push_back(static_cast<int>(i));
  }
  return children;
}
