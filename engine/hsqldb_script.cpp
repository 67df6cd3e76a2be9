#include "engine/hsqldb_script.h"

#include <cctype>
#include <cstdio>

namespace keelmend {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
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
  SkipBlanks(s, pos);
  const std::size_t start = pos;
  if (pos < s.size() && s[pos] == '"') {
    ++pos;
    while (pos < s.size()) {
      if (s[pos] == '"') {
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
  for (std::size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = s.find(c, i + 1);
      if (end == std::string_view::npos) return false;
      i = end;  // a doubled quote simply starts the next quoted run
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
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
  if (column.type == HsqlType::kDecimal)
    column.scale = numbers[1] < 0 ? 0 : static_cast<int>(numbers[1]);
}

// Positions of the named columns in a "(a,b)" list at `pos`.
std::vector<std::size_t> ColumnList(std::string_view s, std::size_t pos, const HsqlTable& table) {
  std::vector<std::size_t> out;
  std::vector<std::string> names;
  if (pos >= s.size() || !SplitElements(s, pos, names)) return out;
  for (const std::string& raw : names) {
    std::size_t p = 0;
    const std::string name = ReadName(raw, p);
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
    pos += 11;
    ReadName(element, pos);
    SkipBlanks(element, pos);
  }
  const std::string_view rest = element.substr(pos);
  if (StartsWith(rest, "PRIMARY KEY")) {
    table.primaryKey = ColumnList(element, element.find('(', pos), table);
    for (std::size_t i : table.primaryKey) table.columns[i].notNull = true;
  } else if (StartsWith(rest, "UNIQUE")) {
    ++table.indexCount;  // each has an index of its own in the table
  } else if (StartsWith(rest, "FOREIGN KEY")) {
    ++table.indexCount;
    HsqlForeignKey key;
    key.columns = ColumnList(element, element.find('(', pos), table);
    const std::size_t references = element.find(" REFERENCES ", pos);
    if (references == std::string_view::npos) return;
    std::size_t at = references + 12;
    key.parent = ReadName(element, at);
    std::vector<std::string> names;
    if (at < element.size() && element[at] == '(' && SplitElements(element, at, names)) {
      for (const std::string& raw : names) {
        std::size_t p = 0;
        key.parentColumns.push_back(ReadName(raw, p));
      }
    }
    if (!key.columns.empty() && key.columns.size() == key.parentColumns.size())
      table.foreignKeys.push_back(std::move(key));
  }
}

bool IsConstraint(std::string_view element) {
  std::size_t pos = 0;
  SkipBlanks(element, pos);
  const std::string_view e = element.substr(pos);
  return StartsWith(e, "CONSTRAINT ") || StartsWith(e, "PRIMARY KEY") || StartsWith(e, "UNIQUE") ||
         StartsWith(e, "FOREIGN KEY") || StartsWith(e, "CHECK");
}

void ReadColumn(std::string_view element, HsqlTable& table) {
  HsqlColumn column;
  std::size_t pos = 0;
  column.name = ReadName(element, pos);
  SkipBlanks(element, pos);
  const std::size_t wordStart = pos;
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
  if (!known || column.name.empty()) table.decodable = false;
  ReadSize(element, pos, column);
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
  if (table.name.empty() || pos >= line.size() || line[pos] != '(' ||
      !SplitElements(line, pos, elements))
    return;
  for (const std::string& element : elements) {
    if (!IsConstraint(element)) ReadColumn(element, table);
  }
  for (const std::string& element : elements) {
    if (IsConstraint(element)) ReadConstraint(element, table);
  }
  if (table.columns.empty()) table.decodable = false;
  script.tables.push_back(std::move(table));
}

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
      if (!complete) break;  // the cut went through this line
      end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (!complete && !IsPlainAscii(line)) break;
    if (line.empty()) continue;
    script.lines.emplace_back(line);
  }
  script.firstInsert = script.lines.size();
  for (std::size_t i = 0; i < script.lines.size(); ++i) {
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
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string out;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    out += name[i];
    if (name[i] == '"' && i + 2 < name.size() && name[i + 1] == '"') ++i;
  }
  return out;
}

std::string ScriptStringLiteral(std::u16string_view value) {
  std::string out = "'";
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    // A backslash is escaped only where the reader would take it for the
    // start of an escape.
    const bool escapeLike = c == u'\\' && i + 1 < value.size() && value[i + 1] == u'u';
    if (c == u'\'') {
      out += "''";
    } else if (c >= 0x20 && c < 0x7f && !escapeLike) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    }
  }
  out += '\'';
  return out;
}

}  // namespace keelmend
