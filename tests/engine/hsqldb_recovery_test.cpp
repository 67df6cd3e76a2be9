// Rows of embedded HSQLDB databases read back from whole, cut and damaged
// data files. The fixtures in tests/fixtures/hsqldb were made by HSQLDB 1.8
// itself (MakeFixtures.java): <name>.script and <name>.data of a database
// with cached tables, and <name>.expected, the INSERT lines HSQLDB wrote for
// the same rows kept in memory tables.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "engine/hsqldb_recovery.h"
#include "engine/hsqldb_rows.h"
#include "engine/hsqldb_script.h"
#include "engine/repair_pipeline.h"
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

std::multiset<std::string> Inserts(const std::string& script) {
  std::multiset<std::string> out;
  for (const std::string& line : Lines(script))
    if (line.rfind("INSERT INTO ", 0) == 0) out.insert(line);
  return out;
}

class HsqldbRecovery : public test::HsqldbWorkFolderTest {
 protected:
  HsqldbRecovery() : HsqldbWorkFolderTest("keelmend-hsqldb") {}
};

TEST_F(HsqldbRecovery, RowsOfEveryTypeComeBackAsHsqldbWritesThem) {
  // Whole data files handed over as cut ones: every row must come back, with
  // exactly the literals HSQLDB writes for them.
  for (const char* name : {"types", "keys", "edited"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_ / "root");
    Lay({{"script", Fixture(std::string(name) + ".script")}},
        {{"data", Fixture(std::string(name) + ".data")}});
    test::RecordingLog log;
    const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
    EXPECT_TRUE(r.rebuilt);
    EXPECT_EQ(Inserts(Script()), Inserts(Fixture(std::string(name) + ".expected")));
    EXPECT_EQ(r.ambiguous, 0u);
    // The "cut" file holds its whole used part: no line says rows are lost.
    EXPECT_EQ(log.Count(kLogRed), 0u);
    EXPECT_EQ(log.Text().find("refer to rows"), std::string::npos);  // every parent came back
    EXPECT_FALSE(fs::exists(work_ / "database" / "data"));
    EXPECT_NE(ReadFileBytes(work_ / "database" / "properties").find("modified=no"),
              std::string::npos);
    // The new script declares the tables as the original did, without the
    // index roots of a data file that is gone.
    const std::string script = Script();
    for (const std::string& line : Lines(Fixture(std::string(name) + ".script"))) {
      if (line.rfind("SET TABLE ", 0) == 0)
        EXPECT_EQ(script.find(line), std::string::npos);
      else if (!line.empty())
        EXPECT_NE(script.find(line + "\n"), std::string::npos) << line;
    }
  }
}

TEST_F(HsqldbRecovery, ACutAnywhereGivesOnlyOriginalRowsAndMoreWithEveryByte) {
  for (const char* name : {"types", "keys"}) {
    SCOPED_TRACE(name);
    const std::string data = Fixture(std::string(name) + ".data");
    const auto expected = Inserts(Fixture(std::string(name) + ".expected"));
    std::size_t previous = 0;
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < data.size(); cut += 13) cuts.push_back(cut);
    cuts.push_back(data.size());
    for (const std::size_t cut : cuts) {
      SCOPED_TRACE(cut);
      fs::remove_all(dir_ / "root");
      Lay({{"script", Fixture(std::string(name) + ".script")}}, {{"data", data.substr(0, cut)}});
      test::RecordingLog log;
      RecoverHsqldbRows(work_, log);
      const auto got = Inserts(Script());
      std::size_t rows = 0;
      for (const std::string& line : got) {
        EXPECT_EQ(expected.count(line), 1u) << line;
        EXPECT_EQ(got.count(line), 1u) << line;
        ++rows;
      }
      EXPECT_GE(rows, previous);
      previous = rows;
    }
    EXPECT_EQ(previous, expected.size());
  }
}

