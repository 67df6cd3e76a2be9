// The times of a work folder's files, taken from the entries they came from.
//
// A file written by the extraction would carry the moment of the repair; the
// rebuilt package would then differ from one repair of the same file to the
// next. Stamping each file with its entry's date and time keeps the times the
// damaged package recorded, and makes two repairs of one file give the same
// package byte for byte.
#pragma once

#include <filesystem>
#include <vector>

#include "engine/salvage_scan.h"

namespace keelmend {

// Gives every ordinary file below `workFolder` the modification (and access)
// time of the salvaged entry of the same name; where several entries share a
// name, the last one's. A file that no entry names (the descriptor template,
// a regenerated manifest) and a file whose entry holds an impossible date
// get the newest valid entry time, or 1980-01-01 00:00 local time when there
// is none. Entry times are local times, as the headers hold them. Files the
// system does not let us stamp keep their times.
void StampEntryTimes(const std::filesystem::path& workFolder,
                     const std::vector<SalvagedEntry>& entries);

}  // namespace keelmend
