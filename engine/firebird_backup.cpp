/*
 * Scans a Firebird 3 gbak backup record by record through a bounded, buffered Cursor and works out
 * where a cut or damaged copy can be closed. BackupScanner::Run reads the header first and then
 * loops. Each record type is checked against the current phase: definitions come before the first
 * row section, and rows come after it. The record is read by the matching Read method, then
 * AfterRecord updates the section and row state and moves the closing point. A row stays pending
 * until the next record shows that none of its blobs follow, so the closing point only moves past
 * whole rows. The scan stops at the first cut or invalid record, or at a record of the later kind
 * found outside any section or table definition; BackupClosingRecords supplies the bytes that end
 * the kept prefix.
 */
#include "engine/firebird_backup.h"

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace keelmend {
namespace {

// Record types of the gbak format (Firebird 3).
enum Record : unsigned char {
  kHeader = 0,
  kDatabase = 1,
  kColumnType = 2,
  kTable = 3,
  kColumn = 4,
  kIndex = 5,
  kRow = 6,
  kBlob = 7,
  kSection = 8,
  // Taken from the header's constants, so the bytes BackupClosingRecords writes are the same
  // values the scanner matches as section end and end record.
  kSectionEnd = kBackupRecordSectionEnd,
  kEnd = kBackupRecordEnd,
  kView = 11,
  kSecurityClass = 12,
  kTrigger = 13,
  kPhysicalDatabase = 14,
  kFunction = 15,
  kFunctionArgument = 16,
  kFunctionEnd = 17,
  kSystemType = 19,
  kFilter = 20,
  kTriggerMessage = 21,
  kPrivilege = 22,
  kArray = 23,
  kFieldDimensions = 24,
  kShadowFiles = 25,
  kGenerator = 26,
  kProcedure = 27,
  kProcedureParameter = 28,
  kProcedureEnd = 29,
  kException = 30,
  kTableConstraint = 31,
  kReferenceConstraint = 32,
  kCheckConstraint = 33,
  kCharacterSet = 34,
  kCollation = 35,
  kRole = 36,
  kMapping = 37,
  kPackage = 38,
  kDatabaseCreator = 39,
};

// A header whose attribute 2 holds any other value makes ReadHeader return kInvalid.
constexpr std::uint32_t kFormatVersion = 10;
// A column whose attribute 8 equals this value marks its table as having blobs, so that table's
// rows wait for possible blob records.
constexpr std::uint32_t kBlobColumnType = 261;
// A row length of zero or above this makes ReadRow reject the record as damage instead of skipping
// that many bytes.
constexpr std::uint64_t kLongestRow = 16u * 1024 * 1024;  // far above any real row

// Attributes of each definition record that carry a long value (4-byte
// byte count, then the bytes): descriptions, sources and BLR.
bool IsLongAttribute(unsigned char record, unsigned char attribute) {
  // A linear search over a short literal list; an attribute not listed for its record type is read
  // with the ordinary one-byte length.
  auto in = [attribute](std::initializer_list<unsigned char> list) {
    return std::find(list.begin(), list.end(), attribute) != list.end();
  };
  switch (record) {
    case kDatabase: return in({6, 10});
    case kColumnType: return in({6, 15, 16, 17, 18, 19, 20, 21, 35, 36, 37, 39, 40});
    case kTable: return in({2, 3, 9, 11, 13, 14, 15});
    case kColumn: return in({6, 15, 16, 35, 39});
    case kIndex: return in({6, 9, 10, 11});
    case kCharacterSet: return in({7});
    case kCollation: return in({7, 10});
    case kException: return in({3, 4});
    case kSystemType: return in({4, 13});
    case kFilter: return in({7, 12});
    case kFunction: return in({2, 9, 13, 14, 16});
    case kFunctionArgument: return in({13, 14, 20});
    case kGenerator: return in({4});
    case kPackage: return in({2, 3, 7});
    case kProcedure: return in({4, 5, 6, 7, 8, 13});
    case kProcedureParameter: return in({5, 6, 7, 8});
    default: return false;
  }
}

// Definition records that may come before the row sections.
bool IsDefinition(unsigned char record) {
  switch (record) {
    case kDatabase:
    case kColumnType:
    case kTable:
    case kColumn:
    case kView:
    case kPhysicalDatabase:
    case kFunction:
    case kFunctionArgument:
    case kFunctionEnd:
    case kSystemType:
    case kFilter:
    case kFieldDimensions:
    case kShadowFiles:
    case kGenerator:
    case kProcedure:
    case kProcedureParameter:
    case kProcedureEnd:
    case kException:
    case kCharacterSet:
    case kCollation:
    case kPackage:
    // A section end is accepted because it closes a table definition (a table record and its
    // column records); ReadRecord still rejects a section end that closes no table.
    case kSectionEnd: return true;
    default: return false;
  }
}

// Records that come after the row sections.
bool IsLaterDefinition(unsigned char record) {
  switch (record) {
    case kTrigger:
    case kTriggerMessage:
    case kPrivilege:
    case kSecurityClass:
    case kTableConstraint:
    case kReferenceConstraint:
    case kCheckConstraint:
    case kRole:
    case kMapping:
    case kDatabaseCreator:
    // The end record counts here so that it, too, ends the scan through LaterDefinitionsReached,
    // which marks the backup complete.
    case kEnd: return true;
    default: return false;
  }
}

// Buffered reading through the caller's read function, never past `limit`.
class Cursor {
 public:
  // Keeps only a reference to the read function, which must outlive the cursor; the buffer is
  // allocated once per cursor.
  Cursor(const BackupReadFunction& read, std::uint64_t limit)
      : read_(read), limit_(limit), buffer_(new unsigned char[kBufferSize]) {}

  std::uint64_t Offset() const { return offset_; }
  bool Failed() const { return failed_; }

  // Refills when the buffer is used up. Returns false at `limit`, at the end of the data or after
  // a read error; Offset counts only the bytes actually delivered.
  bool Byte(unsigned char& value) {
    if (pos_ == size_ && !Fill()) return false;
    value = buffer_[pos_++];
    ++offset_;
    return true;
  }

  // A little-endian number of `width` bytes (at most 8).
  bool Number(std::size_t width, std::uint64_t& value) {
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      unsigned char b = 0;
      if (!Byte(b)) return false;
      value |= static_cast<std::uint64_t>(b) << (8 * i);
    }
    return true;
  }

  bool Text(std::size_t length, std::string& text) {
    text.clear();
    for (std::size_t i = 0; i < length; ++i) {
      unsigned char b = 0;
      if (!Byte(b)) return false;
      text.push_back(static_cast<char>(b));
    }
    return true;
  }

  // Moves forward without reading. A skip past the buffered bytes drops the buffer, and the next
  // Fill reads at the new offset: with 100 bytes buffered, Skip(1000) adds 1000 to the offset and
  // the next Byte reads from there.
  bool Skip(std::uint64_t count) {
    // Written as limit_ - offset_ so the check cannot overflow, since offset_ never exceeds
    // limit_; a skip past the limit parks the offset at limit_, so every later read fails too.
    if (count > limit_ - offset_) {
      offset_ = limit_;
      pos_ = size_ = 0;
      return false;
    }
    const std::uint64_t inBuffer = size_ - pos_;
    if (count <= inBuffer) {
      pos_ += static_cast<std::size_t>(count);
    } else {
      pos_ = size_ = 0;
    }
    offset_ += count;
    return true;
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  bool Fill() {
    // Once a read has failed, no more reads are tried, and Failed lets Finish report the read
    // error.
    if (offset_ >= limit_ || failed_) return false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, limit_ - offset_));
    // Never asks for bytes past `limit`, so a length shorter than the data is honoured.
    const std::int64_t got = read_(offset_, buffer_.get(), want);
    // A negative count is a read error and is remembered; zero only ends the data.
    if (got < 0) failed_ = true;
    if (got <= 0) return false;
    pos_ = 0;
    size_ = static_cast<std::size_t>(got);
    return true;
  }

  const BackupReadFunction& read_;
  std::uint64_t limit_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t offset_ = 0;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool failed_ = false;
};

