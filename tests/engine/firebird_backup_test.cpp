#include "engine/firebird_backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace keelmend {
namespace {

// --- a small gbak writer for fixtures -------------------------------------

std::string Le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string Att(int attribute, const std::string& value) {
  return std::string(1, static_cast<char>(attribute)) +
         std::string(1, static_cast<char>(value.size())) + value;
}

std::string LongAtt(int attribute, const std::string& value) {
  return std::string(1, static_cast<char>(attribute)) + "\x04" + Le32(value.size()) + value;
}

// Run-length coding as gbak writes it: literal runs, and repeats of three or
// more equal bytes.
std::string RunLength(const std::string& data) {
  std::string out;
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t run = 1;
    while (i + run < data.size() && data[i + run] == data[i] && run < 127) ++run;
    if (run >= 3) {
      out.push_back(static_cast<char>(256 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    std::size_t literal = 0;
    while (i + literal < data.size() && literal < 127 &&
           !(i + literal + 2 < data.size() && data[i + literal] == data[i + literal + 1] &&
             data[i + literal] == data[i + literal + 2]))
      ++literal;
    out.push_back(static_cast<char>(literal));
    out.append(data, i, literal);
    i += literal;
  }
  return out;
}

struct Column {
  std::string name;
  std::uint32_t type;  // 8 integer, 37 varying text, 261 blob
};

// Builds a backup and remembers where its rows lie.
class Backup {
 public:
  explicit Backup(bool compressed = true, std::uint32_t version = 10) : compressed_(compressed) {
    bytes += '\0';
    bytes += Att(2, Le32(version)) + Att(4, Le32(compressed ? 1 : 0)) + Att(5, Le32(1));
    bytes += Att(7, "/tmp/x/firebird.fdb") + Att(1, "Sat Dec 12 20:00:00 2026") + '\0';
    bytes += "\x0e" + Att(14, Le32(3)) + '\0';                     // physical database
    bytes += "\x01" + LongAtt(10, "database description") + '\0';  // database
    bytes += "\x02" + Att(1, "RDB$1") + Att(8, Le32(37)) + LongAtt(15, "default") + '\0';
  }

  void Table(const std::string& name, const std::vector<Column>& columns) {
    bytes += "\x03" + Att(1, name) + LongAtt(3, "a description") + '\0';
    for (const Column& c : columns) bytes += "\x04" + Att(1, c.name) + Att(8, Le32(c.type)) + '\0';
    bytes += '\x09';
  }
  void View(const std::string& name) {
    bytes += "\x03" + Att(1, name) + LongAtt(2, std::string("\x05\x02\x04\x00", 4)) + '\0';
    bytes += "\x04" + Att(1, "ID") + Att(8, Le32(8)) + '\0' + '\x09';
  }
  void Generator() { bytes += "\x1a" + Att(1, "GEN") + Att(3, std::string(8, '\0')) + '\0'; }

  void Section(const std::string& name) {
    const bool first = definitionsEnd == std::string::npos;
    if (first) definitionsEnd = bytes.size();
    bytes += "\x08" + Att(1, name) + '\0';
    if (first) firstSectionHeaderEnd = bytes.size();
    bytes += "\x05" + Att(1, "RDB$PRIMARY1") + Att(2, Le32(1)) + LongAtt(9, "key") + '\0';
  }
  // A row whose portable form is `payload`, with `blobs` blob records.
  void Row(const std::string& payload, int blobs = 0) {
    bytes += "\x06" + Att(1, Le32(1054)) + Att(17, Le32(payload.size())) + '\x02';
    bytes += compressed_ ? RunLength(payload) : payload;
    for (int b = 0; b < blobs; ++b) {
      bytes += "\x07" + Att(3, Le32(2)) + Att(6, Le32(5)) + Att(5, Le32(2)) + Att(4, Le32(0));
      bytes += std::string("\x07\x05\x00", 3) + "blob!" + std::string("\x03\x00", 2) + "end";
    }
    rowEnds.push_back(bytes.size());
  }
  void SectionEnd() { bytes += '\x09'; }
  void Later() {
    bytes += "\x16" + Att(1, "SYSDBA") + Att(3, "S") + '\0';             // a privilege
    bytes += "\x1f" + Att(1, "INTEG_1") + Att(2, "PRIMARY KEY") + '\0';  // a key
  }
  void End() {
    endAt = bytes.size();
    bytes += '\x0a';
    bytes += std::string(40, '\0');  // gbak pads its last block
  }

  std::string bytes;
  std::size_t definitionsEnd = std::string::npos;  // start of the first row section
  std::size_t firstSectionHeaderEnd = 0;           // the rows may begin here
  std::vector<std::size_t> rowEnds;
  std::size_t endAt = 0;

 private:
  bool compressed_;
};

BackupPrefix Scan(const std::string& bytes) {
  const BackupReadFunction read = [&bytes](std::uint64_t offset, void* buffer, std::size_t size) {
    if (offset >= bytes.size()) return std::int64_t{0};
    const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<std::int64_t>(n);
  };
  return ScanBackupPrefix(read, bytes.size());
}

std::string Payload(int i) {
  // An integer, a varying text and padding, as in the portable row form.
  return std::string(3, '\0') + static_cast<char>(i) + std::string(3, '\0') + "\x09" + "row-" +
         std::to_string(1000 + i) + std::string(3, '\0') + std::string(12, '\0');
}

// Two tables and a view; T has no blobs, M has one blob column.
Backup TwoTables(int tRows, int mRows, bool compressed = true, bool later = true) {
  Backup b(compressed);
  b.Table("T", {{"ID", 8}, {"NAME", 37}});
  b.View("V");
  b.Table("M", {{"ID", 8}, {"BODY", 261}});
  b.Generator();
  b.Section("T");
  for (int i = 0; i < tRows; ++i) b.Row(Payload(i));
  b.SectionEnd();
  b.Section("V");  // gbak writes an empty section for a view
  b.SectionEnd();
  b.Section("M");
  for (int i = 0; i < mRows; ++i) b.Row(Payload(i), 1 + i % 2);
  b.SectionEnd();
  if (later) b.Later();
  b.End();
  return b;
}

// A whole backup: every row is read; what follows the rows (keys,
// privileges) is where the closing point lies, and only a backup with nothing
// after its rows reads as complete.
TEST(FirebirdBackup, WholeBackupKeepsEveryRow) {
  struct Case {
    bool compressed, later;
  };
  for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(std::string(c.compressed ? "run-length coded" : "plain") +
                 (c.later ? ", keys after the rows" : ", nothing after the rows"));
    const Backup b = TwoTables(5, 3, c.compressed, c.later);
    const BackupPrefix p = Scan(b.bytes);
    EXPECT_TRUE(p.readable);
    EXPECT_EQ(p.formatVersion, 10u);
    EXPECT_EQ(p.complete, !c.later);
    EXPECT_EQ(p.laterDefinitionsLost, c.later);
    EXPECT_TRUE(p.closable);
    EXPECT_FALSE(p.sectionOpen);
    EXPECT_EQ(p.keepBytes, c.later ? b.rowEnds.back() + 1 : b.endAt);
    EXPECT_EQ(p.tables, (std::vector<std::string>{"T", "M"}));  // the view has no rows
    ASSERT_EQ(p.reached.size(), 2u);
    EXPECT_EQ(p.reached[0].name, "T");
    EXPECT_EQ(p.reached[0].rows, 5u);
    EXPECT_TRUE(p.reached[0].allRows);
    EXPECT_EQ(p.reached[1].name, "M");
    EXPECT_EQ(p.reached[1].rows, 3u);
    EXPECT_TRUE(p.reached[1].allRows);
    EXPECT_EQ(BackupClosingRecords(p), "\x0a");
  }
}

// Rows whose bytes (and, for a table with blobs, the blob records that follow
// them) lie before `cut` in full: a row of M is known to be whole only once
// the next record's type byte has been read.
std::vector<std::uint64_t> WholeRowsBefore(const Backup& b, std::size_t cut, int tRows) {
  std::vector<std::uint64_t> rows{0, 0};
  for (std::size_t i = 0; i < b.rowEnds.size(); ++i) {
    const bool blobs = static_cast<int>(i) >= tRows;
    if (b.rowEnds[i] + (blobs ? 1 : 0) <= cut) ++rows[blobs ? 1 : 0];
  }
  return rows;
}

// Every cut: nothing closable before the definitions are whole; after that,
// the closing point keeps exactly the whole rows, and the closed backup reads
// to its end with the same rows.
TEST(FirebirdBackup, EveryCutClosesAfterItsLastWholeRow) {
  const int tRows = 4;
  const Backup b = TwoTables(tRows, 3);
  for (std::size_t cut = 0; cut < b.endAt; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string front = b.bytes.substr(0, cut);
    const BackupPrefix p = Scan(front);
    EXPECT_FALSE(p.complete);
    if (cut < b.firstSectionHeaderEnd) {
      EXPECT_FALSE(p.closable);
      continue;
    }
    ASSERT_TRUE(p.closable);
    EXPECT_LE(p.keepBytes, cut);
    const std::vector<std::uint64_t> whole = WholeRowsBefore(b, cut, tRows);
    std::vector<std::uint64_t> kept{0, 0};
    for (const BackupTableRows& t : p.reached) kept[t.name == "M" ? 1 : 0] = t.rows;
    EXPECT_EQ(kept, whole);

    const std::string closed = front.substr(0, p.keepBytes) + BackupClosingRecords(p);
    const BackupPrefix again = Scan(closed);
    EXPECT_TRUE(again.complete);
    ASSERT_EQ(again.reached.size(), p.reached.size());
    for (std::size_t i = 0; i < p.reached.size(); ++i) {
      EXPECT_EQ(again.reached[i].rows, p.reached[i].rows);
      EXPECT_TRUE(again.reached[i].allRows);
    }
  }
}

TEST(FirebirdBackup, CutAfterTheRowsLeavesOutTheLaterDefinitions) {
  const Backup b = TwoTables(2, 2);
  const std::size_t laterStart = b.rowEnds.back() + 1;  // after M's section end
  const BackupPrefix p = Scan(b.bytes.substr(0, laterStart + 5));
  ASSERT_TRUE(p.closable);
  EXPECT_EQ(p.keepBytes, laterStart);
  EXPECT_FALSE(p.sectionOpen);
  EXPECT_TRUE(p.laterDefinitionsLost);
  EXPECT_TRUE(p.reached[0].allRows && p.reached[1].allRows);
  EXPECT_EQ(BackupClosingRecords(p), "\x0a");
}

TEST(FirebirdBackup, CutInsideASectionClosesTheSection) {
  const Backup b = TwoTables(6, 0);
  const BackupPrefix p = Scan(b.bytes.substr(0, b.rowEnds[3] + 2));
  ASSERT_TRUE(p.closable);
  EXPECT_TRUE(p.sectionOpen);
  EXPECT_EQ(p.keepBytes, b.rowEnds[3]);
  ASSERT_EQ(p.reached.size(), 1u);
  EXPECT_EQ(p.reached[0].rows, 4u);
  EXPECT_FALSE(p.reached[0].allRows);
  EXPECT_EQ(p.tables.size(), 2u);  // M is defined but its rows were not reached
  EXPECT_EQ(BackupClosingRecords(p), "\x09\x0a");
}

// Damage inside the rows: reading stops at the damaged record, and the rows
// before it are kept; a row of a blob table right before the damage is not.
TEST(FirebirdBackup, DamagedRecordStopsAtTheRowBeforeIt) {
  struct Case {
    const char* what;
    std::size_t row;   // the damage lies in the record after this row
    std::size_t at;    // bytes after that row's end
    std::string with;  // bytes written there
    std::uint64_t tKept, mKept;
  };
  const Backup b = TwoTables(4, 4);
  const std::vector<Case> cases = {
      {"unknown record type", 1, 0, "\x63", 2, 0},
      {"row without its length", 1, 1, "\x02", 2, 0},
      {"run-length code past the row", 2, 14, "\x7f", 3, 0},
      {"run-length control zero", 2, 14, std::string(1, '\0'), 3, 0},
      {"an array in a row section", 5, 0, "\x17", 4, 1},
      {"row of a blob table without its length", 5, 1, "\x63", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = b.bytes;
    bytes.replace(b.rowEnds[c.row] + c.at, c.with.size(), c.with);
    const BackupPrefix p = Scan(bytes);
    EXPECT_FALSE(p.complete);
    ASSERT_TRUE(p.closable);
    EXPECT_TRUE(p.sectionOpen);
    EXPECT_FALSE(p.stop.empty());
    EXPECT_EQ(p.reached[0].rows, c.tKept);
    EXPECT_EQ(p.reached.size() > 1 ? p.reached[1].rows : 0u, c.mKept);
  }
}

TEST(FirebirdBackup, BackupsThatAreNotReadAreNotClosed) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  Backup fb4(true, 11);
  fb4.Table("T", {{"ID", 8}});
  fb4.Section("T");
  fb4.End();
  Backup zipped;
  zipped.bytes.insert(1, Att(10, Le32(1)));  // a zipped backup's header attribute
  zipped.Table("T", {{"ID", 8}});
  zipped.Section("T");
  zipped.End();
  Backup badLong;
  badLong.bytes += "\x03" + Att(1, "T") + "\x03\x02xx" + '\0';  // a description with 2 bytes
  badLong.Section("T");
  badLong.End();
  const std::vector<Case> cases = {
      {"empty", ""},
      {"not a backup", "PK\x03\x04 hello"},
      {"another format version", fb4.bytes},
      {"zipped", zipped.bytes},
      {"a long attribute with a short length", badLong.bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BackupPrefix p = Scan(c.bytes);
    EXPECT_FALSE(p.closable);
    EXPECT_FALSE(p.complete);
    EXPECT_FALSE(p.stop.empty());
  }
}

TEST(FirebirdBackup, ReadErrorStopsWithoutClosingPastIt) {
  const Backup b = TwoTables(50, 0);
  const std::uint64_t failAt = b.rowEnds[30];
  const BackupReadFunction read = [&b, failAt](std::uint64_t offset, void* buffer,
                                               std::size_t size) -> std::int64_t {
    if (offset >= failAt) return -1;
    const std::size_t n = std::min<std::size_t>(size, failAt - offset);
    std::memcpy(buffer, b.bytes.data() + offset, n);
    return static_cast<std::int64_t>(n);
  };
  const BackupPrefix p = ScanBackupPrefix(read, b.bytes.size());
  EXPECT_EQ(p.stop, "the backup could not be read");
  ASSERT_TRUE(p.closable);
  EXPECT_LE(p.keepBytes, failAt);
  EXPECT_EQ(p.reached[0].rows, 31u);
}

}  // namespace
}  // namespace keelmend
