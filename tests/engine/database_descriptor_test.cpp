// The descriptor rebuilt from what survived: the parts read from a damaged
// content.xml, the sub-documents of the work folder, and the text written.
#include "engine/database_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/descriptor_template.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

namespace fs = std::filesystem;

// What LibreOffice 7.4 writes for a database with two forms, a report, a
// query and a table setting (namespaces shortened to those used).
const std::string kContent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:db=\"urn:oasis:names:tc:opendocument:xmlns:database:1.0\" "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:config=\"urn:oasis:names:tc:opendocument:"
    "xmlns:config:1.0\" office:version=\"1.3\"><office:scripts/><office:body><office:database>"
    "<db:data-source><db:connection-data><db:connection-resource "
    "xlink:href=\"sdbc:embedded:hsqldb\" "
    "xlink:type=\"simple\"/><db:login db:is-password-required=\"false\"/></db:connection-data>"
    "<db:application-connection-settings db:max-row-count=\"100\"><db:table-filter>"
    "<db:table-include-filter><db:table-filter-pattern>%</db:table-filter-pattern>"
    "</db:table-include-filter></db:table-filter></db:application-connection-settings>"
    "</db:data-source>"
    "<db:forms><db:component db:name=\"Customer list\" xlink:href=\"forms/Obj21\" "
    "xlink:type=\"simple\" db:as-template=\"false\"/><db:component db:name=\"Orders entry\" "
    "xlink:href=\"forms/Obj11\" xlink:type=\"simple\" db:as-template=\"false\"/></db:forms>"
    "<db:reports><db:component db:name=\"Monthly report\" xlink:href=\"reports/Obj11\" "
    "xlink:type=\"simple\" db:as-template=\"false\"/></db:reports>"
    "<db:queries><db:query db:name=\"Q_NAMES\" db:command=\"SELECT &quot;ID&quot; FROM "
    "&quot;T&quot;\"/><db:query db:name=\"Q_TWO\" db:command=\"SELECT 2\"/></db:queries>"
    "<db:table-representations><db:table-representation db:name=\"T\"><db:columns>"
    "<db:column db:name=\"NAME\" db:help-message=\"the name\"/></db:columns>"
    "</db:table-representation></db:table-representations>"
    "</office:database></office:body></office:document-content>";

// The expected queries are the exact element text found in kContent, with &quot; entities left as
// written, so queries are carried as raw markup rather than decoded.
const std::string kQuery1 =
    "<db:query db:name=\"Q_NAMES\" db:command=\"SELECT &quot;ID&quot; FROM &quot;T&quot;\"/>";
const std::string kQuery2 = "<db:query db:name=\"Q_TWO\" db:command=\"SELECT 2\"/>";

TEST(ReadDescriptorParts, ReadsWhatLibreOfficeWrites) {
  const DescriptorParts parts = ReadDescriptorParts(kContent);
  EXPECT_EQ(parts.ending, XmlEnding::kComplete);
  EXPECT_TRUE(parts.rootRead);
  // The data source is kept as raw text from its 16-character opening tag through its 17-character
  // closing tag.
  EXPECT_EQ(parts.dataSource.substr(0, 16), "<db:data-source>");
  EXPECT_EQ(parts.dataSource.substr(parts.dataSource.size() - 17), "</db:data-source>");
  // Forms keep document order: Obj21 comes first because it appears first, not because of its
  // href.
  ASSERT_EQ(parts.forms.size(), 2u);
  EXPECT_EQ(parts.forms[0].name, "Customer list");
  EXPECT_EQ(parts.forms[0].href, "forms/Obj21");
  ASSERT_EQ(parts.reports.size(), 1u);
  EXPECT_EQ(parts.reports[0].href, "reports/Obj11");
  EXPECT_EQ(parts.queries, (std::vector<std::string>{kQuery1, kQuery2}));
  ASSERT_EQ(parts.tableSettings.size(), 1u);
  EXPECT_NE(parts.tableSettings[0].find("the name"), std::string::npos);
}

