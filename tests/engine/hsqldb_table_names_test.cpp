// Names for tables told from their rows, from the package's content.xml and
// forms. The texts below have the shape LibreOffice 7.4 writes.
#include "engine/hsqldb_table_names.h"

#include <gtest/gtest.h>

#include "engine/hsqldb_script.h"

namespace keelmend {
namespace {

using Names = std::vector<std::string>;

// A content.xml as LibreOffice writes it: one form component pointing to forms/Obj11, two queries
// (Q1 selects from "Kunde", Q2 selects from Q1), and the column settings of one table, "Order",
// with OID and AMOUNT.
const char kDescriptor[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<office:document-content xmlns:db="urn:oasis:names:tc:opendocument:xmlns:database:1.0" )"
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3"><office:body>)"
    R"(<office:database><db:data-source><db:connection-data><db:connection-resource )"
    R"(xlink:href="sdbc:embedded:hsqldb" xlink:type="simple"/></db:connection-data>)"
    R"(</db:data-source><db:forms><db:component db:name="F1" xlink:href="forms/Obj11" )"
    R"(xlink:type="simple" db:as-template="false"/></db:forms><db:queries>)"
    R"(<db:query db:name="Q1" db:command="SELECT &quot;NAME&quot;, &quot;ID&quot; FROM )"
    R"(&quot;Kunde&quot; WHERE &quot;ID&quot; &gt; 1"/>)"
    R"(<db:query db:name="Q2" db:command="SELECT * FROM &quot;Q1&quot;"/></db:queries>)"
    R"(<db:table-representations><db:table-representation db:name="Order"><db:columns>)"
    R"(<db:column db:name="OID" db:style-name="co2" db:default-cell-style-name="ce1"/>)"
    R"(<db:column db:name="AMOUNT" db:style-name="co2" db:default-cell-style-name="ce1"/>)"
    R"(</db:columns></db:table-representation></db:table-representations></office:database>)"
    R"(</office:body></office:document-content>)";

// The form's main form shows table "Kunde" through a text field, a grid column and a list box
// whose list source is table "Kind"; it holds a subform on an SQL command over "Order", and a
// second form runs query Q1.
const char kForm[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<office:document-content xmlns:form="urn:oasis:names:tc:opendocument:xmlns:form:1.0" )"
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"><office:body>)"
    R"(<office:text><office:forms><form:form form:name="MainForm" form:command="Kunde" )"
    R"(form:command-type="table"><form:text form:name="txtNAME" form:data-field="NAME"/>)"
    R"(<form:grid form:name="grid"><form:column form:label="City"><form:text )"
    R"(form:data-field="CITY"/></form:column></form:grid>)"
    R"(<form:listbox form:data-field="KIND" form:list-source-type="table" )"
    R"(form:list-source="Kind"/>)"
    R"(<form:form form:name="Sub" form:command="SELECT &quot;OID&quot; FROM &quot;Order&quot;">)"
    R"(<form:text form:data-field="OID"/></form:form>)"
    R"(<form:text form:name="txtID" form:data-field="ID"/></form:form>)"
    R"(<form:form form:name="Other" form:command="Q1" form:command-type="query">)"
    R"(<form:text form:data-field="X"/></form:form>)"
    R"(</office:forms></office:text></office:body></office:document-content>)";

// Linear search by exact name; gives nullptr when no table of that name was collected.
const PackageTable* Find(const PackageNames& names, const std::string& table) {
  for (const PackageTable& t : names.tables)
    if (t.name == table) return &t;
  return nullptr;
}

// Descriptor first, then form; the expected order shows "Order" from the column settings ahead of
// the tables named in query commands, and "Kind" last, from the form's list source.
TEST(HsqldbTableNames, TablesAndTheirColumnsAreCollectedFromTheDescriptorAndTheForms) {
  PackageNames names;
  AddDescriptorNames(kDescriptor, names);
  AddFormNames(kForm, names);
  Names tables;
  for (const PackageTable& t : names.tables) tables.push_back(t.name);
  // "Q1" is named by Q2's FROM, but it is a query.
  EXPECT_EQ(tables, (Names{"Order", "Kunde", "Q1", "Kind"}));
  // Both query names are kept, so a later match can tell that "Q1" is not a table.
  EXPECT_EQ(names.queries, (std::set<std::string>{"Q1", "Q2"}));
  EXPECT_EQ(Find(names, "Order")->columns, (std::set<std::string>{"OID", "AMOUNT"}));
  // The subform's field belongs to its own command, the query form's to no table.
  EXPECT_EQ(Find(names, "Kunde")->columns, (std::set<std::string>{"NAME", "CITY", "KIND", "ID"}));
  // "Kind" appears only as a list source, so no field of the form is credited to it.
  EXPECT_TRUE(Find(names, "Kind")->columns.empty());
}

