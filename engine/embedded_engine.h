// Which database engine a LibreOffice Base file embeds, told from the files
// salvaged into a work folder. The descriptor template, the database
// recovery and the extraction all ask this one detector, so they never
// disagree about a package.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace keelmend {

enum class EmbeddedEngine { kNone, kHsqldb, kFirebird };

// The embedded engine of the package salvaged into `workFolder`, from the
// strongest evidence down:
//   1. HSQLDB when any of database/script, database/data, database/backup or
//      database/properties is there;
//   2. Firebird when database/firebird.fbk is there;
//   3. what content.xml names near its start (sdbc:embedded:hsqldb or
//      sdbc:embedded:firebird);
//   4. kNone.
// `salvagedNames` (entry names as the scan lists them, backslash separators)
// count as files that are there: the extraction leaves a damaged entry out
// of the folder, yet the package did embed that engine.
EmbeddedEngine DetectEmbeddedEngine(const std::filesystem::path& workFolder,
                                    const std::vector<std::string>& salvagedNames = {});

}  // namespace keelmend