// What reading one record found out.
enum class Read { kWhole, kCut, kInvalid };

// Built from each table record. view is set by the table record's long attribute 2, and hasBlobs
// by its column records.
struct TableDefinition {
  std::string name;
  bool view = false;
  bool hasBlobs = false;  // a blob or array column: rows may be followed by blob records
};

// A single-pass reader whose phase, section flags and pending row only move forward, so each scan
// needs a new instance.
class BackupScanner {
 public:
  BackupScanner(const BackupReadFunction& read, std::uint64_t length) : in_(read, length) {}

  BackupPrefix Run() {
    if (ReadHeader() != Read::kWhole) return Finish("the backup header is not whole");
    result_.readable = true;
    while (true) {
      // The offset before the type byte is where a closing point can fall, and it is the offset
      // the stop messages give.
      const std::uint64_t start = in_.Offset();
      unsigned char type = 0;
      if (!in_.Byte(type)) return Finish("the backup ends after byte " + std::to_string(start));
      // A row is whole once the record after it is not one of its blobs.
      if (rowPending_ && (type == kRow || type == kSectionEnd)) {
        // The pending row is counted, and the closing point moves to just before this record.
        ResolvePendingRow();
        MarkClosingPoint(start);
      }
      // A later-kind record inside a section or a table definition is left to ReadRecord, which
      // rejects it as damage.
      if (IsLaterDefinition(type) && !inSection_ && !inTableDefinition_) {
        return LaterDefinitionsReached(start, type);
      }
      // A failed record ends the scan; the closing point stays where the last whole record or row
      // left it.
      const Read r = ReadRecord(type);
      if (r != Read::kWhole) {
        return Finish(std::string(r == Read::kCut ? "the backup ends inside" : "damaged data in") +
                      " the record at byte " + std::to_string(start));
      }
      AfterRecord(type);
    }
  }

