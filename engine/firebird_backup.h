// Reading the front part of a Firebird backup (the gbak format that an
// embedded Firebird database is stored in, database/firebird.fbk) and
// finding where it can be closed.
//
// A backup is a sequence of records: a one-byte record type followed by
// attributes (an attribute byte, a length byte and that many bytes) up to an
// end-of-record byte 0. Some attributes carry a long value instead (a
// definition in BLR, a description text): the length byte says 4 and a
// 4-byte little-endian byte count follows, then the bytes. Which attributes
// do that depends on the record type. The row records are different: the
// row's length, optionally the length of its portable (XDR) form, then the
// row itself, run-length coded when the header says so; the row's blobs
// follow it as records of their own.
//
// The order is: the header, the database, the column types, the tables with
// their columns, generators and procedures; then for every table its row
// section (a section header with the table's name, its indexes, its rows and
// a section end); then triggers, privileges, security classes, keys and
// other constraints; then the end record.
//
// A cut or damaged backup is read up to the first record that is incomplete
// or does not read as that record type may be written. When every
// definition before the row sections is whole, the backup can be closed at
// the last point where every row read so far is whole: the bytes up to that
// point, a section end when a row section is open there, and the end record.
// What came after the row sections (keys, constraints, triggers,
// privileges) is left out. Only the format written by Firebird 3 (version
// 10) is read; anything else is not closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace keelmend {

// Reads up to `size` bytes at `offset`; returns the count read (0 at the
// end) or -1 on a read error.
using BackupReadFunction =
    std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t size)>;

// One table whose row section was reached.
struct BackupTableRows {
  std::string name;
  std::uint64_t rows = 0;  // whole rows before the closing point
  bool allRows = false;    // its section end lies before the closing point
};

struct BackupPrefix {
  bool readable = false;  // a Firebird 3 backup header was read
  std::uint32_t formatVersion = 0;
  bool complete = false;                 // the end record was read: nothing is missing
  bool closable = false;                 // every definition is whole and a closing point exists
  std::uint64_t keepBytes = 0;           // bytes kept before the closing records
  bool sectionOpen = false;              // a row section is open at keepBytes
  bool laterDefinitionsLost = false;     // keys, constraints etc. after the rows are left out
  std::vector<std::string> tables;       // every table defined, in backup order (no views)
  std::vector<BackupTableRows> reached;  // tables whose row section begins before keepBytes
  std::string stop;                      // why reading stopped ("" when complete)
};

// Reads the backup through `read` (at most `length` bytes) and finds its
// closing point. Never reads beyond `length`; never throws.
BackupPrefix ScanBackupPrefix(const BackupReadFunction& read, std::uint64_t length);

// The bytes that follow the kept part: a section end when a row section is
// open, then the end record.
std::string BackupClosingRecords(const BackupPrefix& prefix);

// The record types this reader needs by name.
inline constexpr unsigned char kBackupRecordSectionEnd = 9;
inline constexpr unsigned char kBackupRecordEnd = 10;

}  // namespace keelmend