// A cut descriptor gives exactly the elements that were complete before the
// cut, never a piece of one.
TEST(ReadDescriptorParts, CutDescriptorKeepsOnlyCompleteElements) {
  // Each cut ends just before the first occurrence of the given text, so the prefix stops inside
  // the element that holds it.
  const auto at = [](const std::string& what) { return kContent.find(what); };
  struct Case {
    const char* what;
    std::size_t cut;
    bool dataSource;
    std::size_t forms;
    std::vector<std::string> queries;
  };
  // Tracing the cuts: inside the root tag, nothing is read. Inside the login, the data source is
  // incomplete and dropped. At "Orders entry", the first form is complete but the second is not.
  // Two characters into "Q_TWO", only kQuery1 is whole. At "the name", both queries are whole but
  // the table setting is not.
  const std::vector<Case> cases = {
      {"inside the root tag", at("xmlns:xlink"), false, 0, {}},
      {"inside the data source", at("<db:login"), false, 0, {}},
      {"inside the second form", at("Orders entry"), true, 1, {}},
      {"inside the second query", at("Q_TWO") + 2, true, 2, {kQuery1}},
      {"inside the table settings", at("the name"), true, 2, {kQuery1, kQuery2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only a prefix is passed, which is how a truncated file arrives.
    const DescriptorParts parts = ReadDescriptorParts(std::string_view(kContent).substr(0, c.cut));
    // Every prefix counts as cut short, not malformed, whichever element the cut falls in.
    EXPECT_EQ(parts.ending, XmlEnding::kCutShort);
    EXPECT_EQ(!parts.dataSource.empty(), c.dataSource);
    EXPECT_EQ(parts.forms.size(), c.forms);
    EXPECT_EQ(parts.queries, c.queries);
    // The table settings come last, so every cut here falls before or inside them and none
    // survive.
    EXPECT_TRUE(parts.tableSettings.empty());
  }
  // Garbage in the middle: what came before it is still read.
  std::string garbled = kContent;
  // The first four characters of the table-representations tag are overwritten with garbage bytes
  // followed by stray '<' characters, which breaks the XML right after the queries.
  garbled.replace(at("<db:table-representations>"), 4, "\x01\x02<<");
  const DescriptorParts parts = ReadDescriptorParts(garbled);
  // Broken markup is told apart from truncation, yet the complete queries before it are still
  // returned.
  EXPECT_EQ(parts.ending, XmlEnding::kMalformed);
  EXPECT_EQ(parts.queries, (std::vector<std::string>{kQuery1, kQuery2}));
}

TEST(ReadMetaTitle, TitleOrNothing) {
  const std::string head =
      "<?xml version=\"1.0\"?><office:document-meta xmlns:office=\"urn:oasis:names:tc:"
      "opendocument:xmlns:office:1.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><office:meta>";
  // The title is trimmed and &amp; decoded. A meta file with no title, a title cut before its
  // closing tag, or non-XML text gives "". A complete title before a cut is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {head + "<dc:title> Orders &amp; more </dc:title></office:meta></office:document-meta>",
       "Orders & more"},
      {head + "<meta:generator>LibreOffice</meta:generator></office:meta></office:document-meta>",
       ""},
      {head + "<dc:title>Cut tit", ""},
      {head + "<dc:title>Kept</dc:title><dc:subj", "Kept"},
      {"not xml at all", ""},
  };
  // The input text is streamed on failure to show which case broke.
  for (const auto& [text, title] : cases) EXPECT_EQ(ReadMetaTitle(text), title) << text;
}

// A work folder with sub-documents. Each entry: folder below the work
// folder, and the meta.xml title to give it ("" for no meta.xml).
void MakeSubDocuments(const fs::path& work,
                      const std::vector<std::pair<std::string, std::string>>& documents) {
  // content.xml is always written because a folder without one does not count as a sub-document.
  // meta.xml is written only when a title is given.
  for (const auto& [folder, title] : documents) {
    fs::create_directories(work / folder);
    test::WriteFileBytes(work / folder / "content.xml", "<office:document-content/>");
    if (!title.empty()) {
      test::WriteFileBytes(work / folder / "meta.xml",
                           "<office:document-meta xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                           "<office:meta><dc:title>" +
                               title + "</dc:title></office:meta></office:document-meta>");
    }
  }
}

// Each sub-document is flattened to "F href=name" or "R href=name", so order, kind and name are
// compared in one vector.
std::vector<std::string> Names(const std::vector<SubDocument>& documents) {
  std::vector<std::string> out;
  for (const auto& d : documents) out.push_back((d.isReport ? "R " : "F ") + d.href + "=" + d.name);
  return out;
}

