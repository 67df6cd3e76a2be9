// The database descriptor template.
#include "engine/descriptor_template.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/zip_fixture.h"

namespace keelmend {
namespace {

TEST(DescriptorTemplate, IsExactly999BytesWithLfLinesAndNoByteOrderMark) {
  const std::string_view t = DescriptorTemplateText();
  EXPECT_EQ(t.size(), 999u);
  EXPECT_EQ(t.size(), kDescriptorTemplateSize);
  EXPECT_NE(t.substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
  EXPECT_EQ(t.find('\r'), std::string_view::npos);
  // The last byte is not a newline, so the 16 lines are joined by exactly 15 newlines with none
  // after the closing tag.
  EXPECT_NE(t.back(), '\n');
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 15);  // 16 lines
  // The declaration is 38 characters plus its newline, 39 bytes in all, and it must open the text
  // with nothing before it.
  EXPECT_EQ(t.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // The empty second line shows up as two newlines in a row before the root element, whose first
  // two namespace declarations must come in this order.
  EXPECT_NE(
      t.find("\n\n<office:document-content xmlns:office=\"http://openoffice.org/2004/office\" "
             "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""),
      std::string_view::npos);
  // The remaining namespace declarations are only checked for presence, not for their place on the
  // root line.
  EXPECT_NE(t.find("xmlns:xlink=\"http://www.w3.org/1999/xlink\""), std::string_view::npos);
  EXPECT_NE(t.find("xmlns:svg=\"http://www.w3.org/2000/svg\""), std::string_view::npos);
  EXPECT_NE(t.find("xmlns:ooo=\"http://openoffice.org/2004/office\""), std::string_view::npos);
  // The database namespace is the last declaration on the root line and is followed directly by
  // the version attribute and the end of that line.
  EXPECT_NE(t.find("xmlns:db=\"http://openoffice.org/2004/database\" office:version=\"1.1\">\n"),
            std::string_view::npos);
  // Each inner line is matched with its newlines on both sides, so the exact number of leading
  // blanks is part of what is checked: three for the data source, four for the login, five for the
  // filter pattern.
  EXPECT_NE(t.find("\n   <db:data-source db:connection-resource=\"sdbc:embedded:hsqldb\" "
                   "db:suppress-version-columns=\"true\">\n"),
            std::string_view::npos);
  EXPECT_NE(t.find("\n    <db:login db:is-password-required=\"false\"/>\n"),
            std::string_view::npos);
  EXPECT_NE(t.find("\n     <db:table-filter-pattern>%</db:table-filter-pattern>\n"),
            std::string_view::npos);
  // The last 43 bytes are a newline, the closing body tag indented by one blank (15 bytes),
  // another newline and the 26-byte closing root tag.
  EXPECT_EQ(t.substr(t.size() - 43), "\n </office:body>\n</office:document-content>");
}

// Rebuilds the template from its table and requires a byte-for-byte match, so any change to the
// template text has to be mirrored in this table, and the size check on the built string must
// still hold.
TEST(DescriptorTemplate, MatchesItsTableOfLinesAndIndents) {
  // Built here from the template's table of lines: line, indent (one blank a level), content.
  const std::vector<std::pair<int, std::string>> lines = {
      {0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {0, ""},
      {0,
       "<office:document-content"
       " xmlns:office=\"http://openoffice.org/2004/office\""
       " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
       " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
       " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
       " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
       " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
       " xmlns:svg=\"http://www.w3.org/2000/svg\""
       " xmlns:ooo=\"http://openoffice.org/2004/office\""
       " xmlns:db=\"http://openoffice.org/2004/database\""
       " office:version=\"1.1\">"},
      {1, "<office:font-face-decls/>"},
      {1, "<office:automatic-styles/>"},
      {1, "<office:body>"},
      {2, "<office:database>"},
      {3,
       "<db:data-source db:connection-resource=\"sdbc:embedded:hsqldb\" "
       "db:suppress-version-columns=\"true\">"},
      {4, "<db:login db:is-password-required=\"false\"/>"},
      {4, "<db:table-filter>"},
      {5, "<db:table-filter-pattern>%</db:table-filter-pattern>"},
      {4, "</db:table-filter>"},
      {3, "</db:data-source>"},
      {2, "</office:database>"},
      {1, "</office:body>"},
      {0, "</office:document-content>"},
  };
  std::string expected;
  // A newline goes before every line but the first, which is why the result has no trailing
  // newline.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) expected += '\n';
    // The indent is that many blanks; for example level 4 puts four blanks before the login
    // element and level 0 puts none before the declaration.
    expected += std::string(static_cast<std::size_t>(lines[i].first), ' ') + lines[i].second;
  }
  // The built text must have the same 999 bytes the first test pins, so the table and the size
  // constant cannot drift apart.
  EXPECT_EQ(expected.size(), 999u);
  EXPECT_EQ(DescriptorTemplateText(), expected);
}

// The Firebird text is the HSQLDB text with its one "hsqldb" (only in the connection resource)
// swapped for "firebird", two bytes longer: 999 - 6 + 8 = 1001.
TEST(DescriptorTemplate, FirebirdVariantDiffersOnlyInTheConnection) {
  const std::string_view h = DescriptorTemplateText(EmbeddedEngine::kHsqldb);
  const std::string_view f = DescriptorTemplateText(EmbeddedEngine::kFirebird);
  EXPECT_EQ(f.size(), 1001u);
  std::string expected(h);
  // find takes the first match, and the table contains "hsqldb" only in the connection line, so
  // this edits exactly that spot.
  expected.replace(expected.find("hsqldb"), 6, "firebird");
  EXPECT_EQ(f, expected);
}

// With no content.xml the folder ends up holding exactly one file, the template, so no temporary
// or side file is left behind.
TEST(WriteDescriptorTemplate, MissingContentGetsTheTemplate) {
  test::TempDir dir;
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path()));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), DescriptorTemplateText());
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"content.xml"});
}