 private:
  enum class Phase { kDefinitions, kRows };

  // When the Cursor stopped on a read error, that error is reported in place of the reason given.
  BackupPrefix Finish(const std::string& why) {
    result_.stop = in_.Failed() ? "the backup could not be read" : why;
    return result_;
  }

  BackupPrefix LaterDefinitionsReached(std::uint64_t start, unsigned char type) {
    // The row sections are over (or there are none): close right here.
    if (phase_ == Phase::kDefinitions) ListTables();
    // The closing point is the start of this record, so this record and everything after it are
    // replaced by the closing records.
    MarkClosingPoint(start);
    // Only the end record makes the backup complete and clears the stop reason; any other later
    // record means those definitions are cut off.
    if (type == kEnd) {
      result_.complete = true;
      result_.stop.clear();
    } else {
      result_.laterDefinitionsLost = true;
      result_.stop = "the definitions after the rows are left out";
    }
    return result_;
  }

  // Records the latest offset where the backup can be cut, and whether a section end must be added
  // there. It is only called at record boundaries with no row pending.
  void MarkClosingPoint(std::uint64_t offset) {
    result_.closable = true;
    result_.keepBytes = offset;
    result_.sectionOpen = inSection_;
  }

  // rowPending_ is only set by ReadRow, which needs an open section that is not a view, so reached
  // has this section's entry at its back.
  void ResolvePendingRow() {
    if (!rowPending_) return;
    rowPending_ = false;
    ++result_.reached.back().rows;
  }

