// Tables told from their rows when database/script is lost. The data files
// in tests/fixtures/hsqldb were made by HSQLDB 1.8 itself (MakeFixtures.java);
// here their scripts are taken away.
#include <gtest/gtest.h>
#include <zlib.h>

#include <ctime>
#include <map>
#include <set>
#include <tuple>

#include "engine/hsqldb_recovery.h"
#include "engine/hsqldb_rows.h"
#include "engine/hsqldb_schema_inference.h"
#include "support/hsqldb_fixture.h"
#include "support/job_harness.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::string Fixture(const std::string& file) { return test::HsqldbFixture(file); }
using test::Lines;

// The values of INSERT lines ("(1,'a')"), whatever table they name.
std::multiset<std::string> Values(const std::string& script) {
  std::multiset<std::string> out;
  for (const std::string& line : Lines(script))
    if (line.rfind("INSERT INTO ", 0) == 0) out.insert(line.substr(line.find(" VALUES(") + 7));
  return out;
}

// database/backup is the data file as a zlib stream.
std::string Zlib(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

HsqlInferredSchema Infer(const std::string& data) {
  return InferHsqlSchema(
      [&data](std::uint64_t pos, std::size_t n, std::size_t& got) -> const unsigned char* {
        got = pos < data.size() ? std::min<std::size_t>(n, data.size() - pos) : 0;
        return got ? reinterpret_cast<const unsigned char*>(data.data() + pos) : nullptr;
      },
      data.size(), 48u << 20);
}

class HsqldbSchemaInference : public test::HsqldbWorkFolderTest {
 protected:
  HsqldbSchemaInference() : HsqldbWorkFolderTest("keelmend-hsqldb-infer") {}
};

// Replaces the one occurrence of `from` in `data`.
std::string Patched(std::string data, const std::string& from, const std::string& to) {
  const std::size_t at = data.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) data.replace(at, from.size(), to);
  return data;
}

TEST_F(HsqldbSchemaInference, TablesAndEveryTypeComeBackFromTheRowsAlone) {
  struct Case {
    const char* name;
    std::string data, expected;
    const char* columns;  // the declaration of the first table
  } cases[] = {
      {"many", Fixture("many.data"), Fixture("many.expected"),
       "(\"Column 1\" INTEGER,\"Column 2\" SMALLINT,\"Column 3\" SMALLINT,\"Column 4\" BIGINT,"
       "\"Column 5\" DECIMAL(12,2),\"Column 6\" DECIMAL(18,5),\"Column 7\" DOUBLE,"
       "\"Column 8\" DOUBLE,\"Column 9\" DOUBLE,\"Column 10\" BOOLEAN,\"Column 11\" VARCHAR(3),"
       "\"Column 12\" VARCHAR(52),\"Column 13\" VARCHAR(9),\"Column 14\" VARCHAR(600),\"Column "
       "15\" DATE,"
       "\"Column 16\" TIME,\"Column 17\" TIMESTAMP,\"Column 18\" LONGVARBINARY,"
       "\"Column 19\" LONGVARBINARY,\"Column 20\" LONGVARBINARY,\"Column 21\" OTHER)"},
      // Twin tables of one layout, told apart by their index trees; a
      // nullable INTEGER column NULL in some rows.
      {"keys", Fixture("keys.data"), Fixture("keys.expected"),
       "(\"Column 1\" INTEGER,\"Column 2\" INTEGER)"},
      // Updated and deleted rows: only the live ones come back.
      {"edited", Fixture("edited.data"), Fixture("edited.expected"),
       "(\"Column 1\" INTEGER,\"Column 2\" VARCHAR(26))"},
  };
  for (const Case& c : cases) {
    for (const bool asBackup : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (asBackup ? " backup" : " data"));
      Lay({{asBackup ? "backup" : "data", asBackup ? Zlib(c.data) : c.data}}, {});
      test::RecordingLog log;
      const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
      ASSERT_TRUE(r.rebuilt);
      EXPECT_EQ(Values(Script()), Values(c.expected));
      EXPECT_NE(Script().find("CREATE CACHED TABLE \"Recovered table 1\"" + std::string(c.columns) +
                              "\n"),
                std::string::npos)
          << Script();
      std::size_t rows = 0;
      for (const HsqlTableRows& t : r.tables) rows += t.rows;
      EXPECT_EQ(rows, Values(c.expected).size());
      EXPECT_NE(log.Text().find("with guessed names and column types"), std::string::npos);
      EXPECT_EQ(log.Count(kLogRed), 0u) << log.Text();
      EXPECT_FALSE(fs::exists(work_ / "database" / (asBackup ? "backup" : "data")));
    }
  }
}

