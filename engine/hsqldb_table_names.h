// Names for the tables told from their rows when database/script is lost
// (engine/hsqldb_schema_inference.h), taken from what in the package still
// names them.
//
// What LibreOffice 7.4 writes that names tables and columns:
// - content.xml: table settings (db:table-representation db:name="T" with a
//   db:column per column that has settings of its own, such as a width or
//   hidden: only those columns, and in an order of their own, which after
//   the file is opened again is the order of the names, not the table's);
//   queries (db:query db:name, db:command: SQL whose FROM names tables, or
//   other queries).
// - forms/X/content.xml: each form:form with form:command and
//   form:command-type ("table", "query", or SQL when the type is left out),
//   the controls' form:data-field (columns of the innermost form's table or
//   command, as the user picked them), and list sources
//   (form:list-source-type "table" or "sql").
// No part of the package gives a table's columns complete and in the table's
// order, and none says which tables have no rows (those are not inferred).
//
// A wrong name is worse than a plain one, so a name is used only where it is
// certain which inferred table, and which column, it belongs to:
// - a table is named when the package names exactly one table (names that
//   are queries' names are not tables) and exactly one table was inferred,
//   unless the package names more columns of it than the inferred table
//   has for certain (HsqlInferredTable::columnsExact);
// - a column is named only when its table is named this way, has exactly
//   one column for certain, and the package names exactly one column of it.
// Every other table and column keeps its plain name ("Recovered table 1",
// "Column 1"). What the first rule takes on trust: that the one table the
// package names is not another than the one whose rows survive (a table
// without rows, or a view, is not told from the rows; nothing in the
// package says which tables hold rows).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hsqldb_schema_inference.h"

namespace keelmend {

// A table the package names, with the columns it names of it.
struct PackageTable {
  std::string name;               // as LibreOffice shows it (UTF-8, no quotes)
  std::set<std::string> columns;  // column names, as shown
};

struct PackageNames {
  std::vector<PackageTable> tables;  // distinct names, in the order first seen
  std::set<std::string> queries;     // names of queries (not tables)
};

// Adds what a database descriptor (content.xml, cut or whole: its complete
// table settings and queries) names.
void AddDescriptorNames(std::string_view contentXml, PackageNames& names);

// Adds what a form's content.xml names, as far as it can be read.
void AddFormNames(std::string_view formContentXml, PackageNames& names);

// What the content.xml and forms/*/content.xml of `workFolder` name.
PackageNames ReadPackageNames(const std::filesystem::path& workFolder);

// The tables in the FROM clause of an SQL SELECT (unquoted names in upper
// case, as HSQLDB folds them; a schema prefix dropped); empty when the text
// is no SELECT whose FROM clause is read for certain (a subquery there).
std::vector<std::string> SqlTableNames(std::string_view sql);

// Names for `tables` by the rules above: one per table, empty strings for
// plain names.
std::vector<HsqlInferredNames> NameInferredTables(const PackageNames& names,
                                                  const std::vector<HsqlInferredTable>& tables);

}  // namespace keelmend