  Read ReadHeader() {
    unsigned char type = 1;
    if (!in_.Byte(type)) return Read::kCut;
    if (type != kHeader) return Read::kInvalid;
    while (true) {
      unsigned char attribute = 0;
      unsigned char length = 0;
      if (!in_.Byte(attribute)) return Read::kCut;
      if (attribute == 0) break;
      if (!in_.Byte(length)) return Read::kCut;
      std::uint64_t value = 0;
      // Attributes 2, 4 and 5 of at most 8 bytes are read as little-endian numbers; all others are
      // skipped by their length byte.
      if (length <= 8 && (attribute == 2 || attribute == 4 || attribute == 5)) {
        if (!in_.Number(length, value)) return Read::kCut;
      } else if (!in_.Skip(length)) {
        return Read::kCut;
      }
      if (attribute == 2) result_.formatVersion = static_cast<std::uint32_t>(value);
      if (attribute == 4) compressed_ = value != 0;
      if (attribute == 5) portable_ = value != 0;
      // A crypt key name, a zipped or an encrypted backup is not read here.
      if (attribute >= 9) return Read::kInvalid;
    }
    return result_.formatVersion == kFormatVersion ? Read::kWhole : Read::kInvalid;
  }

  // The rules depend on the phase. During definitions, a section header may only start outside a
  // table definition. Function and procedure end markers carry no attributes. A section end is
  // valid only when it closes a table definition.
  Read ReadRecord(unsigned char type) {
    if (phase_ == Phase::kDefinitions) {
      if (type == kSection) return inTableDefinition_ ? Read::kInvalid : ReadSectionHeader();
      if (!IsDefinition(type)) return Read::kInvalid;
      if (type == kSectionEnd || type == kFunctionEnd || type == kProcedureEnd)
        return type == kSectionEnd && !inTableDefinition_ ? Read::kInvalid : Read::kWhole;
      return ReadAttributes(type);
    }
    // During rows, each record must fit the section state: indexes and rows only inside a section,
    // rows not in a view's section, and blobs only after a row of the section.
    switch (type) {
      case kSection: return inSection_ ? Read::kInvalid : ReadSectionHeader();
      case kIndex: return inSection_ ? ReadAttributes(type) : Read::kInvalid;
      case kRow: return inSection_ && !currentIsView_ ? ReadRow() : Read::kInvalid;
      case kBlob: return inSection_ && rowPending_ ? ReadBlob() : Read::kInvalid;
      case kSectionEnd: return inSection_ ? Read::kWhole : Read::kInvalid;
      default: return Read::kInvalid;  // arrays are not read; anything else is damage
    }
  }

  // Definition records return early without moving the closing point. No closing point therefore
  // exists before the first row section, so a cut among the definitions is never closable. A
  // section header enters the rows phase and then takes the same path as later sections.
  void AfterRecord(unsigned char type) {
    if (phase_ == Phase::kDefinitions) {
      if (type == kTable) inTableDefinition_ = true;
      if (type == kSectionEnd) inTableDefinition_ = false;
      if (type != kSection) return;
      EnterRows();
    } else if (type == kSection) {
      StartSection();
    }
    if (type == kSectionEnd) {
      inSection_ = false;
      // A view's section has no reached entry, so only a table's entry is marked.
      if (!currentIsView_) result_.reached.back().allRows = true;
    }
    // Rows of a table known to have no blobs are whole at once; other rows wait for the next
    // record.
    if (type == kRow && !currentHasBlobs_) ResolvePendingRow();
    // While a row may still be followed by blobs, the closing point stays before that row.
    if (!rowPending_) MarkClosingPoint(in_.Offset());
  }

  // The table list is taken when the first section begins, because every definition comes before
  // it.
  void EnterRows() {
    phase_ = Phase::kRows;
    ListTables();
    StartSection();
  }

  void ListTables() {
    for (const TableDefinition& t : definitions_)
      if (!t.view) result_.tables.push_back(t.name);
  }

  // A view has a (rowless) section as well; it is not listed as a table.
  void StartSection() {
    inSection_ = true;
    currentHasBlobs_ = true;  // unknown tables: wait for the next record
    currentIsView_ = false;
    // Every definition is checked, so when several share the name the last one's flags count.
    for (const TableDefinition& t : definitions_) {
      if (t.name != sectionName_) continue;
      currentHasBlobs_ = t.hasBlobs;
      currentIsView_ = t.view;
    }
    if (!currentIsView_) result_.reached.push_back(BackupTableRows{sectionName_, 0, false});
  }