// A cut file still yields the names from elements that ended before the cut, and bad or empty text
// adds nothing.
TEST(HsqldbTableNames, ACutDescriptorOrFormGivesWhatItsReadablePartNames) {
  const std::string descriptor = kDescriptor;
  // Cut inside the second column setting: the table setting is not whole.
  PackageNames names;
  // Cutting before "AMOUNT" leaves the "Order" setting open, so only "Kunde" and "Q1", from the
  // whole query commands, remain.
  AddDescriptorNames(descriptor.substr(0, descriptor.find("AMOUNT")), names);
  Names tables;
  for (const PackageTable& t : names.tables) tables.push_back(t.name);
  EXPECT_EQ(tables, (Names{"Kunde", "Q1"}));
  const std::string form = kForm;
  PackageNames fromForm;
  // Cutting before "grid" keeps the main form's opening and its first field, so "Kunde" has only
  // NAME.
  AddFormNames(form.substr(0, form.find("grid")), fromForm);
  ASSERT_EQ(fromForm.tables.size(), 1u);
  EXPECT_EQ(fromForm.tables[0].columns, (std::set<std::string>{"NAME"}));
  PackageNames nothing;
  AddDescriptorNames("not xml", nothing);
  AddFormNames("", nothing);
  EXPECT_TRUE(nothing.tables.empty());
}

// Unquoted names are upper-cased, a schema prefix and aliases are dropped, and ODBC {oj} escapes
// and JOINs are followed. Strings, comments and subqueries are skipped, and a derived table, a
// non-SELECT, an open quote or an empty FROM gives no name.
TEST(HsqldbTableNames, TheTablesOfAFromClause) {
  struct Case {
    const char* sql;
    Names tables;
  } cases[] = {
      {R"(SELECT "ID", "NAME" FROM "T" WHERE "ID" > 3)", {"T"}},
      {R"(select a from t1, "PUBLIC"."T 2" AS x, t3 y order by a)", {"T1", "T 2", "T3"}},
      {R"(SELECT * FROM { oj "A" LEFT OUTER JOIN "B" ON "A"."x" = "B"."y" })", {"A", "B"}},
      {R"(SELECT * FROM "A" "a" INNER JOIN "B" ON ("a"."x" = "B"."y") JOIN "C" ON 1=1)",
       {"A", "B", "C"}},
      {R"(SELECT 'FROM "X"', (SELECT 1 FROM "Y") FROM "It""s" -- FROM "Z")", {"It\"s"}},
      {R"(SELECT COUNT(*) FROM "Grüße")", {"Grüße"}},
      {R"(SELECT * FROM (SELECT * FROM "T") s)", {}},
      {R"(SELECT * FROM "T" WHERE "x" IN (SELECT 1 FROM "U"))", {"T"}},
      {R"(UPDATE "T" SET "x" = 1)", {}},
      {R"(SELECT * FROM "T)", {}},
      {R"(SELECT * FROM)", {}},
      {R"(SELECT 1)", {}},
      {"", {}},
  };
  // The vector compare also checks that names come in FROM-clause order without duplicates.
  for (const Case& c : cases) EXPECT_EQ(SqlTableNames(c.sql), c.tables) << c.sql;
}

// Builds an inferred table of `columns` INTEGER columns; `exact` marks whether the row data proves
// there are no further columns.
HsqlInferredTable Inferred(std::size_t columns, bool exact) {
  HsqlInferredTable t;
  t.columnTypes.assign(columns, "INTEGER");
  t.columnsExact = exact;
  return t;
}

