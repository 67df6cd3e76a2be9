// Rows back from a cut or damaged embedded Firebird database.
//
// The extraction leaves a damaged database/firebird.fbk out, and the
// database would come back without a single table. Here the trustworthy
// front part of that entry (engine/stream_prefix) is read as a Firebird
// backup (engine/firebird_backup); when every table definition in it is
// whole, it is closed after its last whole row and written as
// database/firebird.fbk, which LibreOffice restores when it opens the file.
// Tables whose rows were all read come back whole, the table where the
// damage lies with the rows before it, later tables empty; the keys,
// constraints, triggers and privileges stored after the rows are left out.
// Each of these is logged as a path-less line (" database/firebird.fbk:
// ....\r\n"): black for what came back, red for what is lost.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/entry_extraction.h"
#include "engine/firebird_backup.h"
#include "engine/salvage_scan.h"
#include "engine/sinks.h"

namespace keelmend {

struct FirebirdRecovery {
  bool attempted = false;          // a damaged database/firebird.fbk was listed and left out
  bool written = false;            // a closed backup now stands in its place
  BackupPrefix backup;             // what reading its front part found
  std::vector<std::string> notes;  // one text per logged line
};

// Looks for a database/firebird.fbk that the extraction (`report`, one
// result per item of `entries`) left out as damaged, and none written, and
// rebuilds it in `workFolder` from `source` as described above. Never throws;
// leaves no temporary file behind.
FirebirdRecovery RecoverFirebirdBackup(const std::filesystem::path& source,
                                       const std::vector<SalvagedEntry>& entries,
                                       const ExtractionReport& report,
                                       const std::filesystem::path& workFolder, LogSink& log);

}  // namespace keelmend
