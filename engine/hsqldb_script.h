// The text form of an embedded HSQLDB 1.8 database: database/script.
//
// The script holds one SQL statement per line (line breaks inside strings
// are written as \u000a): the schema (CREATE ... TABLE with the columns, their
// types and constraints, CREATE INDEX, ALTER TABLE ... ADD CONSTRAINT), the
// index roots of every cached table that holds rows
// (SET TABLE "T" INDEX'<root of each index> <next identity value>'), users
// and grants, and INSERT INTO lines for the rows of memory tables. The rows
// of cached tables live in database/data (see engine/hsqldb_rows.h).
//
// Parsing here reads what the row decoder needs: each table's columns with
// their types and sizes, NOT NULL, the primary key, how many indexes the
// table has and, when the script gives them, the index roots. Writing here
// makes SQL literals the way HSQLDB's own script writer does (ASCII only,
// every other character as \uXXXX).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelmend {

// How a column's values are stored in the data file.
enum class HsqlType {
  kTinyInt,    // 2-byte integer in -128..127
  kSmallInt,   // 2-byte integer
  kInteger,    // 4-byte integer
  kBigInt,     // 8-byte integer
  kDecimal,    // NUMERIC, DECIMAL: byte array of the unscaled value, then the scale
  kDouble,     // REAL, FLOAT, DOUBLE: 8-byte IEEE double
  kBoolean,    // one byte, 0 or 1
  kString,     // CHAR, VARCHAR, VARCHAR_IGNORECASE, LONGVARCHAR: byte length, modified UTF-8
  kDate,       // milliseconds since 1970 (a local midnight)
  kTime,       // milliseconds since 1970 (on 1 January 1970, local time)
  kTimestamp,  // milliseconds since 1970, then nanoseconds
  kBinary,     // BINARY, VARBINARY, LONGVARBINARY: byte length, bytes
  kOther,      // OTHER (written OBJECT): byte length, a serialised Java object
};

struct HsqlColumn {
  std::string name;      // as the script writes it, e.g. "ID" with its quotes
  std::string typeName;  // e.g. VARCHAR
  HsqlType type = HsqlType::kInteger;
  std::int64_t length = -1;  // declared size (characters or bytes), -1 when none
  int scale = -1;            // declared scale of NUMERIC/DECIMAL, -1 when none
  bool notNull = false;
};

struct HsqlForeignKey {
  std::vector<std::size_t> columns;        // positions in the referencing table
  std::string parent;                      // the referenced table's name as written
  std::vector<std::string> parentColumns;  // the referenced columns' names as written
};

struct HsqlTable {
  std::string name;  // as the script writes it, e.g. "T" with its quotes
  bool cached = false;
  std::vector<HsqlColumn> columns;
  std::vector<std::size_t> primaryKey;  // column positions
  std::vector<HsqlForeignKey> foreignKeys;
  int indexCount = 1;               // counted from the statements
  std::vector<std::int64_t> roots;  // from SET TABLE ... INDEX, when given
  bool rootsKnown = false;
  bool decodable = true;  // false: a column type the decoder does not know
};

struct HsqlScript {
  std::vector<std::string> lines;  // every complete statement, in order
  std::vector<HsqlTable> tables;   // in the order they are created
  std::size_t firstInsert = 0;     // index of the first INSERT line (lines.size() when none)
};

// Parses the script text. `complete` false: the text is the first part of a
// cut script: the last line counts only when it ends with a line break, and
// a line that is not plain printable ASCII ends the text (damage).
HsqlScript ParseHsqlScript(std::string_view text, bool complete);

// The table of that name (as written in the script), or null.
const HsqlTable* FindTable(const HsqlScript& script, std::string_view name);

// The display form (UTF-8) of a name as written in a script: quotes removed,
// doubled quotes and \uXXXX escapes undone ("A""B" -> A"B, "\u00e4" -> ä).
std::string UnquotedName(std::string_view name);

// A string value as an SQL literal for the script: quoted, quotes doubled,
// characters outside printable ASCII (and a backslash before "u") as \uXXXX
// of their UTF-16 code units.
std::string ScriptStringLiteral(std::u16string_view value);

// A name (UTF-8) as a quoted identifier for the script, written like a
// string literal but in double quotes ("Kunde ""A""", "\u00e4"); empty when
// the name is empty or not UTF-8.
std::string ScriptIdentifier(std::string_view name);

}  // namespace keelmend
