// Tables of an HSQLDB 1.8 data file told from its rows alone, for when
// database/script (the schema) is lost.
//
// Rows of one table share one layout: the number of AVL nodes (one per
// index) and the sequence of field encodings. Rows are grouped by the links
// of their first index tree (a child names its parent back), which joins the
// rows of one table; each group's layout is searched over its rows (up to
// 1,024 of them; every row is then checked against it). Columns at the end
// that are NULL in every row, and a TIMESTAMP whose nanoseconds are zero in
// every row, leave no trace of their own: the fewest such columns that fill
// the rows, and the TIMESTAMP, are taken. Eight bytes that start with the length 4 in every row are
// a BINARY(4) value. When layouts that differ otherwise fit, the one under which every column's
// type can be told is taken. The column types are decided from every value of every row that has
// the layout:
//   1 byte 0/1 BOOLEAN; 2 bytes SMALLINT; 4 bytes INTEGER;
//   8 bytes DATE when every value is a local midnight, TIME when every value
//     is a whole second of 1 January 1970, BIGINT when some value is no
//     finite double or every value is below 2^53 in size, DOUBLE when every
//     value is a normal double with at most 15 significant digits;
//   8 + 4 bytes TIMESTAMP; a byte array and a scale DECIMAL;
//   a 4-byte length and bytes: OTHER when every value is a serialised Java
//     object, VARCHAR when every value is printable modified UTF-8,
//     LONGVARBINARY when some value is not UTF-8 at all.
// Strings and decimals are declared with sizes that hold every value.
// A group whose layout or any column's type cannot be decided this way is
// left out (its rows are counted): no value is ever shown differently from
// what the database held. Only files without deleted rows are read, as
// deleted rows of dropped tables would otherwise come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace keelmend {

// Up to `n` bytes of the data file at `pos`; `got` says how many there are.
using HsqlByteReader =
    std::function<const unsigned char*(std::uint64_t pos, std::size_t n, std::size_t& got)>;

struct HsqlInferredTable {
  std::size_t indexCount = 1;
  std::vector<std::int64_t> roots;       // one per index when every root is in the file, else empty
  std::size_t rows = 0;                  // rows seen with this table's layout
  std::vector<std::string> columnTypes;  // SQL types, in column order
  // The table has exactly these columns: a row fills its size to the last
  // byte (no unseen NULL column can follow) and no TIMESTAMP could stand for
  // a number and four NULL columns. Otherwise it may have more at its end.
  bool columnsExact = false;
};

struct HsqlInferredSchema {
  std::string scriptText;                 // CREATE SCHEMA and one CREATE CACHED TABLE per table
  std::vector<HsqlInferredTable> tables;  // in the order of the statements
  std::size_t undecidedRows = 0;          // rows whose layout or types could not be told
};

// Infers the tables of the data file of `fileSize` bytes that `read` gives.
// Its scriptText names the tables "Recovered table 1", ... and their columns
// "Column 1", .... Rows are read with the row size bound `maxRow`.
HsqlInferredSchema InferHsqlSchema(const HsqlByteReader& read, std::uint64_t fileSize,
                                   std::size_t maxRow);

// Names (UTF-8) for one inferred table; an empty table name, or column names
// that are not one per column, leave the plain names.
struct HsqlInferredNames {
  std::string table;
  std::vector<std::string> columns;
};

// The script text that declares `schema`'s tables under `names` (one per
// table, or fewer: the rest keep their plain names), names quoted the way
// HSQLDB writes them.
std::string InferredSchemaScript(const HsqlInferredSchema& schema,
                                 const std::vector<HsqlInferredNames>& names);

}  // namespace keelmend