TEST_F(HsqldbRecovery, TwinTablesWithoutTheirIndexRootsAreLeftOutAndSaid) {
  // The script's index roots lost: "Parent" and "Twin" have one layout, so
  // their rows cannot be told apart; "Child" rows still can.
  std::string script;
  for (const std::string& line : Lines(Fixture("keys.script")))
    if (line.rfind("SET TABLE ", 0) != 0) script += line + "\n";
  Lay({{"script", script}}, {{"data", Fixture("keys.data")}});
  test::RecordingLog log;
  const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
  EXPECT_EQ(r.ambiguous, 80u);
  const auto got = Inserts(Script());
  EXPECT_EQ(got.size(), 40u);
  for (const std::string& line : got) EXPECT_EQ(line.rfind("INSERT INTO \"Child\"", 0), 0u);
  EXPECT_NE(log.Text().find("80 rows could belong to more than one table and are left out"),
            std::string::npos);
  EXPECT_EQ(log.Count(kLogRed), 1u);  // the cut data file ends after its used part
  // Every "Child" row that names a parent now names a lost one (five name none).
  EXPECT_NE(log.Text().find("35 rows of table \"Child\" refer to rows of table \"Parent\" that are "
                            "lost; they are kept"),
            std::string::npos);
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

TEST_F(HsqldbRecovery, RowsComeFromTheBackupWhenTheDataFileIsGone) {
  const std::string backup = Zlib(Fixture("keys.data"));
  const auto expected = Inserts(Fixture("keys.expected"));
  struct Case {
    const char* what;
    std::map<std::string, std::string> whole, cut;
    bool all;  // every row comes back
    const char* source;
  };
  const Case cases[] = {
      {"cut backup",
       {{"script", Fixture("keys.script")}},
       {{"backup", backup.substr(0, backup.size() * 2 / 3)}},
       false,
       "recovered from a cut database/backup"},
      {"whole backup, cut script",
       {{"backup", backup}},
       {{"script", Fixture("keys.script")}},
       true,
       "recovered from database/backup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "root");
    Lay(c.whole, c.cut);
    test::RecordingLog log;
    const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
    EXPECT_TRUE(r.rebuilt);
    const auto got = Inserts(Script());
    for (const std::string& line : got) EXPECT_EQ(expected.count(line), 1u) << line;
    if (c.all)
      EXPECT_EQ(got, expected);
    else
      EXPECT_FALSE(got.empty());
    EXPECT_NE(log.Text().find(c.source), std::string::npos);
    EXPECT_FALSE(fs::exists(work_ / "database" / "backup"));
  }
}

TEST_F(HsqldbRecovery, ATableOfAnUnknownTypeLeavesOnlyRowsTheTreesReach) {
  std::string script = Fixture("keys.script");
  const std::string column = "\"P\" INTEGER";
  ASSERT_NE(script.find(column), std::string::npos);
  script.replace(script.find(column), column.size(), "\"P\" INTERVAL");
  Lay({{"script", script}}, {{"data", Fixture("keys.data")}});
  test::RecordingLog log;
  RecoverHsqldbRows(work_, log);
  const auto expected = Inserts(Fixture("keys.expected"));
  const auto got = Inserts(Script());
  EXPECT_EQ(got.size(), 80u);  // "Parent" and "Twin"
  for (const std::string& line : got) {
    EXPECT_EQ(expected.count(line), 1u) << line;
    EXPECT_EQ(line.find("\"Child\""), std::string::npos) << line;
  }
  EXPECT_NE(log.Text().find("table \"Child\" has a column type that cannot be read"),
            std::string::npos);
}

TEST_F(HsqldbRecovery, RowsThatRepeatAKeyAreAllLeftOut) {
  // A second copy of the first row after the last one: HSQLDB would refuse
  // the script for it, and which copy is right cannot be told.
  std::string data = Fixture("types.data");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::uint32_t size = HsqlRowSize(bytes + 32, data.size() - 32);
  ASSERT_GT(size, 0u);
  data += data.substr(32, size);
  for (int i = 0; i < 8; ++i)  // the used part of the file ends later now
    data[12 + i] =
        static_cast<char>((static_cast<std::uint64_t>(data.size()) >> (56 - 8 * i)) & 0xff);
  Lay({{"script", Fixture("types.script")}}, {{"data", data}});
  test::RecordingLog log;
  const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
  EXPECT_EQ(r.duplicates, 2u);
  const auto expected = Inserts(Fixture("types.expected"));
  const auto got = Inserts(Script());
  EXPECT_EQ(got.size(), expected.size() - 1);
  for (const std::string& line : got) EXPECT_EQ(expected.count(line), 1u) << line;
  EXPECT_EQ(got.count(*expected.begin()), 0u);  // the row with ID 0
  EXPECT_NE(log.Text().find("3 rows of table \"Types\" recovered"), std::string::npos);
  EXPECT_NE(log.Text().find("2 rows repeat a primary key and are left out"), std::string::npos);
}

TEST_F(HsqldbRecovery, ACutScriptKeepsItsCompleteStatements) {
  const std::string full = Fixture("types.script");
  struct Case {
    const char* cutAfter;  // the script is cut just after this text
    bool data;             // the data file survives (cut)
    bool rebuilt;
    std::size_t rows;
  };
  const Case cases[] = {
      // Not every table is declared: the rows cannot be placed, and the files
      // that hold them stay as they are.
      {"SET TABLE \"Types\" INDEX'", true, false, 0},
      {"ALTER TABLE \"Types\" ALTER COLUMN \"ID\" RESTART WITH 8\n", true, true, 4},
      {"GRANT DBA TO SA\n", true, true, 4},
      // No file with rows: the declarations alone come back.
      {"GRANT DBA TO SA\n", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutAfter);
    fs::remove_all(dir_ / "root");
    const std::size_t at = full.find(c.cutAfter) + std::string(c.cutAfter).size();
    std::map<std::string, std::string> cut{{"script", full.substr(0, at)}};
    if (c.data) cut["data"] = Fixture("types.data");
    Lay({}, cut);
    test::RecordingLog log;
    const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
    EXPECT_EQ(r.rebuilt, c.rebuilt);
    if (!c.rebuilt) {
      EXPECT_FALSE(fs::exists(work_ / "database" / "script"));
      continue;
    }
    const std::string script = Script();
    EXPECT_NE(script.find("CREATE CACHED TABLE \"Types\""), std::string::npos);
    EXPECT_NE(script.find("CREATE USER SA PASSWORD \"\"\n"), std::string::npos);
    EXPECT_EQ(Inserts(script).size(), c.rows);
  }
}

TEST_F(HsqldbRecovery, WhatOpensAlreadyOrCannotBeReadIsLeftAlone) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> whole, cut;
    bool said = false;  // a red line says why the rows are not recovered
  };
  const Case cases[] = {
      {"whole script and data",
       {{"script", Fixture("types.script")}, {"data", Fixture("types.data")}},
       {{"data", "x"}}},
      {"whole script, nothing cut", {{"script", Fixture("types.script")}}, {}},
      {"no script, and tables that cannot be told from their rows",
       {{"data", Fixture("types.data")}},
       {{"data", Fixture("types.data")}},
       true},
      {"rows unreadable",
       {{"script", Fixture("types.script")}},
       {{"data", std::string(4096, '\x5a')}}},
      {"positions in units of 8 bytes",
       {{"script", Fixture("types.script")},
        {"properties", "hsqldb.cache_file_scale=8\nmodified=no\n"}},
       {{"data", Fixture("types.data")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "root");
    Lay(c.whole, c.cut);
    test::RecordingLog log;
    const HsqlRowRecovery r = RecoverHsqldbRows(work_, log);
    EXPECT_FALSE(r.rebuilt);
    EXPECT_EQ(log.lines.size(), c.said ? 1u : 0u);
    EXPECT_EQ(log.Count(kLogRed), log.lines.size());
    for (const auto& [name, bytes] : c.whole)
      EXPECT_EQ(ReadFileBytes(work_ / "database" / name), bytes);
    if (c.whole.count("properties") == 0)
      EXPECT_FALSE(fs::exists(work_ / "database" / "properties"));
  }
}

TEST(HsqldbScript, ReadsColumnsKeysAndIndexes) {
  const HsqlScript s = ParseHsqlScript(Fixture("types.script") + Fixture("keys.script"), true);
  const HsqlTable* types = FindTable(s, "\"Types\"");
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->columns.size(), 21u);
  EXPECT_TRUE(types->cached);
  EXPECT_EQ(types->primaryKey, std::vector<std::size_t>{0});
  EXPECT_TRUE(types->columns[0].notNull);
  EXPECT_EQ(types->columns[4].type, HsqlType::kDecimal);
  EXPECT_EQ(types->columns[4].scale, 2);
  EXPECT_EQ(types->columns[10].length, 5);
  EXPECT_EQ(types->columns[20].type, HsqlType::kOther);
  const HsqlTable* child = FindTable(s, "\"Child\"");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->foreignKeys.size(), 1u);
  EXPECT_EQ(child->foreignKeys[0].columns, std::vector<std::size_t>{1});
  EXPECT_EQ(child->foreignKeys[0].parent, "\"Parent\"");
  EXPECT_EQ(child->foreignKeys[0].parentColumns, std::vector<std::string>{"\"K\""});
  // Counted from the statements, the indexes agree with the roots HSQLDB wrote.
  for (const char* name : {"\"Types\"", "\"Parent\"", "\"Twin\"", "\"Child\""}) {
    const HsqlTable* t = FindTable(s, name);
    ASSERT_NE(t, nullptr) << name;
    ASSERT_TRUE(t->rootsKnown) << name;
    EXPECT_EQ(static_cast<std::size_t>(t->indexCount), t->roots.size()) << name;
  }
  // A cut line and a damaged one end a cut script.
  EXPECT_EQ(ParseHsqlScript("CREATE SCHEMA PUBLIC AUTHORIZATION DBA\nCREATE CACHED TAB", false)
                .lines.size(),
            1u);
  EXPECT_EQ(ParseHsqlScript("A\nB\xff\nC\n", false).lines.size(), 1u);
}

