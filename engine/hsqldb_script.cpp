#include "engine/hsqldb_script.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace keelmend {
namespace {

// `value` between two `quote` characters, the way HSQLDB's script writer
// quotes: the quote doubled, characters outside printable ASCII (and a
// backslash before "u") as \uXXXX of their UTF-16 code units.
std::string Quoted(std::u16string_view value, char16_t quote) {
  std::string out(1, static_cast<char>(quote));
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    // A backslash is escaped only where the reader would take it for the
    // start of an escape.
    const bool escapeLike = c == u'\\' && i + 1 < value.size() && value[i + 1] == u'u';
    // The quote test comes first, so a quote is doubled rather than copied or escaped: O'Brien
    // becomes 'O''Brien'.
    if (c == quote) {
      out += std::string(2, static_cast<char>(quote));
    } else if (c >= 0x20 && c < 0x7f && !escapeLike) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    }
  }
  out += static_cast<char>(quote);
  return out;
}

// Four hex digits.
bool HexUnit(std::string_view digits, unsigned& code) {
  code = 0;
  for (char d : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(d))) return false;
    // Digits are added up before the length is checked, so `code` holds a value even when the call
    // then returns false.
    code = code * 16 +
           static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(d))
                                     ? d - '0'
                                     : std::tolower(static_cast<unsigned char>(d)) - 'a' + 10);
  }
  // Only exactly four hex digits succeed: "00e4" gives 0xe4, while "e4" or "000e4" return false.
  return digits.size() == 4;
}

// UTF-16 code units as UTF-8 (a lone surrogate as its own three bytes).
std::string Utf8Of(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    // A high surrogate followed by a low one is joined into one code point: 0xd83d, 0xde00 gives
    // 0x10000 + 0xf400 + 0x200 = 0x1f600. A lone surrogate falls through to the three-byte branch.
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
        units[i + 1] < 0xe000)
      c = 0x10000 + ((c - 0xd800) << 10) + (units[++i] - 0xdc00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// UTF-8 as UTF-16 code units; false when `text` is not UTF-8.
bool Utf16Of(std::string_view text, std::u16string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte sets the sequence length; a continuation byte (10xxxxxx) or a byte of 0xf8 or
    // more in lead position gives 0 and fails.
    const std::size_t n = b < 0x80             ? 1
                          : (b & 0xe0) == 0xc0 ? 2
                          : (b & 0xf0) == 0xe0 ? 3
                          : (b & 0xf8) == 0xf0 ? 4
                                               : 0;
    if (n == 0 || i + n > text.size()) return false;
    // Keeps the payload bits of the lead byte: 0x7f >> 2 = 0x1f for two bytes, 0x0f for three,
    // 0x07 for four.
    std::uint32_t c = n == 1 ? b : b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xc0) != 0x80) return false;
      c = (c << 6) | (t & 0x3f);
    }
    // The smallest code point each length may carry, so overlong forms are refused: 0xc0 0x80
    // decodes to 0, which is below 0x80. `out` is appended to, so on failure it keeps the units
    // already decoded.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) return false;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clamps to the size of `s`, so a shorter `s` compares unequal instead of throwing.
  return s.substr(0, prefix.size()) == prefix;
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

void SkipBlanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
}

// A name as written at `pos` ("quoted" or plain), advancing past it.
std::string ReadName(std::string_view s, std::size_t& pos) {
  // The result keeps its quotes and doubled quotes, as HsqlTable and HsqlColumn store names. A
  // plain name is a run of letters, digits, _ and $, and comes back empty when none is at `pos`.
  SkipBlanks(s, pos);
  const std::size_t start = pos;
  if (pos < s.size() && s[pos] == '"') {
    ++pos;
    while (pos < s.size()) {
      if (s[pos] == '"') {
        // A doubled quote inside a quoted name belongs to the name and does not end it.
        if (pos + 1 < s.size() && s[pos + 1] == '"') {
          pos += 2;
          continue;
        }
        ++pos;
        return std::string(s.substr(start, pos - start));
      }
      ++pos;
    }
    return {};  // unterminated
  }
  while (pos < s.size() && IsNameChar(s[pos])) ++pos;
  return std::string(s.substr(start, pos - start));
}

