// Event reading of XML texts, complete, cut short and malformed.
#include "engine/xml_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace keelmend {
namespace {

// Writes every event as one line, with the text of its span.
class Recorder : public XmlHandler {
 public:
  // Only a view is kept, so the text must outlive the recorder.
  explicit Recorder(std::string_view text) : text_(text) {}
  void StartElement(std::string_view name, const std::vector<XmlAttribute>& attributes,
                    std::size_t begin, std::size_t end) override {
    std::string line = "start " + std::string(name);
    for (const auto& a : attributes) line += " " + a.name + "=" + a.value;
    // begin and end are offsets into the whole document, and the substring shows the tag text the
    // reader assigns to the event.
    events.push_back(line + " [" + std::string(text_.substr(begin, end - begin)) + "]");
  }
  void EndElement(std::string_view name, std::size_t begin, std::size_t end) override {
    // The end offset is appended so the tests can check where an element ends, even when its span
    // is empty.
    events.push_back("end " + std::string(name) + " [" +
                     std::string(text_.substr(begin, end - begin)) + "]@" + std::to_string(end));
  }
  // Text may arrive in several calls, so the pieces are concatenated.
  void Text(std::string_view text) override { text_seen += text; }

  std::vector<std::string> events;
  std::string text_seen;

 private:
  std::string_view text_;
};

TEST(ReadXml, ReportsNamesAttributesTextAndSpans) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<db:a x:k=\"1 &amp; 2\"><db:b/><c>t&lt;u</c></db:a>";
  Recorder r(text);
  EXPECT_EQ(ReadXml(text, r), XmlEnding::kComplete);
  // The empty element <db:b/> gets an end event with an empty span placed at the end of its start
  // tag, which is where "<c>" begins.
  const auto emptyEnd = std::to_string(text.find("<c>"));
  EXPECT_EQ(r.events, (std::vector<std::string>{
                          "start db:a x:k=1 & 2 [<db:a x:k=\"1 &amp; 2\">]",
                          "start db:b [<db:b/>]",
                          "end db:b []@" + emptyEnd,  // an empty element ends with its tag
                          "start c [<c>]",
                          "end c [</c>]@" + std::to_string(text.find("</db:a>")),
                          "end db:a [</db:a>]@" + std::to_string(text.size()),
                      }));
  // Entity references come back expanded: "t&lt;u" is delivered as "t<u".
  EXPECT_EQ(r.text_seen, "t<u");
}

// A document cut anywhere before its root closes is "cut short", and the
// elements that were complete before the cut are still delivered.
TEST(ReadXml, EveryPrefixIsCutShortAndReadAsFarAsItGoes) {
  const std::string text = "<?xml version=\"1.0\"?><r><q n=\"1\"/><q n=\"2\">x</q></r>";
  const auto secondDone = text.find("</r>");
  // Every proper prefix, from the empty string up to one byte short of the end of "</r>", must
  // report kCutShort and never kMalformed.
  for (std::size_t n = 0; n < text.size(); ++n) {
    // The recorder views this string, which holds the same bytes as the view passed to ReadXml.
    const std::string prefix = text.substr(0, n);  // the recorder keeps a view of it
    Recorder r(prefix);
    ASSERT_EQ(ReadXml(std::string_view(text).substr(0, n), r), XmlEnding::kCutShort) << n;
    // The self-closing first q ends exactly where the second q starts, so its end event must
    // appear once the prefix reaches that offset.
    const bool firstDone = n >= text.find("<q n=\"2\"");
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(),
                         "end q []@" + std::to_string(text.find("<q n=\"2\""))),
              firstDone ? 1 : 0)
        << n;
    // Once the prefix holds the whole "</q>", the last event must be the second q's end.
    if (n >= secondDone) {
      EXPECT_EQ(r.events.back().substr(0, 5), "end q") << n;
    }
  }
}

TEST(ReadXml, MalformedTextsAreSaid) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"end tag does not match", "<a><b></c></a>"},
      {"unquoted attribute", "<a k=v/>"},
      {"< inside a value", "<a k=\"<\"/>"},
      {"text before the root", "junk<a/>"},
      {"a second root", "<a/><b/>"},
      {"zeros", std::string(16, '\0')},
      {"an undefined entity", "<a>&nope;</a>"},
      {"a prefix cut then garbage", "<a><b>\xFF\xFE</b></a>"},
  };
  for (const auto& [what, text] : cases) {
    Recorder r(text);
    // Each text must be judged malformed, not cut short, however short it is.
    EXPECT_EQ(ReadXml(text, r), XmlEnding::kMalformed) << what;
  }
}

// Entity expansion bombs and external entities are not followed.
TEST(ReadXml, HostileDocumentsEndQuietly) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
  char prev = 'a';
  // Entities b to k each hold ten references to the one before. Since a holds 10 characters, k
  // would expand to 10 * 10^10 = 10^11 characters if followed.
  for (char c = 'b'; c <= 'k'; ++c) {
    bomb += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) bomb += std::string("&") + prev + ";";
    bomb += "\">";
    prev = c;
  }
  bomb += "]><r>&k;</r>";
  Recorder bombReader(bomb);
  EXPECT_EQ(ReadXml(bomb, bombReader), XmlEnding::kMalformed);
  // The reader must stop long before that point: fewer than 10^8 characters of text may reach the
  // handler.
  EXPECT_LT(bombReader.text_seen.size(), 100000000u);

  const std::string external = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>";
  Recorder externalReader(external);
  ReadXml(external, externalReader);
  // The external entity's file must not be read, so none of its content reaches the handler.
  EXPECT_EQ(externalReader.text_seen.find("root:"), std::string::npos);
}

// A handler that throws stops the reading; nothing unwinds through expat.
TEST(ReadXml, HandlerExceptionStopsTheReading) {
  class Throwing : public XmlHandler {
   public:
    void StartElement(std::string_view name, const std::vector<XmlAttribute>&, std::size_t,
                      std::size_t) override {
      ++starts;
      if (name == "b") throw std::runtime_error("no");
    }
    int starts = 0;
  } handler;
  // Start events for a and b are counted. The throw at b ends the reading with kMalformed before c
  // and d are seen.
  EXPECT_EQ(ReadXml("<a><b/><c/><d/></a>", handler), XmlEnding::kMalformed);
  EXPECT_EQ(handler.starts, 2);
}

TEST(XmlNames, PrefixLocalNameAndAttributeLookup) {
  EXPECT_EQ(XmlLocalName("db:query"), "query");
  EXPECT_EQ(XmlPrefix("db:query"), "db");
  EXPECT_EQ(XmlLocalName("query"), "query");
  EXPECT_EQ(XmlPrefix("query"), "");
  const std::vector<XmlAttribute> attributes = {{"db:name", "Q"}, {"xlink:href", "forms/Obj11"}};
  // The lookup matches on the local name, so "href" finds "xlink:href" whatever its prefix.
  ASSERT_NE(FindXmlAttribute(attributes, "href"), nullptr);
  EXPECT_EQ(*FindXmlAttribute(attributes, "href"), "forms/Obj11");
  EXPECT_EQ(FindXmlAttribute(attributes, "command"), nullptr);
  // All five special characters are replaced, including both kinds of quote.
  EXPECT_EQ(XmlEscape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
}

}  // namespace
}  // namespace keelmend
