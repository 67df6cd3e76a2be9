/*
 * Collects the table, column and query names that a database package's descriptor and form
 * documents mention, then uses them to name inferred tables. ReadPackageNames reads the top
 * content.xml with one DescriptorElementNames per table setting or query element. It then reads
 * each form's content.xml with a FormNames. Both handlers feed one shared PackageNames through
 * AddTable, which keeps table names distinct and in first-seen order. SQL from queries, form
 * commands and list sources goes through SqlTableNames, which tokenizes the text and reads only a
 * plain FROM clause. NameInferredTables then applies the one-table and one-column rules to what
 * was collected.
 */
#include "engine/hsqldb_table_names.h"

#include <algorithm>
#include <cctype>

#include "engine/database_descriptor.h"
#include "engine/xml_reader.h"

namespace keelmend {
namespace fs = std::filesystem;

namespace {

// This is 8 << 20 bytes (8 MiB), passed to ReadFilePrefix as the most it reads of the descriptor.
constexpr std::size_t kDescriptorLimit = 8u << 20;  // content.xml read at most
constexpr std::size_t kFormLimit = 8u << 20;        // a form's content.xml read at most

// Empty table names are ignored, so a form that shows no table adds nothing. The search is linear
// on the exact name, and a new name is appended with no columns. The set drops duplicate columns:
// AddTable("T"), AddTable("T", "A") and AddTable("T", "A") leave one table T with columns {A}.
void AddTable(PackageNames& names, const std::string& table, const std::string* column = nullptr) {
  if (table.empty()) return;
  auto it = std::find_if(names.tables.begin(), names.tables.end(),
                         [&](const PackageTable& t) { return t.name == table; });
  if (it == names.tables.end()) it = names.tables.insert(names.tables.end(), {table, {}});
  if (column != nullptr && !column->empty()) it->columns.insert(*column);
}

void AddSqlTables(PackageNames& names, std::string_view sql) {
  // Each FROM name becomes a table without columns. SQL that SqlTableNames does not read for
  // certain adds nothing.
  for (const std::string& table : SqlTableNames(sql)) AddTable(names, table);
}

// One table setting or query element of a descriptor.
class DescriptorElementNames : public XmlHandler {
 public:
  // table_ remembers the latest table-representation, so the column elements that follow it are
  // given to that table.
  explicit DescriptorElementNames(PackageNames& names) : names_(names) {}

  void StartElement(std::string_view name, const std::vector<XmlAttribute>& attributes, std::size_t,
                    std::size_t) override {
    const std::string_view local = XmlLocalName(name);
    const std::string* own = FindXmlAttribute(attributes, "name");
    if (local == "table-representation" && own != nullptr) {
      table_ = *own;
      AddTable(names_, table_);
    } else if (local == "column" && own != nullptr && !table_.empty()) {
      AddTable(names_, table_, own);
    } else if (local == "query" && own != nullptr && !inQuery_) {
      inQuery_ = true;  // its own column settings name the query's columns
      // The query's own name goes into queries, while its command's FROM tables go into tables.
      // NameInferredTables later discounts any table whose name is also a query's name.
      names_.queries.insert(*own);
      if (const std::string* command = FindXmlAttribute(attributes, "command"))
        AddSqlTables(names_, *command);
    }
  }

 private:
  PackageNames& names_;
  std::string table_;
  bool inQuery_ = false;
};

// The forms of a form document, innermost last.
class FormNames : public XmlHandler {
 public:
  // forms_ is a stack that mirrors form:form nesting, so each control is given to the innermost
  // open form.
  explicit FormNames(PackageNames& names) : names_(names) {}

  void StartElement(std::string_view name, const std::vector<XmlAttribute>& attributes, std::size_t,
                    std::size_t) override {
    // The match is on the full name "form:form", so a form element written with another prefix is
    // not treated as a form.
    if (name == "form:form") {
      const std::string* command = FindXmlAttribute(attributes, "command");
      const std::string* type = FindXmlAttribute(attributes, "command-type");
      Form form;
      // SQL is read when the type is missing or "command". form.table is set only for type
      // "table". For a query or SQL form it stays empty, and AddTable ignores it.
      if (command != nullptr && (type == nullptr || *type == "command"))
        AddSqlTables(names_, *command);
      if (command != nullptr && type != nullptr && *type == "table") form.table = *command;
      AddTable(names_, form.table);
      forms_.push_back(form);
      return;
    }
    // Every other element with the "form" prefix is treated as a possible control.
    if (XmlPrefix(name) != "form") return;
    const std::string* field = FindXmlAttribute(attributes, "data-field");
    // A data-field names a column of the innermost form's table. It is lost when that form shows
    // no table (empty name) or when the control sits outside every form.
    if (field != nullptr && !forms_.empty()) AddTable(names_, forms_.back().table, field);
    const std::string* source = FindXmlAttribute(attributes, "list-source");
    const std::string* sourceType = FindXmlAttribute(attributes, "list-source-type");
    // List sources name tables on their own, whatever the enclosing form shows. Any other source
    // type, such as a query, is ignored.
    if (source != nullptr && sourceType != nullptr) {
      if (*sourceType == "table") AddTable(names_, *source);
      if (*sourceType == "sql") AddSqlTables(names_, *source);
    }
  }