// The text between the parenthesis at `open` and its partner, split at the
// commas of the outer level; strings and quoted names are kept whole.
// Returns false when the parentheses do not close.
bool SplitElements(std::string_view s, std::size_t open, std::vector<std::string>& out,
                   std::size_t* close = nullptr) {
  int depth = 0;
  std::size_t start = open + 1;
  // The scan starts on the opening parenthesis itself, so depth is 1 inside it and only commas
  // there split. For example, "(a INT,b DECIMAL(10,2))" gives "a INT" and "b DECIMAL(10,2)".
  for (std::size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      // A quoted run is skipped up to the next equal quote; an unmatched quote makes the whole
      // split fail.
      const std::size_t end = s.find(c, i + 1);
      if (end == std::string_view::npos) return false;
      i = end;  // a doubled quote simply starts the next quoted run
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // The partner is the parenthesis that brings depth back to zero; everything after the last
      // outer comma is the final element.
      if (--depth == 0) {
        out.emplace_back(s.substr(start, i - start));
        if (close) *close = i;
        return true;
      }
    } else if (c == ',' && depth == 1) {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return false;
}

// The text with every string literal removed, so that keywords inside a
// DEFAULT value are not taken for constraints.
std::string WithoutStrings(std::string_view s) {
  std::string out;
  bool inString = false;
  for (char c : s) {
    // Each single quote toggles the state, so a doubled quote inside a literal toggles twice and
    // the whole literal, 'a''b' included, is dropped.
    if (c == '\'') {
      inString = !inString;
      continue;
    }
    if (!inString) out += c;
  }
  return out;
}

struct TypeInfo {
  const char* word;
  HsqlType type;
};

// Whole type words as the script writes them; ReadColumn needs an exact match, so INT and INTEGER
// are separate entries.
constexpr TypeInfo kTypes[] = {
    {"TINYINT", HsqlType::kTinyInt},    {"SMALLINT", HsqlType::kSmallInt},
    {"INTEGER", HsqlType::kInteger},    {"INT", HsqlType::kInteger},
    {"BIGINT", HsqlType::kBigInt},      {"NUMERIC", HsqlType::kDecimal},
    {"DECIMAL", HsqlType::kDecimal},    {"REAL", HsqlType::kDouble},
    {"FLOAT", HsqlType::kDouble},       {"DOUBLE", HsqlType::kDouble},
    {"BOOLEAN", HsqlType::kBoolean},    {"BIT", HsqlType::kBoolean},
    {"CHAR", HsqlType::kString},        {"CHARACTER", HsqlType::kString},
    {"VARCHAR", HsqlType::kString},     {"VARCHAR_IGNORECASE", HsqlType::kString},
    {"LONGVARCHAR", HsqlType::kString}, {"DATE", HsqlType::kDate},
    {"TIME", HsqlType::kTime},          {"TIMESTAMP", HsqlType::kTimestamp},
    {"DATETIME", HsqlType::kTimestamp}, {"BINARY", HsqlType::kBinary},
    {"VARBINARY", HsqlType::kBinary},   {"LONGVARBINARY", HsqlType::kBinary},
    {"OTHER", HsqlType::kOther},        {"OBJECT", HsqlType::kOther},
};

// Reads "(n)" or "(n,s)" at `pos` when present.
void ReadSize(std::string_view s, std::size_t& pos, HsqlColumn& column) {
  SkipBlanks(s, pos);
  if (pos >= s.size() || s[pos] != '(') return;
  // -1 marks a slot with no digits, so "()" leaves the length at -1.
  std::int64_t numbers[2] = {-1, -1};
  int which = 0;
  for (++pos; pos < s.size() && s[pos] != ')'; ++pos) {
    const char c = s[pos];
    if (c == ',') {
      which = 1;
    } else if (c >= '0' && c <= '9' && numbers[which] < (std::int64_t{1} << 40)) {
      numbers[which] = (numbers[which] < 0 ? 0 : numbers[which] * 10) + (c - '0');
    }
  }
  if (pos < s.size()) ++pos;
  column.length = numbers[0];
  // A DECIMAL with "(10)" gets scale 0; one without parentheses keeps -1, because the function
  // returned earlier.
  if (column.type == HsqlType::kDecimal)
    column.scale = numbers[1] < 0 ? 0 : static_cast<int>(numbers[1]);
}

// Positions of the named columns in a "(a,b)" list at `pos`.
std::vector<std::size_t> ColumnList(std::string_view s, std::size_t pos, const HsqlTable& table) {
  std::vector<std::size_t> out;
  std::vector<std::string> names;
  // When no '(' was found, `pos` is npos and the size test returns an empty list.
  if (pos >= s.size() || !SplitElements(s, pos, names)) return out;
  for (const std::string& raw : names) {
    std::size_t p = 0;
    const std::string name = ReadName(raw, p);
    // Names are matched as written, quotes included; an unknown name adds nothing, so the list can
    // be shorter than the names.
    for (std::size_t i = 0; i < table.columns.size(); ++i)
      if (table.columns[i].name == name) out.push_back(i);
  }
  return out;
}

// A table constraint (with or without "CONSTRAINT name" before it).
void ReadConstraint(std::string_view element, HsqlTable& table) {
  std::size_t pos = 0;
  SkipBlanks(element, pos);
  if (StartsWith(element.substr(pos), "CONSTRAINT ")) {
    // Eleven is the length of "CONSTRAINT "; the constraint's own name is read and dropped.
    pos += 11;
    ReadName(element, pos);
    SkipBlanks(element, pos);
  }
  const std::string_view rest = element.substr(pos);
  if (StartsWith(rest, "PRIMARY KEY")) {
    // A table-level key replaces any earlier one, and its columns become NOT NULL.
    table.primaryKey = ColumnList(element, element.find('(', pos), table);
    for (std::size_t i : table.primaryKey) table.columns[i].notNull = true;
  } else if (StartsWith(rest, "UNIQUE")) {
    ++table.indexCount;  // each has an index of its own in the table
  } else if (StartsWith(rest, "FOREIGN KEY")) {
    // The index is counted even when the REFERENCES clause cannot be read and no key is stored.
    ++table.indexCount;
    HsqlForeignKey key;
    key.columns = ColumnList(element, element.find('(', pos), table);
    const std::size_t references = element.find(" REFERENCES ", pos);
    if (references == std::string_view::npos) return;
    // Twelve is the length of " REFERENCES ".
    std::size_t at = references + 12;
    key.parent = ReadName(element, at);
    std::vector<std::string> names;
    // Referenced columns are read only when the parenthesis follows the parent name directly, with
    // no blank between them.
    if (at < element.size() && element[at] == '(' && SplitElements(element, at, names)) {
      for (const std::string& raw : names) {
        std::size_t p = 0;
        key.parentColumns.push_back(ReadName(raw, p));
      }
    }
    // A key is kept only when it names at least one column and as many columns on each side.
    if (!key.columns.empty() && key.columns.size() == key.parentColumns.size())
      table.foreignKeys.push_back(std::move(key));
  }
}

bool IsConstraint(std::string_view element) {
  std::size_t pos = 0;
  SkipBlanks(element, pos);
  const std::string_view e = element.substr(pos);
  // CHECK counts as a constraint here, so such an element is not read as a column; ReadConstraint
  // has no branch for it.
  return StartsWith(e, "CONSTRAINT ") || StartsWith(e, "PRIMARY KEY") || StartsWith(e, "UNIQUE") ||
         StartsWith(e, "FOREIGN KEY") || StartsWith(e, "CHECK");
}

void ReadColumn(std::string_view element, HsqlTable& table) {
  HsqlColumn column;
  std::size_t pos = 0;
  column.name = ReadName(element, pos);
  SkipBlanks(element, pos);
  const std::size_t wordStart = pos;
  // The type word is the run of upper-case letters and underscores after the name, so
  // "VARCHAR(20)" yields VARCHAR and leaves "(20)" for ReadSize.
  while (pos < element.size() &&
         (std::isupper(static_cast<unsigned char>(element[pos])) || element[pos] == '_'))
    ++pos;
  column.typeName = std::string(element.substr(wordStart, pos - wordStart));
  bool known = false;
  for (const TypeInfo& t : kTypes) {
    if (column.typeName == t.word) {
      column.type = t.type;
      known = true;
    }
  }
  // An unknown type or an empty name still adds the column, so later columns keep their positions,
  // but the table is marked undecodable.
  if (!known || column.name.empty()) table.decodable = false;
  ReadSize(element, pos, column);
  // String literals are removed so that a DEFAULT text such as 'NOT NULL' does not set the flag.
  const std::string rest = WithoutStrings(element.substr(pos));
  column.notNull = rest.find("NOT NULL") != std::string::npos;
  table.columns.push_back(column);
  if (rest.find("PRIMARY KEY") != std::string::npos) {
    table.primaryKey = {table.columns.size() - 1};
    table.columns.back().notNull = true;
  }
}

void ReadCreateTable(std::string_view line, std::size_t pos, bool cached, HsqlScript& script) {
  HsqlTable table;
  table.cached = cached;
  table.name = ReadName(line, pos);
  SkipBlanks(line, pos);
  std::vector<std::string> elements;
  // Nothing is added unless a name and a closed, parenthesised element list follow.
  if (table.name.empty() || pos >= line.size() || line[pos] != '(' ||
      !SplitElements(line, pos, elements))
    return;
  // All columns are read before any constraint, because ColumnList maps names only onto columns
  // already read.
  for (const std::string& element : elements) {
    if (!IsConstraint(element)) ReadColumn(element, table);
  }
  for (const std::string& element : elements) {
    if (IsConstraint(element)) ReadConstraint(element, table);
  }
  // A table without columns is still added, so later lines can find it by name.
  if (table.columns.empty()) table.decodable = false;
  script.tables.push_back(std::move(table));
}

// Returns the first table with that exact name; the pointer is valid only until another table is
// pushed.
HsqlTable* FindMutable(HsqlScript& script, std::string_view name) {
  for (HsqlTable& t : script.tables)
    if (t.name == name) return &t;
  return nullptr;
}

// SET TABLE <name> INDEX'<roots> <identity>'
void ReadIndexRoots(std::string_view line, HsqlScript& script) {
  std::size_t pos = 10;  // after "SET TABLE "
  const std::string name = ReadName(line, pos);
  SkipBlanks(line, pos);
  if (!StartsWith(line.substr(pos), "INDEX'")) return;
  pos += 6;
  const std::size_t end = line.find('\'', pos);
  HsqlTable* table = FindMutable(script, name);
  if (table == nullptr || end == std::string_view::npos) return;
  std::vector<std::int64_t> numbers;
  std::int64_t value = 0;
  bool inNumber = false;
  bool negative = false;
  // The loop runs through the closing quote so that it ends the last number. For example, INDEX'12
  // -1 5' collects 12, -1 and 5; 5 is dropped as the identity value, leaving roots {12, -1}.
  for (std::size_t i = pos; i <= end; ++i) {
    const char c = line[i];
    if (c >= '0' && c <= '9' && value < (std::int64_t{1} << 40)) {
      value = value * 10 + (c - '0');
      inNumber = true;
    } else if (c == '-' && !inNumber) {
      negative = true;
    } else if (inNumber || negative) {
      numbers.push_back(negative ? -value : value);
      value = 0;
      inNumber = negative = false;
    }
  }
  // With fewer than two numbers no root is present, and the roots stay unknown.
  if (numbers.size() < 2) return;
  numbers.pop_back();  // the identity value
  table->roots = numbers;
  table->rootsKnown = true;
}

void ReadStatement(std::string_view line, HsqlScript& script) {
  if (StartsWith(line, "CREATE CACHED TABLE ")) {
    ReadCreateTable(line, 20, true, script);
  } else if (StartsWith(line, "CREATE MEMORY TABLE ")) {
    ReadCreateTable(line, 20, false, script);
  } else if (StartsWith(line, "CREATE TABLE ")) {
    ReadCreateTable(line, 13, false, script);
  } else if (StartsWith(line, "CREATE INDEX ") || StartsWith(line, "CREATE UNIQUE INDEX ")) {
    // For CREATE INDEX this lands on the index name after the second blank; for CREATE UNIQUE
    // INDEX, 20 is the length of "CREATE UNIQUE INDEX ". The index name is skipped, and the table
    // after ON gains one index.
    std::size_t pos = line.find(' ', 7) + 1;
    if (StartsWith(line, "CREATE UNIQUE")) pos = 20;
    ReadName(line, pos);
    SkipBlanks(line, pos);
    if (!StartsWith(line.substr(pos), "ON ")) return;
    pos += 3;
    if (HsqlTable* t = FindMutable(script, ReadName(line, pos))) ++t->indexCount;
  } else if (StartsWith(line, "ALTER TABLE ")) {
    std::size_t pos = 12;
    HsqlTable* t = FindMutable(script, ReadName(line, pos));
    SkipBlanks(line, pos);
    if (t == nullptr || !StartsWith(line.substr(pos), "ADD ")) return;
    // The text after "ADD " is read like a table constraint element.
    ReadConstraint(line.substr(pos + 4), *t);
  } else if (StartsWith(line, "SET TABLE ")) {
    ReadIndexRoots(line, script);
  }
}

bool IsPlainAscii(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
  return true;
}

}  // namespace

