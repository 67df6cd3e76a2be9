// Event-driven reading of the package's XML files (manifest, content.xml,
// meta.xml), over expat.
//
// Names are reported as written (qualified, "db:query"); no namespace
// processing is done, so the callers match the local name and keep the
// prefix when they need to write something back in the same form. Every
// event carries the byte span it covers in the text, so that a caller can
// copy an element through unchanged. A document that is cut short or turns
// malformed is read as far as it goes: the events up to the fault are
// delivered, and the result says how the text ended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keelmend {

// How a text ended.
enum class XmlEnding {
  kComplete,   // well-formed, the root element closed
  kCutShort,   // well-formed as far as it goes, but it ends before its root is closed
  kMalformed,  // not well-formed (or not XML at all)
};

struct XmlAttribute {
  std::string name;   // qualified name as written
  std::string value;  // entities and character references resolved
};

// The handler of the events; the default of every event does nothing.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // A start tag, or an empty element, that spans [begin, end) of the text.
  virtual void StartElement(std::string_view /*name*/,
                            const std::vector<XmlAttribute>& /*attributes*/, std::size_t /*begin*/,
                            std::size_t /*end*/) {}
  // The end of an element: for an empty element begin == end == the end of
  // its tag; otherwise the end tag spans [begin, end).
  virtual void EndElement(std::string_view /*name*/, std::size_t /*begin*/, std::size_t /*end*/) {}
  // Character data, possibly in several pieces.
  virtual void Text(std::string_view /*text*/) {}
};

// Reads `text` with `handler`. Never throws; external entities are not
// loaded.
XmlEnding ReadXml(std::string_view text, XmlHandler& handler);

// The part of a qualified name after its colon, and the part before it.
std::string_view XmlLocalName(std::string_view name);
std::string_view XmlPrefix(std::string_view name);

// The value of the attribute whose local name is `localName`, or nullptr.
const std::string* FindXmlAttribute(const std::vector<XmlAttribute>& attributes,
                                    std::string_view localName);

// Escapes &, <, >, " and ' for an attribute value or text.
std::string XmlEscape(std::string_view text);

}  // namespace keelmend
