// Entry extraction.
//
// Writes every entry the salvage scan listed as an ordinary file
// into a work folder, re-creating its sub-folders, and finally puts the
// database descriptor template there when content.xml is missing
// or short.
//
// Beyond a plain copy-or-inflate:
//   * Streaming: nothing of an entry's full size is ever allocated. Data goes
//     from the source, in 256 KiB pieces, through zlib's raw inflate (or a
//     plain copy) into a temporary file in the target's own folder; that file
//     is renamed onto the target only when it holds exactly the expected
//     number of bytes with the expected CRC-32 (platform/file_replace). A
//     failed entry leaves no file and no temporary file, and the compressed
//     bytes are never copied anywhere first.
//   * The inflater gets the entry's whole compressed data (not a limit taken
//     from the uncompressed size), so small and incompressible entries are
//     extracted.
//   * Every entry is checked: its size against uncompressedSize and, when the
//     scan knows it (SalvagedEntry::crcKnown), its CRC-32 against the header
//     or the data descriptor. A damaged entry is left out with a red line
//     path + " entry " + name + " is damaged and left out....\r\n".
//   * Entry names are confined below the work folder (platform/entry_names:
//     no "..", no absolute names, colons removed). A name that cannot be a
//     file name is left out with a red line
//     path + " entry " + name + " cannot be a file name and is left out....\r\n".
//   * Copy or inflate: the method from the header decides when it is known
//     (0 copies, 8 inflates); for any other method value the sizes decide
//     (equal and non-zero: copy, as stored data never changes its size;
//     otherwise inflate). When
//     the chosen way fails its check and the two sizes are equal, the other
//     way is tried, and whichever gives the expected size and CRC is kept
//     (a deflated entry whose sizes happen to be equal, or a damaged method
//     field).
//   * An inflated stream must end within its compressed data; only when the
//     exact uncompressed size with the right CRC has been produced is a
//     missing end marker forgiven.
// The stop request is not consulted: once begun, a file's extraction runs to
// its end, so a stopped repair never leaves a work folder half extracted.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/salvage_scan.h"
#include "engine/sinks.h"

namespace keelmend {

enum class EntryOutcome {
  kWritten,  // the file is in the work folder, size and CRC checked
  kDamaged,  // the data is bad; nothing written
  kSkipped,  // not attempted or not writable; nothing written
};

enum class EntryProblem {
  kNone,
  kCrcMismatch,        // damaged: the data gives another CRC-32
  kSizeMismatch,       // damaged: the data gives another number of bytes
  kStreamBroken,       // damaged: inflate reports corrupt data, or the stream does not end
  kTruncated,          // damaged: the source file ends inside the entry's data
  kNotAFileName,       // skipped: the name cannot be a file name below the folder
  kWriteFailed,        // skipped: the output could not be created, written or renamed
  kSourceUnavailable,  // skipped: the source file could not be opened again
};

// What became of one entry. The entry's name and the file it went to are not
// repeated here (a source of many thousand entries would carry each twice):
// the name is in the entry list, the file is EntryOutputPath of that name.
struct EntryResult {
  EntryOutcome outcome = EntryOutcome::kSkipped;
  EntryProblem problem = EntryProblem::kNone;
  std::uint32_t packedCrc = 0;  // reusable: CRC-32 of the compressed bytes as read
  bool inflated = false;        // written by inflating (false: copied)
  // Written, and the entry's compressed bytes are exactly the data that gave
  // the file (one whole stream, nothing after it): they can be copied into a
  // new package as they are.
  bool reusable = false;
  std::filesystem::path prefixPath;  // damaged: where its readable first bytes were kept, if asked
  std::string detail;                // English detail, e.g. the system's error text
};

struct ExtractionReport {
  std::vector<EntryResult> entries;  // one per listed entry, in list order
  std::size_t written = 0;
  std::size_t damaged = 0;
  std::size_t skipped = 0;
  bool templateWritten = false;  // WriteDescriptorTemplate's result
};

// Texts of the extraction's log lines (appended to path + " entry " + name).
inline constexpr const char* kEntryDamagedText = " is damaged and left out....\r\n";
inline constexpr const char* kEntryNotAFileNameText =
    " cannot be a file name and is left out....\r\n";
inline constexpr const char* kEntryNotWrittenText = " could not be written and is left out....\r\n";
inline constexpr const char* kSourceNotReopenedText =
    " could not be opened again; its entries are left out....\r\n";

// For a damaged entry, where the bytes it gave before the damage are to be
// kept (empty: nowhere, the usual). Those bytes are never put into the work
// folder. When the entry's data holds a run of zero bytes (a wiped block:
// 16 in a row in compressed data, 64 in stored data) and the entry fails its
// checks, only what came from before that run is kept.
using PrefixTarget = std::function<std::filesystem::path(std::string_view entryName)>;

// Extracts every entry of `entryList` into `workFolder`, then writes the
// descriptor template (WriteDescriptorTemplate(folder)). Progress:
// Start(N), SetPosition(i) after entry i, SetPosition(N) at the end; while
// an entry of 1 MiB or more is unpacked, SetPartialPosition moves from the
// step before it towards i by the share of its compressed bytes read. A folder
// that cannot be created is reported through `notify` with the system's
// text; the lines about left-out entries go to `log` in red (kLogRed).
// Two entries of the same name: the later one replaces the earlier file.
ExtractionReport ExtractEntries(const std::vector<SalvagedEntry>& entryList,
                                const std::filesystem::path& workFolder,
                                const std::filesystem::path& sourcePath, ProgressSink& progress,
                                NotifySink& notify, LogSink& log,
                                const PrefixTarget& prefixTarget = {});

// Inflates an entry whose sizes are unknown and whose stream does not end
// (SalvageScan's `unlisted`) from its data offset as far as the stream
// decodes, into `target` (trusted bytes only, as for PrefixTarget). True
// when a file was written.
bool KeepCutEntryPrefix(const std::filesystem::path& sourcePath, const SalvagedEntry& entry,
                        const std::filesystem::path& target);

// Where an entry goes.
// Where the entry named `entryName` goes below `workFolder` (the path relative
// to the folder when `workFolder` is empty), or an empty path when the name
// cannot be a file name.
std::filesystem::path EntryOutputPath(const std::filesystem::path& workFolder,
                                      std::string_view entryName);

struct EntryTarget {
  bool ok = false;                   // false: the name cannot be a file name
  std::filesystem::path outputPath;  // workFolder / the confined relative path
  bool hadSeparator = false;         // the name held a separator (it had folders to create)
  std::string problem;               // why not ok
};

// Turns `entryName` into a path confined below `workFolder` and creates the
// folders between them, left to right. A folder that exists already is no
// error; any other failure is shown through `notify` with the system's
// message text, and the next folder is tried.
EntryTarget CreateEntryFolders(const std::filesystem::path& workFolder, std::string_view entryName,
                               NotifySink& notify);

// Writes one entry from `sourcePath` to `outputPath` (whose folder must
// exist), copying or inflating it and checking it as the notes at the top
// of this file say. Writes at most one file.
EntryResult ExtractEntry(const std::filesystem::path& sourcePath,
                         const std::filesystem::path& outputPath, const SalvagedEntry& entry);

}  // namespace keelmend