TEST(FindSubDocuments, NamedFromTheDescriptorThenTheTitleThenNumbered) {
  test::TempDir dir;
  // Expected naming: Obj21 takes "Customer list" from the descriptor and its own title is ignored.
  // Obj12 takes its title, and the duplicate title on Obj14 becomes "Stock (2)". Obj11 and Obj13
  // have neither, so they become "Form 1" and "Form 2". Reports are numbered separately, and "A/B"
  // becomes "A-B".
  MakeSubDocuments(dir.path(), {{"forms/Obj11", ""},
                                {"forms/Obj12", "Stock"},
                                {"forms/Obj13", ""},
                                {"forms/Obj14", "Stock"},
                                {"forms/Obj21", "Ignored title"},
                                {"reports/Obj31", ""},
                                {"reports/Obj32", "A/B"}});
  // Neither a folder without content.xml nor a loose file counts, so Obj15 and loose.xml are
  // absent from the result.
  fs::create_directories(dir / "forms" / "Obj15");  // no content.xml: not a sub-document
  test::WriteFileBytes(dir / "forms" / "loose.xml", "<x/>");
  DescriptorParts parts;
  // The descriptor entry for forms/Obj99 has no folder, so "Gone" appears nowhere in the result.
  parts.forms = {{"Customer list", "forms/Obj21"}, {"Gone", "forms/Obj99"}};
  EXPECT_EQ(Names(FindSubDocuments(dir.path(), parts)),
            (std::vector<std::string>{"F forms/Obj11=Form 1", "F forms/Obj12=Stock",
                                      "F forms/Obj13=Form 2", "F forms/Obj14=Stock (2)",
                                      "F forms/Obj21=Customer list", "R reports/Obj31=Report 1",
                                      "R reports/Obj32=A-B"}));
}

// The written descriptor, read back: what it registers and carries over.
DescriptorParts WrittenDescriptor(const fs::path& work) {
  // Every descriptor written here must read back as complete, and the written text is streamed
  // when it does not.
  const std::string text = test::ReadFileBytes(work / "content.xml");
  const DescriptorParts parts = ReadDescriptorParts(text);
  EXPECT_EQ(parts.ending, XmlEnding::kComplete) << text;
  return parts;
}

TEST(WriteDatabaseDescriptor, NothingToRegisterGivesExactlyTheTemplate) {
  // For both engines, having nothing to register produces output byte-identical to that engine's
  // template.
  for (const auto engine : {EmbeddedEngine::kHsqldb, EmbeddedEngine::kFirebird}) {
    test::TempDir dir;
    fs::create_directories(dir / "forms" / "Obj11");  // a form folder without its content.xml
    // A damaged descriptor whose data source alone survives registers nothing.
    EXPECT_TRUE(WriteDatabaseDescriptor(dir.path(), engine,
                                        kContent.substr(0, kContent.find("<db:forms>"))));
    EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), DescriptorTemplateText(engine));
  }
}

TEST(WriteDatabaseDescriptor, RegistersSubDocumentsWhenTheDescriptorIsLost) {
  test::TempDir dir;
  MakeSubDocuments(dir.path(), {{"forms/Obj11", "Orders entry"}, {"reports/Obj21", ""}});
  // No damaged text is passed, so names come only from meta titles or numbering: Obj11 uses its
  // title, and the untitled report becomes "Report 1".
  ASSERT_TRUE(WriteDatabaseDescriptor(dir.path(), EmbeddedEngine::kHsqldb));
  const DescriptorParts written = WrittenDescriptor(dir.path());
  ASSERT_EQ(written.forms.size(), 1u);
  EXPECT_EQ(written.forms[0].name, "Orders entry");
  EXPECT_EQ(written.forms[0].href, "forms/Obj11");
  ASSERT_EQ(written.reports.size(), 1u);
  EXPECT_EQ(written.reports[0].name, "Report 1");
  // The template's data source and namespaces.
  EXPECT_NE(written.dataSource.find("db:connection-resource=\"sdbc:embedded:hsqldb\""),
            std::string::npos);
  const std::string text = test::ReadFileBytes(dir / "content.xml");
  // The namespace comes from the template's older database namespace, not the OASIS one, which
  // shows the template's root was used.
  EXPECT_NE(text.find("xmlns:db=\"http://openoffice.org/2004/database\""), std::string::npos);
}