TEST_F(HsqldbSchemaInference, StorageThatReadsTwoWaysIsReadAsLibreOfficeWritesIt) {
  // BINARY(4) values, BIGINTs at both ends of their range (no double's bit
  // pattern), timestamps with zero nanoseconds, and a last column that is
  // NULL in every row: its NULL byte is needed to fill the rows.
  Lay({{"data", Fixture("fixed.data")}}, {});
  test::RecordingLog log;
  const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
  ASSERT_TRUE(r.rebuilt);
  EXPECT_NE(Script().find("CREATE CACHED TABLE \"Recovered table 1\"(\"Column 1\" INTEGER,"
                          "\"Column 2\" LONGVARBINARY,\"Column 3\" BIGINT,\"Column 4\" TIMESTAMP,"
                          "\"Column 5\" INTEGER)\n"),
            std::string::npos)
      << Script();
  EXPECT_EQ(Values(Script()), Values(Fixture("fixed.expected")));
  EXPECT_EQ(Values(Script()).size(), 20u);
}

TEST_F(HsqldbSchemaInference, ATableHasExactlyItsColumnsOnlyWhenNoneCanHideInItsRows) {
  struct Case {
    const char* name;
    std::string data;
    bool exact;
  } cases[] = {
      // Rows of strings of many lengths: some row is filled to its last byte.
      {"edited", Fixture("edited.data"), true},
      // Its TIMESTAMP could as well be a number and four NULL columns.
      {"fixed", Fixture("fixed.data"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HsqlInferredSchema inferred = Infer(c.data);
    ASSERT_EQ(inferred.tables.size(), 1u);
    EXPECT_EQ(inferred.tables[0].columnsExact, c.exact);
  }
}

TEST_F(HsqldbSchemaInference, TwinTablesKeepTheirOwnRows) {
  Lay({{"data", Fixture("keys.data")}}, {});
  test::RecordingLog log;
  const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
  ASSERT_EQ(r.tables.size(), 3u);
  // Each rebuilt table holds the rows of one original table.
  std::map<std::string, std::set<std::string>> originalOf;  // values -> original table
  for (const std::string& line : Lines(Fixture("keys.expected")))
    if (line.rfind("INSERT INTO ", 0) == 0)
      originalOf[line.substr(line.find(" VALUES(") + 7)].insert(
          line.substr(12, line.find(" VALUES(") - 12));
  std::map<std::string, std::set<std::string>> sources;  // rebuilt table -> original tables
  for (const std::string& line : Lines(Script()))
    if (line.rfind("INSERT INTO ", 0) == 0) {
      const std::size_t v = line.find(" VALUES(");
      for (const std::string& t : originalOf[line.substr(v + 7)])
        sources[line.substr(12, v - 12)].insert(t);
    }
  ASSERT_EQ(sources.size(), 3u);
  for (const auto& [table, originals] : sources) EXPECT_EQ(originals.size(), 1u) << table;
}

TEST_F(HsqldbSchemaInference, TheOnlyTableThePackageNamesNamesTheOnlyTableFound) {
  // content.xml keeps the settings of one table and a form shows it; the
  // table's name has quotes and non-ASCII letters.
  const std::string table = "Kunde \"A\" \xC3\xA4";
  const std::string descriptor =
      "<office:document-content xmlns:db=\"urn:oasis:names:tc:opendocument:xmlns:database:1.0\" "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:database><db:forms>"
      "<db:component db:name=\"F\" xlink:href=\"forms/Obj11\"/></db:forms>"
      "<db:table-representations><db:table-representation db:name=\"Kunde &quot;A&quot; "
      "\xC3\xA4\"><db:columns><db:column db:name=\"V\" db:style-name=\"co1\"/></db:columns>"
      "</db:table-representation></db:table-representations></office:database></office:body>"
      "</office:document-content>";
  const std::string form =
      "<office:document-content xmlns:form=\"urn:oasis:names:tc:opendocument:xmlns:form:1.0\" "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"><office:body>"
      "<form:form form:command=\"Kunde &quot;A&quot; \xC3\xA4\" form:command-type=\"table\">"
      "<form:text form:data-field=\"K\"/></form:form></office:body></office:document-content>";
  struct Case {
    const char* name;
    std::string data;
    bool named;
  } cases[] = {
      {"one table found", Fixture("edited.data"), true},
      {"three tables found", Fixture("keys.data"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lay({{"data", c.data}}, {});
    ASSERT_TRUE(test::WriteFileBytes(work_ / "content.xml", descriptor));
    fs::create_directories(work_ / "forms" / "Obj11");
    ASSERT_TRUE(test::WriteFileBytes(work_ / "forms" / "Obj11" / "content.xml", form));
    test::RecordingLog log;
    const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
    ASSERT_TRUE(r.rebuilt);
    const std::string quoted = "\"Kunde \"\"A\"\" \\u00e4\"";
    if (c.named) {
      // Its columns keep plain names: nothing gives their order.
      EXPECT_NE(Script().find("CREATE CACHED TABLE " + quoted +
                              "(\"Column 1\" INTEGER,\"Column 2\" VARCHAR(26))\n"),
                std::string::npos)
          << Script();
      EXPECT_NE(Script().find("INSERT INTO " + quoted + " VALUES(1,'first 1')\n"),
                std::string::npos);
      ASSERT_EQ(r.tables.size(), 1u);
      EXPECT_EQ(r.tables[0].table, table);
      EXPECT_NE(log.Text().find("with guessed column types (no keys or indexes); the names of "
                                "table \"" +
                                table +
                                "\" are taken from the package's content.xml and forms, the "
                                "other names are plain"),
                std::string::npos)
          << log.Text();
    } else {
      EXPECT_EQ(Script().find(quoted), std::string::npos);
      EXPECT_NE(log.Text().find("with guessed names and column types"), std::string::npos);
    }
    EXPECT_EQ(Values(Script()),
              Values(c.named ? Fixture("edited.expected") : Fixture("keys.expected")));
  }
}

TEST_F(HsqldbSchemaInference, ACutAnywhereGivesOnlyOriginalRows) {
  for (const auto& [name, data, expected] :
       {std::tuple{"many", Fixture("many.data"), Fixture("many.expected")},
        std::tuple{"keys", Fixture("keys.data"), Fixture("keys.expected")}}) {
    SCOPED_TRACE(name);
    const auto original = Values(expected);
    std::size_t most = 0;
    // A cut loses rows only before the end of the file's used part.
    HsqlDataHeader header;
    ASSERT_TRUE(ReadHsqlDataHeader(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                   header));
    // About 200 cuts spread over the file, and the whole file.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < data.size(); cut += data.size() / 200 | 1) cuts.push_back(cut);
    cuts.push_back(data.size());
    for (const std::size_t cut : cuts) {
      SCOPED_TRACE(cut);
      Lay({}, {{"data", data.substr(0, cut)}});
      test::RecordingLog log;
      const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
      if (!r.rebuilt) {
        EXPECT_FALSE(fs::exists(work_ / "database" / "script"));
        continue;
      }
      const auto got = Values(Script());
      for (const std::string& v : got) {
        EXPECT_EQ(original.count(v), 1u) << v;
        EXPECT_EQ(got.count(v), 1u) << v;
      }
      most = std::max(most, got.size());
      EXPECT_EQ(log.Text().find("is cut after") != std::string::npos, cut < header.usedEnd);
    }
    EXPECT_EQ(most, original.size());
  }
}

TEST_F(HsqldbSchemaInference, AScriptCutBeforeItDeclaresEveryTableGivesWayToTheRows) {
  // The cut script declares "Parent" only; "Twin" and "Child" are lost with
  // the rest of it, so every table is told from the rows.
  const std::vector<std::string> lines = Lines(Fixture("keys.script"));
  Lay({{"data", Fixture("keys.data")}}, {{"script", lines[0] + "\n" + lines[1] + "\nCREATE CAC"}});
  test::RecordingLog log;
  const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
  ASSERT_TRUE(r.rebuilt);
  EXPECT_EQ(Values(Script()), Values(Fixture("keys.expected")));
  EXPECT_NE(log.Text().find("database/script is cut before it declares every table; 3 tables were "
                            "rebuilt"),
            std::string::npos)
      << log.Text();
}

TEST_F(HsqldbSchemaInference, AColumnWhoseTypeCannotBeToldLeavesItsTableOut) {
  // The untouched "types" rows: BIGINT values +-9e18 read as well as 17-digit
  // doubles, and a string holding U+0000 could as well be bytes.
  const std::string data = Fixture("types.data");
  const HsqlInferredSchema inferred = Infer(data);
  EXPECT_TRUE(inferred.tables.empty());
  EXPECT_EQ(inferred.undecidedRows, 4u);
  Lay({{"data", data}}, {});
  test::RecordingLog log;
  const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
  EXPECT_FALSE(r.rebuilt);
  EXPECT_FALSE(fs::exists(work_ / "database" / "script"));
  EXPECT_EQ(ReadFileBytes(work_ / "database" / "data"), data);  // left as it was
  EXPECT_EQ(log.Count(kLogRed), 1u);
  EXPECT_NE(log.Text().find("cannot be told for certain"), std::string::npos);
}

TEST_F(HsqldbSchemaInference, NothingIsInferredFromWhatIsNotAWholeRowFile) {
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"header only", Fixture("keys.data").substr(0, 32)},
      {"zeros", std::string(4096, '\0')},
      {"deleted rows noted in the header",
       Patched(Fixture("keys.data").substr(0, 32), std::string(8, '\0'),
               std::string(7, '\0') + "@") +
           Fixture("keys.data").substr(32)},
      {"text", std::string(2048, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Infer(c.data).tables.empty());
  }
}

}  // namespace
}  // namespace keelmend