// The cases show the rules. A table takes a name only when exactly one non-query table is named
// and exactly one table was inferred. More named columns than an exact table holds rules out the
// name. A column takes a name only when an exact table has one column and one column name is
// known.
TEST(HsqldbTableNames, ANameIsTakenOnlyWhereItsTableAndColumnAreCertain) {
  using Known = std::vector<PackageTable>;
  struct Case {
    const char* name;
    Known known;
    std::set<std::string> queries;
    std::vector<HsqlInferredTable> tables;
    std::vector<HsqlInferredNames> expected;
  } cases[] = {
      {"one table named, one inferred",
       {{"Kunde", {"NAME", "ID"}}},
       {},
       {Inferred(4, true)},
       {{"Kunde", {}}}},
      {"two tables named", {{"Kunde", {}}, {"Order", {}}}, {}, {Inferred(4, true)}, {{}}},
      {"two tables inferred",
       {{"Kunde", {}}},
       {},
       {Inferred(4, true), Inferred(2, true)},
       {{}, {}}},
      {"nothing named", {}, {}, {Inferred(4, true)}, {{}}},
      {"the other name is a query's",
       {{"Kunde", {}}, {"Q1", {}}},
       {"Q1"},
       {Inferred(4, true)},
       {{"Kunde", {}}}},
      {"more columns named than the table has",
       {{"Kunde", {"A", "B", "C"}}},
       {},
       {Inferred(2, true)},
       {{}}},
      {"more columns named than seen, more may follow",
       {{"Kunde", {"A", "B", "C"}}},
       {},
       {Inferred(2, false)},
       {{"Kunde", {}}}},
      {"one column, its name known",
       {{"Kunde", {"NAME"}}},
       {},
       {Inferred(1, true)},
       {{"Kunde", {"NAME"}}}},
      {"one column seen, more may follow",
       {{"Kunde", {"NAME"}}},
       {},
       {Inferred(1, false)},
       {{"Kunde", {}}}},
      {"one column, no name known", {{"Kunde", {}}}, {}, {Inferred(1, true)}, {{"Kunde", {}}}},
      {"one column, two names known", {{"Kunde", {"A", "B"}}}, {}, {Inferred(1, true)}, {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PackageNames is filled in order as {tables, queries}.
    const std::vector<HsqlInferredNames> got =
        NameInferredTables(PackageNames{c.known, c.queries}, c.tables);
    // There is one result per inferred table, in the same order; an empty entry means the table
    // keeps plain names.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].table, c.expected[i].table);
      EXPECT_EQ(got[i].columns, c.expected[i].columns);
    }
  }
}

TEST(HsqldbTableNames, NamesAreWrittenAsHsqldbWritesIdentifiers) {
  struct Case {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"Kunde", R"("Kunde")"},
      {R"(O'Brien "best")", R"("O'Brien ""best""")"},
      {"Grüße 日本 \xF0\x9F\x9A\xA2", R"("Gr\u00fc\u00dfe \u65e5\u672c \ud83d\udea2")"},
      {R"(back\slash \u)", R"("back\slash \u005cu")"},
      {"line\nbreak", R"("line\u000abreak")"},
      {"", ""},
      {"bad \xC3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScriptIdentifier(c.name), c.quoted);
    // Checks that UnquotedName reverses every non-empty result.
    if (*c.quoted) EXPECT_EQ(UnquotedName(c.quoted), c.name);
  }
  // The second table is left unnamed to check that it falls back to plain names.
  HsqlInferredSchema schema;
  schema.tables = {Inferred(1, true), Inferred(2, true)};
  schema.tables[1].columnTypes[1] = "VARCHAR(5)";
  // Names go to tables by index. Table 2 has no entry, so it becomes "Recovered table 2" with
  // columns "Column 1" and "Column 2", numbered from one by position, after the schema line.
  EXPECT_EQ(InferredSchemaScript(schema, {{"A \"1\"", {"ä"}}}),
            "CREATE SCHEMA PUBLIC AUTHORIZATION DBA\n"
            "CREATE CACHED TABLE \"A \"\"1\"\"\"(\"\\u00e4\" INTEGER)\n"
            "CREATE CACHED TABLE \"Recovered table 2\"(\"Column 1\" INTEGER,\"Column 2\" "
            "VARCHAR(5))\n");
}

}  // namespace
}  // namespace keelmend