TEST(WriteDatabaseDescriptor, CarriesOverWhatADamagedDescriptorStillSays) {
  test::TempDir dir;
  MakeSubDocuments(dir.path(), {{"forms/Obj11", ""}, {"forms/Obj21", ""}, {"reports/Obj11", ""}});
  // The cut falls just before the table representation closes, so the data source and both queries
  // are whole but the table setting is not.
  const std::string damaged = kContent.substr(0, kContent.find("</db:table-representation>"));
  ASSERT_TRUE(WriteDatabaseDescriptor(dir.path(), EmbeddedEngine::kHsqldb, damaged));
  const DescriptorParts written = WrittenDescriptor(dir.path());
  const DescriptorParts original = ReadDescriptorParts(kContent);
  EXPECT_EQ(written.dataSource, original.dataSource);
  EXPECT_EQ(written.queries, original.queries);
  EXPECT_TRUE(written.tableSettings.empty());  // cut inside it
  ASSERT_EQ(written.forms.size(), 2u);
  // Forms are matched to descriptor names by href and listed in href order, so Obj11 comes first
  // with "Orders entry" although the descriptor lists "Customer list" first.
  EXPECT_EQ(written.forms[0].name, "Orders entry");  // forms/Obj11
  EXPECT_EQ(written.forms[1].name, "Customer list");
  ASSERT_EQ(written.reports.size(), 1u);
  EXPECT_EQ(written.reports[0].name, "Monthly report");
  const std::string text = test::ReadFileBytes(dir / "content.xml");
  // The damaged root tag's namespaces and office:version are carried into the output in place of
  // the template's.
  EXPECT_NE(text.find("xmlns:db=\"urn:oasis:names:tc:opendocument:xmlns:database:1.0\""),
            std::string::npos);
  EXPECT_NE(text.find("office:version=\"1.3\""), std::string::npos);
}

// Queries alone are worth a descriptor; a data source synthesized for the
// OASIS namespace nests its connection resource as LibreOffice reads it.
TEST(WriteDatabaseDescriptor, QueriesAloneWithASynthesizedDataSource) {
  test::TempDir dir;
  // The data source is lost: the text goes on with the queries inside an
  // element that never closes.
  const auto queries = kContent.find("<db:queries>");
  // The damaged text is the root and office wrappers, then an unclosed "<db:x>", then the queries
  // element through its closing tag. The +13 is the length of "</db:queries>".
  const std::string damaged =
      kContent.substr(0, kContent.find("<db:data-source>")) + "<db:x>" +
      kContent.substr(queries, kContent.find("</db:queries>") + 13 - queries);
  ASSERT_TRUE(WriteDatabaseDescriptor(dir.path(), EmbeddedEngine::kFirebird, damaged));
  const DescriptorParts written = WrittenDescriptor(dir.path());
  EXPECT_EQ(written.queries, (std::vector<std::string>{kQuery1, kQuery2}));
  // The synthesized Firebird data source has the connection resource as a child element with
  // xlink:href, not as an attribute.
  EXPECT_NE(
      written.dataSource.find("<db:connection-resource xlink:href=\"sdbc:embedded:firebird\""),
      std::string::npos);
}

TEST(WriteDatabaseDescriptor, ExistingDescriptorStaysOrShortOneIsRead) {
  test::TempDir dir;
  MakeSubDocuments(dir.path(), {{"forms/Obj11", ""}});
  // 999 bytes or more: kept whatever it holds.
  const std::string big(999, 'x');
  test::WriteFileBytes(dir / "content.xml", big);
  EXPECT_TRUE(WriteDatabaseDescriptor(dir.path(), EmbeddedEngine::kHsqldb, kContent));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), big);
  // Short: its readable part is used, not the damaged text.
  const std::string shortOne =
      "<office:document-content xmlns:db=\"d\"><office:body><office:database><db:queries>" +
      kQuery2 + "</db:queries>";
  // The short case below relies on this text being under the keep threshold.
  ASSERT_LT(shortOne.size(), kDescriptorKeepThreshold);
  test::WriteFileBytes(dir / "content.xml", shortOne);
  EXPECT_TRUE(WriteDatabaseDescriptor(dir.path(), EmbeddedEngine::kHsqldb, kContent));
  // The short file's readable query replaces the damaged text, so only kQuery2 is registered, not
  // kContent's two queries.
  EXPECT_EQ(WrittenDescriptor(dir.path()).queries, std::vector<std::string>{kQuery2});
  // A folder named content.xml is not replaced.
  test::TempDir other;
  fs::create_directories(other / "content.xml");
  // A directory named content.xml makes the write fail, and so does an empty work path.
  EXPECT_FALSE(WriteDatabaseDescriptor(other.path(), EmbeddedEngine::kHsqldb));
  EXPECT_FALSE(WriteDatabaseDescriptor({}, EmbeddedEngine::kHsqldb));
}

}  // namespace
}  // namespace keelmend