  void EndElement(std::string_view name, std::size_t, std::size_t) override {
    // Popping on each form close gives later controls to the enclosing form. The empty check keeps
    // a stray end tag from popping an empty stack.
    if (name == "form:form" && !forms_.empty()) forms_.pop_back();
  }

 private:
  struct Form {
    std::string table;  // "" unless the form shows a table
  };
  PackageNames& names_;
  std::vector<Form> forms_;
};

// --- SQL -------------------------------------------------------------------

struct Token {
  enum Kind { kWord, kQuoted, kSymbol } kind = kSymbol;
  std::string text;  // a word in upper case; a quoted name without its quotes
};

// Splits SQL into words, quoted names and symbols; string literals and
// comments are dropped. False when a quote is not closed.
bool Tokens(std::string_view sql, std::vector<Token>& out) {
  std::size_t i = 0;
  while (i < sql.size()) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      // A "--" comment runs to the next newline. When there is none, find returns npos and min
      // clamps it to the end. The newline itself is then skipped as whitespace.
      i = std::min(sql.size(), sql.find('\n', i));
    } else if (c == '\'' || c == '"' || c == '`') {
      std::string text;
      std::size_t j = i + 1;
      for (;; ++j) {
        // An unclosed quote fails the whole text, so SqlTableNames returns no names.
        if (j >= sql.size()) return false;
        if (sql[j] != sql[i]) {
          text += sql[j];
        } else if (j + 1 < sql.size() && sql[j + 1] == sql[i]) {
          text += sql[j++];
        } else {
          break;
        }
      }
      // Single-quoted string literals are dropped. Double-quoted and backtick names are kept with
      // their case unchanged.
      if (c != '\'') out.push_back({Token::kQuoted, text});
      i = j + 1;
    } else if (std::isalnum(c) || c == '_' || c == '$' || c >= 0x80) {
      std::string word;
      while (i < sql.size()) {
        const unsigned char w = static_cast<unsigned char>(sql[i]);
        if (!(std::isalnum(w) || w == '_' || w == '$' || w >= 0x80)) break;
        word += static_cast<char>(w < 0x80 ? std::toupper(w) : w);
        ++i;
      }
      out.push_back({Token::kWord, word});
    } else {
      // Every other character becomes a one-character symbol, including '.', ',', '(' and ')'.
      out.push_back({Token::kSymbol, std::string(1, static_cast<char>(c))});
      ++i;
    }
  }
  return true;
}

bool IsWord(const Token& t, std::string_view word) {
  // Words are stored in upper case, so the word passed in must be upper case to match.
  return t.kind == Token::kWord && t.text == word;
}

bool IsSymbol(const Token& t, char symbol) {
  return t.kind == Token::kSymbol && t.text.size() == 1 && t.text[0] == symbol;
}

// Words that end a FROM clause.
bool EndsFrom(const Token& t) {
  for (const char* w : {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT",
                        "LIMIT", "FOR", "INTO"})
    if (IsWord(t, w)) return true;
  return IsSymbol(t, ')') || IsSymbol(t, ';');
}

}  // namespace