TEST(HsqldbScript, StringLiteralsAreEscapedAsHsqldbWritesThem) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"plain", "'plain'"},
      {u"it's", "'it''s'"},
      {u"a\nb\tc", "'a\\u000ab\\u0009c'"},
      {u"\u00e9\u4e2d\U0001F600", "'\\u00e9\\u4e2d\\ud83d\\ude00'"},
      {u"back\\slash", "'back\\slash'"},
      {u"\\u0041", "'\\u005cu0041'"},
      {std::u16string(1, u'\0'), "'\\u0000'"},
      {u"", "''"},
  };
  for (const auto& [value, literal] : cases) EXPECT_EQ(ScriptStringLiteral(value), literal);
}

TEST(HsqldbRows, RejectsRowsThatDoNotFitTheirTable) {
  const HsqlScript s = ParseHsqlScript(Fixture("keys.script"), true);
  const HsqlTable& parent = *FindTable(s, "\"Parent\"");
  const std::string data = Fixture("keys.data");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  HsqlRow row;
  ASSERT_TRUE(DecodeHsqlRow(bytes + 32, data.size() - 32, parent, 2, 8, row));
  const std::uint32_t size = row.size;
  EXPECT_FALSE(DecodeHsqlRow(bytes + 32, size - 1, parent, 2, 8, row));  // cut inside
  EXPECT_FALSE(DecodeHsqlRow(bytes + 32, size, parent, 1, 8, row));      // wrong index count
  std::string bad = data.substr(32, size);
  bad[bad.size() - 1] = 1;  // padding must be zero
  EXPECT_FALSE(DecodeHsqlRow(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), parent,
                             2, 8, row));
  HsqlTable notNull = parent;
  bad = data.substr(32, size);
  bad[4 + 32] = 0;  // the key column NULL
  EXPECT_FALSE(DecodeHsqlRow(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(),
                             notNull, 2, 8, row));
}

