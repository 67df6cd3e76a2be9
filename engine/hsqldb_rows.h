// Rows of cached tables in an HSQLDB 1.8 data file (database/data, and the
// same bytes zipped in database/backup).
//
// The file starts with a 32-byte header (at 4 the bytes of deleted rows, at
// 12 the end of the used part, both 8-byte big-endian). Rows follow from
// byte 32, each at a multiple of 8 and padded with zero bytes to one:
//   a 4-byte big-endian size (the padded size of the whole row),
//   per index of its table an AVL node of four 4-byte ints (balance; left
//     child, right child, parent as row positions, 0 for none),
//   per column a byte 0 (NULL) or 1 followed by the value (see HsqlType).
// Positions count in units of hsqldb.cache_file_scale bytes.
//
// The decoder is strict: a row counts only when every field decodes inside
// the row's size, the padding after the last field is zero and fills the row
// up exactly, and every value is one HSQLDB could have written into that
// column (sizes within the declared length, booleans 0 or 1, dates at a
// local midnight, ...). Nothing is guessed: a row that fails a check is not
// returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/hsqldb_script.h"

namespace keelmend {

inline constexpr std::uint64_t kHsqlDataHeaderSize = 32;

struct HsqlDataHeader {
  std::uint64_t deletedBytes = 0;  // bytes of rows deleted since the file was last compacted
  std::uint64_t usedEnd = 0;       // where the used part of the file ends
};

// Reads the header from the first 32 bytes; false when there are fewer.
bool ReadHsqlDataHeader(const unsigned char* bytes, std::size_t size, HsqlDataHeader& header);

struct HsqlNode {
  std::int32_t balance = 0;
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t parent = 0;
};

struct HsqlRow {
  std::uint32_t size = 0;             // bytes the row takes, padding included
  std::vector<HsqlNode> nodes;        // one per index
  std::vector<std::string> literals;  // per column, as SQL for the script ("NULL" for none)
  std::string key;                    // the primary key's literals joined, empty when none
};

// The size field of the row at `bytes` (4 bytes needed), or 0.
std::uint32_t HsqlRowSize(const unsigned char* bytes, std::size_t available);

// Decodes the row at the start of `bytes` (`available` bytes readable from
// there) as a row of `table` with `indexCount` indexes, rows padded to
// multiples of `padding`. Dates and times are shown in this machine's time
// zone, as the database engine that wrote them would. True only when
// everything checks.
bool DecodeHsqlRow(const unsigned char* bytes, std::size_t available, const HsqlTable& table,
                   std::size_t indexCount, std::size_t padding, HsqlRow& row);

// Java's modified UTF-8 as HSQLDB writes strings (U+0000 as two bytes,
// each UTF-16 code unit on its own) into `out`; false for any other bytes.
bool DecodeModifiedUtf8(const unsigned char* p, std::size_t n, std::u16string& out);

// A date or time value (milliseconds since 1970) as its SQL literal in this
// machine's time zone; false unless it is a local midnight (a date) or a
// whole second of 1 January 1970 (a time).
bool DateLiteral(std::int64_t millis, std::string& out);
bool TimeLiteral(std::int64_t millis, std::string& out);

}  // namespace keelmend
