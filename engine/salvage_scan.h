// The salvage scan.
//
// Walks the raw bytes of a damaged .odb (ZIP) file from the first byte to the
// last, looking for local file headers ("PK\3\4"), and appends one
// SalvagedEntry per usable header to an entry list, in file order. The local
// headers are the first and main witness; what survives of the central
// directory is heard after the walk (central_directory.h): it corrects the
// listed entries where their data confirms it and appends, after them, the
// entries found only through it.
//
// ZIP64: a local header whose sizes are 0xFFFFFFFF is read with the real
// sizes of the ZIP64 block in its extra field, of any size; the data
// descriptor of such an entry carries 8-byte sizes. Sizes and offsets are
// 64-bit throughout; a size the data does not bear out is never followed
// past the end of the file.
//
// Positions: the 4-byte window is tested at offset 0, then at 4, 5, 6, ...
// (offsets 1 to 3 are never tested: a package's first header stands at
// offset 0, and when it is not there the search starts after its signature);
// after a header the scan jumps over its data and resumes three bytes before
// the end of the data (the back-step), so a header that directly follows the
// data is found even when the data is one to three bytes shorter than its
// header says. The bytes are read through a 1 MiB buffer, not
// four bytes per system call, and searched sixteen windows at a time (SSE2;
// memchr without it); stretches without "PK" pass 64 windows per test.
//
// Where an entry ends when its header does not say:
//   * a deflated entry with zero sizes in its local header (general flag bit
//     3, sizes in a data descriptor after the data) is measured by inflating
//     its own raw deflate stream up to its end, so that a "PK\7\8" inside
//     the compressed bytes cannot cut the entry short. The data descriptor
//     right after the stream (with or without its optional signature)
//     confirms the sizes and gives the CRC. A stream end followed by neither
//     a descriptor, another record ("PK\1\2", "PK\3\4", "PK\5\6") nor the
//     file's end counts as not proper: damaged data (a wiped block) can decode
//     to an end marker by chance, and its CRC would then vouch for garbage.
//     Only when the stream does not end properly does the scan search forward
//     for the next signature: a "PK\7\8" there gives the sizes and the CRC;
//   * a stored entry with flag bit 3 and zero sizes (as streaming writers
//     make them) ends at the first "PK\7\8" whose compressed and
//     uncompressed sizes both equal its distance from the entry's data; that
//     descriptor gives the CRC. Without one the entry is not listed.
//
// Choices made here:
//   * names of 1024 bytes and more are kept with all their bytes (no
//     truncation, nothing dropped); the extraction decides whether they can
//     be file names;
//   * a name holds the bytes before its first NUL byte (a NUL cannot be part
//     of a file name, and the entry list shows names as zero-terminated
//     text);
//   * an invalid DOS date or time gives an empty ModifiedText().
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/sinks.h"

namespace keelmend {

// One usable local header found by the scan.
struct SalvagedEntry {
  // --- the record the repair's entry list carries ---
  // The modification text is formed when asked for (ModifiedText), not kept:
  // a source of many thousand entries would carry it for each.
  std::uint64_t compressedSize = 0;    // bytes of entry data in the source
  std::uint64_t uncompressedSize = 0;  // bytes once extracted
  std::string name;                    // raw name bytes, every '/' turned into '\'
  std::uint64_t dataOffset = 0;        // absolute offset of the first data byte

  // --- details for the checks of the extraction ---
  std::uint64_t localHeaderOffset = 0;  // offset of the "PK\3\4" signature
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;   // general-purpose flags (bit 3: data descriptor, bit 11: UTF-8)
  std::uint16_t method = 0;  // compression method (0 stored, 8 deflated)
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc32 = 0;           // from the header, or from the data descriptor
  bool crcKnown = false;             // crc32 can be trusted for a check
  bool sizesFromDescriptor = false;  // sizes (and CRC) came from a data descriptor
  bool sizesMeasured = false;        // sizes measured by inflating to the stream's end
  bool zip64 = false;                // the local header holds a ZIP64 block

  // Where the entry's data ends, never past `limit` (the file's length): a
  // claimed size cannot carry the sum around.
  std::uint64_t DataEnd(std::uint64_t limit) const {
    return dataOffset >= limit || compressedSize > limit - dataOffset ? limit
                                                                      : dataOffset + compressedSize;
  }

  // FormatDosDateTime of the header's date and time.
  std::string ModifiedText() const;
};

// Log texts (appended to the source path).
inline constexpr const char* kScanOpenText = " file is open....\r\n";
inline constexpr const char* kScanExtractedText = " file is extracted....\r\n";
inline constexpr const char* kScanClosedText = " file is closed....\r\n";

// The DOS date and time words as "%A, %B %d, %Y %I:%M:%S %p " in the "C"
// locale (English names, trailing blank), e.g. "Tuesday, March 04, 2008
// 02:05:00 PM ". Independent of the process locale. An invalid date or time
// (month 0 or above 12, day 0 or past the month's end, hour above 23, minute
// or second above 59) gives an empty text.
std::string FormatDosDateTime(std::uint16_t dosDate, std::uint16_t dosTime);

// Scans `sourcePath` and appends its entries to `entryList` (which it never
// empties). Logs, all black: path + kScanOpenText after opening, then
// path + kScanExtractedText and path + kScanClosedText at the end, also after
// a stop request; between the first two, a black line per entry found only
// through the central directory. A file that cannot be opened: the system's message text
// through `notify`, nothing logged, result false. Otherwise true.
// `stopQuery` is polled before every header and for every block of bytes
// searched or inflated.
//
// `unlisted` (may be null) receives the deflated entries that are not listed
// because their sizes are unknown and their stream does not end (a file cut
// inside them): their data runs from dataOffset to where the stream breaks.
bool SalvageScan(const std::filesystem::path& sourcePath, std::vector<SalvagedEntry>& entryList,
                 LogSink& log, const StopQuery& stopQuery, NotifySink& notify,
                 std::vector<SalvagedEntry>* unlisted = nullptr);

}  // namespace keelmend