HsqlScript ParseHsqlScript(std::string_view text, bool complete) {
  HsqlScript script;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      // For cut text, anything after the last line break is dropped.
      if (!complete) break;  // the cut went through this line
      end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    // For cut text, the first line with a byte outside 0x20..0x7e ends the reading, and no later
    // line is kept.
    if (!complete && !IsPlainAscii(line)) break;
    if (line.empty()) continue;
    script.lines.emplace_back(line);
  }
  // lines.size() stands for "no INSERT line" until one is found.
  script.firstInsert = script.lines.size();
  for (std::size_t i = 0; i < script.lines.size(); ++i) {
    // INSERT lines are not parsed; only the position of the first one is recorded.
    if (StartsWith(script.lines[i], "INSERT INTO ")) {
      if (script.firstInsert == script.lines.size()) script.firstInsert = i;
      continue;
    }
    ReadStatement(script.lines[i], script);
  }
  return script;
}

const HsqlTable* FindTable(const HsqlScript& script, std::string_view name) {
  for (const HsqlTable& t : script.tables)
    if (t.name == name) return &t;
  return nullptr;
}

std::string UnquotedName(std::string_view name) {
  // A name not wrapped in double quotes is returned unchanged.
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::u16string units;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    unsigned code = 0;
    // The bound keeps the four hex digits before the closing quote.
    if (name[i] == '\\' && i + 6 < name.size() && name[i + 1] == 'u' &&
        HexUnit(name.substr(i + 2, 4), code)) {
      units += static_cast<char16_t>(code);
      i += 5;
      continue;
    }
    // Any other byte becomes one code unit of its own value, so a byte above 0x7f is taken as that
    // code point.
    units += static_cast<char16_t>(static_cast<unsigned char>(name[i]));
    // A doubled quote yields one quote: "A""B" gives A"B.
    if (name[i] == '"' && i + 2 < name.size() && name[i + 1] == '"') ++i;
  }
  return Utf8Of(units);
}

std::string ScriptStringLiteral(std::u16string_view value) { return Quoted(value, u'\''); }

std::string ScriptIdentifier(std::string_view name) {
  std::u16string units;
  // The name is turned into UTF-16 first, so the escapes name UTF-16 code units; empty or invalid
  // UTF-8 gives an empty result.
  if (name.empty() || !Utf16Of(name, units)) return "";
  return Quoted(units, u'"');
}

}  // namespace keelmend