// The rule goes by size alone: an existing content.xml shorter than the 999-byte template is
// replaced, one of 999 bytes or more is kept whatever it holds. Here 998 bytes are replaced, 999
// and 5000 bytes are kept, and an empty file is replaced.
TEST(WriteDescriptorTemplate, ShortContentReplacedLongerKept) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "content.xml", std::string(998, 'x'));
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path()));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), DescriptorTemplateText());

  test::WriteFileBytes(dir / "content.xml", std::string(999, 'y'));
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path()));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), std::string(999, 'y'));

  test::WriteFileBytes(dir / "content.xml", std::string(5000, 'z'));
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path()));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), std::string(5000, 'z'));

  test::WriteFileBytes(dir / "content.xml", "");
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path()));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), DescriptorTemplateText());
}

// The second call finds a 999-byte file and keeps it without rewriting, so the modification time
// stays what the first call left.
TEST(WriteDescriptorTemplate, TwiceLeavesTheFirstTemplate) {
  test::TempDir dir;
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path()));
  const auto before = std::filesystem::last_write_time(dir / "content.xml");
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path()));
  EXPECT_EQ(std::filesystem::last_write_time(dir / "content.xml"), before);
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), DescriptorTemplateText());
}

// A trailing slash on the folder path neither changes the target file nor leaves any extra file.
TEST(WriteDescriptorTemplate, TrailingSeparatorGivesTheSameResult) {
  test::TempDir dir;
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path().string() + "/"));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), DescriptorTemplateText());
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"content.xml"});
}

// A database/firebird.fbk file makes the folder count as Firebird, and a call that names no engine
// then writes the 1001-byte Firebird template.
TEST(WriteDescriptorTemplate, FirebirdFolderGetsFirebirdTemplate) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "database");
  test::WriteFileBytes(dir / "database" / "firebird.fbk", "fbk");
  EXPECT_EQ(DetectEmbeddedEngine(dir.path()), EmbeddedEngine::kFirebird);
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path()));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"),
            DescriptorTemplateText(EmbeddedEngine::kFirebird));
  // The 1001-byte Firebird template is kept by a second call (>= 999).
  EXPECT_TRUE(WriteDescriptorTemplate(dir.path(), EmbeddedEngine::kHsqldb));
  EXPECT_EQ(test::ReadFileBytes(dir / "content.xml").size(), 1001u);
}

// A database/script file makes the folder count as HSQLDB.
TEST(WriteDescriptorTemplate, HsqldbFolderDetected) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "database");
  test::WriteFileBytes(dir / "database" / "script", "CREATE");
  EXPECT_EQ(DetectEmbeddedEngine(dir.path()), EmbeddedEngine::kHsqldb);
}

// An empty path, a folder that does not exist and a folder whose content.xml is itself a directory
// each make the call return false.
TEST(WriteDescriptorTemplate, FailuresReturnFalse) {
  test::TempDir dir;
  EXPECT_FALSE(WriteDescriptorTemplate(std::filesystem::path()));
  EXPECT_FALSE(WriteDescriptorTemplate(dir / "missing-folder"));
  std::filesystem::create_directories(dir / "odd" / "content.xml");
  EXPECT_FALSE(WriteDescriptorTemplate(dir / "odd"));
}

// A symlink named content.xml is replaced by a regular file holding the template; the file it
// pointed to outside the folder keeps its own bytes.
TEST(WriteDescriptorTemplate, SymlinkNamedContentIsReplacedNotFollowed) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "outside.txt", "keep me");
  std::filesystem::create_directories(dir / "work");
  std::filesystem::create_symlink(dir / "outside.txt", dir / "work" / "content.xml");
  EXPECT_TRUE(WriteDescriptorTemplate(dir / "work"));
  EXPECT_EQ(test::ReadFileBytes(dir / "outside.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "work" / "content.xml"));
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "content.xml"), DescriptorTemplateText());
}

}  // namespace
}  // namespace keelmend