  // Only attribute 1, the name, is kept; a header without a name is invalid.
  Read ReadSectionHeader() {
    sectionName_.clear();
    while (true) {
      unsigned char attribute = 0;
      unsigned char length = 0;
      if (!in_.Byte(attribute)) return Read::kCut;
      if (attribute == 0) return sectionName_.empty() ? Read::kInvalid : Read::kWhole;
      if (!in_.Byte(length)) return Read::kCut;
      if (attribute == 1) {
        if (!in_.Text(length, sectionName_)) return Read::kCut;
      } else if (!in_.Skip(length)) {
        return Read::kCut;
      }
    }
  }

  // Attributes up to the end byte; notes table and column facts on the way.
  Read ReadAttributes(unsigned char type) {
    // Each table record opens a new definition, which the attribute reads below fill in.
    if (type == kTable) definitions_.push_back(TableDefinition{});
    while (true) {
      unsigned char attribute = 0;
      unsigned char length = 0;
      if (!in_.Byte(attribute)) return Read::kCut;
      if (attribute == 0) return Read::kWhole;
      if (type == kException && attribute == 5) {  // a long message: 2-byte length
        std::uint64_t bytes = 0;
        if (!in_.Number(2, bytes) || !in_.Skip(bytes)) return Read::kCut;
        continue;
      }
      if (!in_.Byte(length)) return Read::kCut;
      if (IsLongAttribute(type, attribute)) {
        std::uint64_t bytes = 0;
        // A long attribute must announce a 4-byte count; any other length byte counts as damage.
        if (length != 4) return Read::kInvalid;
        if (!in_.Number(4, bytes) || !in_.Skip(bytes)) return Read::kCut;
        if (type == kTable && attribute == 2) definitions_.back().view = true;
        continue;
      }
      const Read r = NoteAttribute(type, attribute, length);
      if (r != Read::kWhole) return r;
    }
  }

  // Table attribute 1 gives the name. Column attributes 8 and 29 of at most 8 bytes are read as
  // numbers and mark the last table as having blobs when 8 equals kBlobColumnType or 29 is
  // nonzero. Everything else is skipped by its length.
  Read NoteAttribute(unsigned char type, unsigned char attribute, unsigned char length) {
    if (type == kTable && attribute == 1) {
      return in_.Text(length, definitions_.back().name) ? Read::kWhole : Read::kCut;
    }
    const bool columnKind = type == kColumn && (attribute == 8 || attribute == 29);
    // A column read before any table is only skipped, because there would be no definition to
    // mark.
    if (!columnKind || length > 8 || definitions_.empty()) {
      return in_.Skip(length) ? Read::kWhole : Read::kCut;
    }
    std::uint64_t value = 0;
    if (!in_.Number(length, value)) return Read::kCut;
    if ((attribute == 8 && value == kBlobColumnType) || (attribute == 29 && value != 0))
      definitions_.back().hasBlobs = true;
    return Read::kWhole;
  }

  // A 4-byte number attribute `expected`: attribute byte, 4, the number.
  Read Int32Attribute(unsigned char expected, std::uint64_t& value) {
    unsigned char attribute = 0;
    unsigned char length = 0;
    if (!in_.Byte(attribute) || !in_.Byte(length)) return Read::kCut;
    if (attribute != expected || length != 4) return Read::kInvalid;
    return in_.Number(4, value) ? Read::kWhole : Read::kCut;
  }