TEST(HsqldbRecoveryText, ThousandsAreGrouped) {
  EXPECT_EQ(WithThousands(0), "0");
  EXPECT_EQ(WithThousands(999), "999");
  EXPECT_EQ(WithThousands(4812), "4,812");
  EXPECT_EQ(WithThousands(1234567), "1,234,567");
}

// Packages whose database/data is damaged: the file ends inside it, a block
// of its compressed bytes is wiped, or a block of it is wiped where it is
// stored uncompressed. The rows before the damage come back through the
// whole repair, never a row with a value that differs; the entry's own red
// line stays.
TEST_F(HsqldbRecovery, RepairOfADamagedPackageBringsRowsBack) {
  const auto expected = Inserts(Fixture("keys.expected"));
  enum class Damage { kCut, kWipedCompressed, kWipedStored };
  struct Case {
    const char* what;
    Damage damage;
    double where;  // share of the entry's data
  };
  const Case cases[] = {
      {"cut at a quarter", Damage::kCut, 0.25},
      {"cut at three quarters", Damage::kCut, 0.75},
      {"wiped compressed block", Damage::kWipedCompressed, 0.5},
      {"wiped compressed block near the end", Damage::kWipedCompressed, 0.9},
      {"wiped stored block", Damage::kWipedStored, 0.3},
      {"wiped stored block near the end", Damage::kWipedStored, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ZipBuilder zip;
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
    zip.AddDeflated("database/script", Fixture("keys.script"));
    zip.AddDeflated("database/properties", "version=1.8.0\nmodified=no\n");
    test::ZipEntryOptions o;
    o.dataDescriptor = c.damage != Damage::kWipedStored;
    o.level = 1;
    if (c.damage == Damage::kWipedStored) o.method = test::ZipMethod::kStored;
    const test::ZipEntryInfo data = zip.Add("database/data", Fixture("keys.data"), o);
    zip.AddDeflated("content.xml", "<office:document-content/>");
    std::string bytes = zip.Bytes();
    const std::size_t at =
        data.dataOffset + static_cast<std::size_t>(data.compressedSize * c.where);
    if (c.damage == Damage::kCut) {
      bytes.resize(at);
    } else {
      const std::size_t length =
          std::min<std::size_t>(512, data.dataOffset + data.compressedSize - at);
      std::fill(bytes.begin() + static_cast<long>(at),
                bytes.begin() + static_cast<long>(at + length), '\0');
    }
    const fs::path source = dir_ / "db.odb";
    ASSERT_TRUE(WriteFileBytes(source, bytes));
    fs::remove_all(dir_ / "root");
    fs::create_directories(dir_ / "root");
    test::JobRun run;
    JobSinks sinks = run.Sinks();
    const FileRepairSummary summary = RepairFile(source, source.string(), work_, sinks);
    const auto got = Inserts(Script());
    EXPECT_FALSE(got.empty());
    EXPECT_LT(got.size(), expected.size());
    for (const std::string& line : got) EXPECT_EQ(expected.count(line), 1u) << line;
    EXPECT_FALSE(fs::exists(work_ / "database" / "data"));
    EXPECT_TRUE(fs::exists(CutFolderOf(work_) / "data"));
    EXPECT_NE(run.log.Text().find("recovered from a cut database/data"), std::string::npos);
    if (c.damage != Damage::kCut)
      EXPECT_NE(run.log.Text().find("data is damaged and left out"), std::string::npos);
    EXPECT_FALSE(summary.notes.empty());
  }
}

}  // namespace
}  // namespace keelmend