std::vector<std::string> SqlTableNames(std::string_view sql) {
  std::vector<Token> t;
  // Text that fails to tokenize, is empty, or does not begin with SELECT gives no names.
  if (!Tokens(sql, t) || t.empty() || !IsWord(t[0], "SELECT")) return {};
  // The first FROM outside parentheses.
  std::size_t i = 0;
  // Depth tracking skips FROMs inside parentheses. In SELECT (SELECT MAX(X) FROM B) FROM A, the
  // loop stops at the FROM before A. With no FROM at depth 0, i reaches the end and the result is
  // empty.
  for (int depth = 0; i < t.size(); ++i) {
    if (IsSymbol(t[i], '(')) ++depth;
    if (IsSymbol(t[i], ')')) --depth;
    if (depth == 0 && IsWord(t[i], "FROM")) break;
  }
  std::vector<std::string> tables;
  bool expectTable = true;  // after FROM, a comma or JOIN
  for (++i; i < t.size(); ++i) {
    const Token& k = t[i];
    // The braces and OJ of an ODBC outer-join escape, {oj A LEFT OUTER JOIN B ON ...}, are
    // skipped.
    if (IsSymbol(k, '{') || IsSymbol(k, '}') || (expectTable && IsWord(k, "OJ"))) continue;
    if (expectTable) {
      // Any symbol where a table is expected gives up on the whole statement rather than return a
      // partial list.
      if (k.kind == Token::kSymbol) return {};  // a subquery, or something unknown
      std::string name = k.text;
      // Only the last part of a dotted name is kept: S.T gives T, and "PUBLIC"."T" gives T.
      while (i + 2 < t.size() && IsSymbol(t[i + 1], '.') && t[i + 2].kind != Token::kSymbol) {
        name = t[i + 2].text;  // schema.table: the table
        i += 2;
      }
      // Repeated names stay here; AddTable merges them later.
      tables.push_back(name);
      expectTable = false;
      continue;
    }
    // Aliases, AS and join words such as LEFT or OUTER reach this point as plain words and are
    // passed over.
    if (EndsFrom(k)) break;
    if (IsSymbol(k, ',') || IsWord(k, "JOIN")) expectTable = true;
    // The skip starts on the '(' itself, so depth is 1 at once, and it stops on the matching ')'.
    // Any other '(' after a table, such as a function call in a join condition, makes the result
    // empty.
    if (IsSymbol(k, '(') && !tables.empty() && IsWord(t[i - 1], "ON")) {
      // A join condition in parentheses: skip to its end.
      for (int depth = 0; i < t.size(); ++i) {
        if (IsSymbol(t[i], '(')) ++depth;
        if (IsSymbol(t[i], ')') && --depth == 0) break;
      }
    } else if (IsSymbol(k, '(')) {
      return {};
    }
  }
  // A trailing comma or JOIN with no table after it, or a statement with no FROM, gives an empty
  // result. For example, SELECT 1 gives none.
  if (expectTable) return {};
  return tables;
}

void AddDescriptorNames(std::string_view contentXml, PackageNames& names) {
  const DescriptorParts parts = ReadDescriptorParts(contentXml);
  // Each element gets a fresh handler, so table_ and inQuery_ never carry over from one element to
  // the next.
  for (const auto* list : {&parts.tableSettings, &parts.queries}) {
    for (const std::string& element : *list) {
      DescriptorElementNames handler(names);
      ReadXml(element, handler);
    }
  }
}

void AddFormNames(std::string_view formContentXml, PackageNames& names) {
  // One handler serves the whole document, so the form stack spans every nested form in it.
  FormNames handler(names);
  ReadXml(formContentXml, handler);
}

PackageNames ReadPackageNames(const fs::path& workFolder) {
  PackageNames names;
  const std::string content = ReadFilePrefix(workFolder / "content.xml", kDescriptorLimit);
  AddDescriptorNames(content, names);
  // The descriptor parts are read a second time here, only to find the sub-documents.
  for (const SubDocument& doc : FindSubDocuments(workFolder, ReadDescriptorParts(content))) {
    // Reports are skipped; only forms are searched for names.
    if (doc.isReport) continue;
    AddFormNames(ReadFilePrefix(workFolder / fs::path(doc.href) / "content.xml", kFormLimit),
                 names);
  }
  return names;
}

std::vector<HsqlInferredNames> NameInferredTables(const PackageNames& names,
                                                  const std::vector<HsqlInferredTable>& tables) {
  // There is one default entry per inferred table, and those entries are the plain names whenever
  // a rule below does not apply.
  std::vector<HsqlInferredNames> out(tables.size());
  std::vector<const PackageTable*> known;
  for (const PackageTable& t : names.tables)
    if (!names.queries.count(t.name)) known.push_back(&t);
  // Tables A and B in the package give two known tables, so every name stays plain. So does one
  // known table against two inferred tables.
  if (known.size() != 1 || tables.size() != 1) return out;
  const PackageTable& table = *known[0];
  const HsqlInferredTable& inferred = tables[0];
  // If the package names the columns {ID, NAME, QTY} but exactly 2 columns were inferred, the two
  // contradict each other and the table stays plain. When columnsExact is false, the counts are
  // not compared.
  if (inferred.columnsExact && table.columns.size() > inferred.columnTypes.size()) return out;
  out[0].table = table.name;
  // A column is named only when both sides have exactly one column. Since the set holds exactly
  // one element, begin() is that column.
  if (inferred.columnsExact && inferred.columnTypes.size() == 1 && table.columns.size() == 1)
    out[0].columns = {*table.columns.begin()};
  return out;
}

}  // namespace keelmend