  // Reads attribute 1 with the row length, then an optional attribute 17 whose length replaces it,
  // then requires attribute 2 followed by the row. For example, a 200-byte row in a compressed
  // backup is stepped through its run-length coding until exactly 200 bytes are produced.
  Read ReadRow() {
    std::uint64_t length = 0;
    Read r = Int32Attribute(1, length);
    if (r != Read::kWhole) return r;
    unsigned char attribute = 0;
    if (!in_.Byte(attribute)) return Read::kCut;
    if (attribute == 17) {  // the length of the portable form, which is what follows
      unsigned char width = 0;
      if (!in_.Byte(width)) return Read::kCut;
      if (width != 4) return Read::kInvalid;
      if (!in_.Number(4, length)) return Read::kCut;
      if (!in_.Byte(attribute)) return Read::kCut;
    } else if (portable_) {
      return Read::kInvalid;
    }
    if (attribute != 2 || length == 0 || length > kLongestRow) return Read::kInvalid;
    r = compressed_ ? SkipRunLengthCoded(length) : (in_.Skip(length) ? Read::kWhole : Read::kCut);
    // The row stays pending; AfterRecord or the next record's type decides when it is counted.
    if (r == Read::kWhole) rowPending_ = true;
    return r;
  }

  // Run-length coded bytes that expand to exactly `length` bytes: a control
  // byte 1..127 copies that many bytes, -1..-127 repeats the next byte.
  Read SkipRunLengthCoded(std::uint64_t length) {
    std::uint64_t produced = 0;
    while (produced < length) {
      unsigned char control = 0;
      if (!in_.Byte(control)) return Read::kCut;
      // These two control bytes would produce nothing, so they count as damage.
      if (control == 0 || control == 0x80) return Read::kInvalid;
      const bool literal = control < 0x80;
      // For example, control 0x05 copies the next 5 bytes, and control 0xFB gives 256 - 251 = 5
      // copies of the single next byte.
      const std::uint64_t count = literal ? control : 256u - control;
      // A run that overshoots the expected length means the coding and the row length disagree.
      if (produced + count > length) return Read::kInvalid;
      if (!in_.Skip(literal ? count : 1)) return Read::kCut;
      produced += count;
    }
    return Read::kWhole;
  }

  // Reads attributes 3 to 6, each a 4-byte number, and keeps attribute 5 as the segment count,
  // until attribute 7 appears. It then skips that many segments, each a 2-byte length followed by
  // its bytes.
  Read ReadBlob() {
    std::uint64_t segments = 0;
    while (true) {
      unsigned char attribute = 0;
      unsigned char length = 0;
      if (!in_.Byte(attribute)) return Read::kCut;
      if (attribute == 7) break;  // the segments follow
      if (attribute < 3 || attribute > 6) return Read::kInvalid;
      if (!in_.Byte(length)) return Read::kCut;
      if (length != 4) return Read::kInvalid;
      std::uint64_t value = 0;
      if (!in_.Number(4, value)) return Read::kCut;
      if (attribute == 5) segments = value;
    }
    for (std::uint64_t i = 0; i < segments; ++i) {
      std::uint64_t bytes = 0;
      if (!in_.Number(2, bytes) || !in_.Skip(bytes)) return Read::kCut;
    }
    return Read::kWhole;
  }

  Cursor in_;
  BackupPrefix result_;
  Phase phase_ = Phase::kDefinitions;
  bool compressed_ = false;
  bool portable_ = false;
  bool inTableDefinition_ = false;
  bool inSection_ = false;
  // True from a whole row until a later record shows that none of its blobs follow.
  bool rowPending_ = false;
  bool currentHasBlobs_ = true;
  bool currentIsView_ = false;
  std::string sectionName_;
  // Every table record in backup order, views included; ListTables leaves the views out.
  std::vector<TableDefinition> definitions_;
};

}  // namespace

// The read function must stay valid for the whole call.
BackupPrefix ScanBackupPrefix(const BackupReadFunction& read, std::uint64_t length) {
  return BackupScanner(read, length).Run();
}

// A prefix with a section open gives two bytes, a section end and then the end record; otherwise
// only the end record.
std::string BackupClosingRecords(const BackupPrefix& prefix) {
  std::string closing;
  if (prefix.sectionOpen) closing.push_back(static_cast<char>(kBackupRecordSectionEnd));
  closing.push_back(static_cast<char>(kBackupRecordEnd));
  return closing;
}

}  // namespace keelmend
