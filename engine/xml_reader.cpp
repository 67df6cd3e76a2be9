#include "engine/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace keelmend {
namespace {

// expat takes its input in pieces whose length is an int.
constexpr std::size_t kPiece = 1u << 20;

struct ParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

struct Session {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  bool handlerFailed = false;  // the handler threw: the reading stops there
  std::size_t lastStartEnd = 0;

  std::size_t EventBegin() const {
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    return at < 0 ? 0 : static_cast<std::size_t>(at);
  }
  std::size_t EventEnd() const {
    return EventBegin() + static_cast<std::size_t>(std::max(0, XML_GetCurrentByteCount(parser)));
  }

  // Runs one handler call; an exception stops the parser instead of
  // unwinding through expat's C frames.
  template <typename Call>
  void Guarded(Call&& call) {
    if (handlerFailed) return;
    try {
      call();
    } catch (...) {
      handlerFailed = true;
      XML_StopParser(parser, XML_FALSE);
    }
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* s = static_cast<Session*>(data);
  s->Guarded([&] {
    std::vector<XmlAttribute> attributes;
    for (const XML_Char** a = attrs; a[0] != nullptr && a[1] != nullptr; a += 2) {
      attributes.push_back({a[0], a[1]});
    }
    s->lastStartEnd = s->EventEnd();
    s->handler->StartElement(name, attributes, s->EventBegin(), s->lastStartEnd);
  });
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto* s = static_cast<Session*>(data);
  s->Guarded([&] {
    // An empty element's end event covers no bytes of its own: it ends
    // where its tag, the start event just before, ended.
    if (XML_GetCurrentByteCount(s->parser) == 0) {
      s->handler->EndElement(name, s->lastStartEnd, s->lastStartEnd);
    } else {
      s->handler->EndElement(name, s->EventBegin(), s->EventEnd());
    }
  });
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  auto* s = static_cast<Session*>(data);
  s->Guarded([&] { s->handler->Text(std::string_view(text, static_cast<std::size_t>(length))); });
}

}  // namespace

XmlEnding ReadXml(std::string_view text, XmlHandler& handler) {
  ParserPtr parser(XML_ParserCreate(nullptr));
  if (!parser) return XmlEnding::kMalformed;
  Session session;
  session.parser = parser.get();
  session.handler = &handler;
  XML_SetUserData(parser.get(), &session);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // Everything as a non-final piece first: an error here is in the text
  // itself; an error only at the final call means the text stops too early.
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, text.size() - at);
    if (XML_Parse(parser.get(), text.data() + at, static_cast<int>(n), XML_FALSE) !=
        XML_STATUS_OK) {
      return XmlEnding::kMalformed;
    }
  }
  if (XML_Parse(parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK) {
    return session.handlerFailed ? XmlEnding::kMalformed : XmlEnding::kCutShort;
  }
  return session.handlerFailed ? XmlEnding::kMalformed : XmlEnding::kComplete;
}

std::string_view XmlLocalName(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view XmlPrefix(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
}

const std::string* FindXmlAttribute(const std::vector<XmlAttribute>& attributes,
                                    std::string_view localName) {
  for (const auto& a : attributes) {
    if (XmlLocalName(a.name) == localName) return &a.value;
  }
  return nullptr;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace keelmend
