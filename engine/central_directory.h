// The central directory as a second witness to the salvage scan.
//
// The scan trusts only local headers. Most damaged files still carry some or
// all of their central directory, and what it says helps where a local
// header was overwritten: it still gives the entry's offset, sizes, method
// and CRC. After the scan, every central directory record that survives is
// found by its own signature (with or without an end record, also in a cut
// directory), mapped onto the file and compared with the scan's entries:
//   * an entry the scan did not list (its local header destroyed, or hidden
//     in data the scan skipped) is recovered from the recorded place when its
//     data there gives the record's size and CRC; it gets a log line of its
//     own;
//   * an entry whose local fields (method, sizes, CRC) disagree with the
//     record, or lack the sizes or CRC, takes the record's fields when the
//     data confirms them; when it does not, the record's CRC is still the one
//     the extraction checks against wherever the scan had no CRC of its own;
//   * nothing a record says is believed without that check of the data;
//   * a record that points into the data of a listed entry whose extent is
//     sure (an archive stored inside the package) is not an entry of the
//     package.
// The mapping: junk before the first entry shifts every offset; the shift is
// the one most local headers found by the scan agree on (else the one the end
// record implies, else none).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/salvage_scan.h"
#include "engine/signature_search.h"
#include "engine/sinks.h"
#include "platform/file_io.h"

namespace keelmend {

// One central directory record as found in the file. ZIP64 values are taken
// from the record's extended-information extra field, of any size.
struct CentralRecord {
  std::uint64_t recordOffset = 0;  // where its "PK\1\2" stands
  std::string name;                // raw name bytes, every '/' turned into '\'
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;  // as recorded, before any shift
  std::uint16_t extraLength = 0;        // of the central record's own extra field
};

// Every central record in `file`, in file order: each "PK\1\2" whose fixed
// part and name lie inside the file and whose name is not empty. Blocks of
// the file that `searched` covers are not read again: its signatures stand
// for them.
std::vector<CentralRecord> FindCentralRecords(const platform::InputFile& file,
                                              const StopQuery& stopQuery,
                                              const SearchedSpans* searched = nullptr);

// The offset to add to every recorded local header offset: the value most of
// the scan's `entries` agree on (an entry and a record of the same name whose
// offsets differ by it); else, when an end record is in the file, the
// distance between where its directory starts and where the first record
// stands (an end record in the last 64 KiB of the file; when its offset is
// saturated, the ZIP64 end record in front of its locator tells); else 0.
std::int64_t DirectoryShift(const platform::InputFile& file,
                            const std::vector<CentralRecord>& records,
                            const std::vector<SalvagedEntry>& entries);

// Whether the `compressedSize` bytes at `dataOffset` copied (method 0) or
// inflated (method 8) give exactly `uncompressedSize` bytes with CRC-32 `crc`.
bool DataConfirms(const platform::InputFile& file, std::uint64_t dataOffset, std::uint16_t method,
                  std::uint64_t compressedSize, std::uint64_t uncompressedSize, std::uint32_t crc);

// Log text of an entry found only through the directory (after path +
// " entry " + name).
inline constexpr const char* kFoundThroughDirectoryText =
    " was found through the central directory....\r\n";

// What the directory added to a scan.
struct DirectoryWitness {
  std::size_t records = 0;    // central records found
  std::size_t recovered = 0;  // entries appended that the scan had not listed
  std::size_t corrected = 0;  // listed entries whose fields the directory confirmed
};

// Applies the directory of `file` to the scan's `entryList` as described
// above. Recovered entries are appended in file order; a black line is
// logged for each (path + " entry " + name + kFoundThroughDirectoryText).
DirectoryWitness ApplyCentralDirectory(const platform::InputFile& file, const std::string& path,
                                       std::vector<SalvagedEntry>& entryList, LogSink& log,
                                       const StopQuery& stopQuery,
                                       const SearchedSpans* searched = nullptr);

}  // namespace keelmend
