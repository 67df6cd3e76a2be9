// Rows of an embedded HSQLDB database brought back from damaged files.
//
// When database/data, database/backup, database/script or database/log is
// damaged, the extraction leaves the entry out of the work folder but keeps
// what inflated before the damage in the file's "cut folder": a sibling of
// the work folder named after it with ".cut" appended, below the same work
// root. It is never packed, and the clearing of the work root removes it
// with the work folders. (A cut backup is a cut zlib stream; it is inflated
// here as far as it goes.)
//
// The recovery runs when the rows would otherwise be lost: the schema is
// known (database/script whole, or the complete leading statements of a cut
// one) but neither database/data nor database/backup is whole, or the script
// itself was cut. Rows are read from the best source there is: a whole data
// file, else a whole backup, else the longer of the cut data file and the
// cut backup. A row counts when it is reachable from its table's index roots
// (SET TABLE ... INDEX) with consistent links, or, in a file without deleted
// rows, when it decodes completely under exactly one table's layout; rows
// that two tables could own are left out and said. The work folder then gets
// a new database/script: the original statements (without the index roots),
// the user SA when the cut took it, and an INSERT INTO line per row; the
// data and backup files are dropped and database/properties says
// modified=no, which makes HSQLDB build its data file afresh from the script.
// A foreign key whose parent row was lost does not stop HSQLDB: rows from a
// script are not checked against their keys when it loads them.
//
// Rows larger than 48 MiB are not read (the memory bound) and are said in
// red. A database whose properties give hsqldb.cache_file_scale other than 1
// (row positions in larger units; LibreOffice never sets it) is left alone.
// When no row and no statement can be recovered, nothing is changed.
//
// When no table is declared (database/script lost, or cut before its first
// table), or a cut script does not declare every table, the tables are told
// from the rows themselves (engine/hsqldb_schema_inference.h) and written
// under the names the package's content.xml and forms give them for certain
// (engine/hsqldb_table_names.h), else under plain names; the lines say which
// names were taken from the package, which are plain, and that the column
// types were guessed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sinks.h"

namespace keelmend {

struct HsqlTableRows {
  std::string table;     // display name
  std::size_t rows = 0;  // rows written as INSERT lines
};

struct HsqlRowRecovery {
  bool rebuilt = false;               // database/script was written anew
  std::string source;                 // e.g. "a cut database/data"; empty when no rows were read
  std::vector<HsqlTableRows> tables;  // cached tables, in script order
  std::size_t ambiguous = 0;          // rows left out: more than one table could own them
  std::size_t duplicates = 0;         // rows left out: a primary key seen before
  std::size_t tooLarge = 0;           // rows left out: larger than the memory bound allows
  std::vector<std::string> notes;     // one text per line logged, for the summary
};

// The cut folder of a work folder.
std::filesystem::path CutFolderOf(const std::filesystem::path& workFolder);

// Where the readable first part of a damaged entry is kept: the cut folder
// followed by "data", "backup", "script" or "log" for those database
// entries, empty for every other entry (listed names, backslashes).
std::filesystem::path DamagedPrefixTarget(const std::filesystem::path& workFolder,
                                          std::string_view entryName);

// Runs the recovery described above on `workFolder` and logs path-less lines
// (" ....\r\n"; black, red where rows are lost for good). Never throws.
HsqlRowRecovery RecoverHsqldbRows(const std::filesystem::path& workFolder, LogSink& log);

// 4812 -> "4,812".
std::string WithThousands(std::size_t n);

}  // namespace keelmend
