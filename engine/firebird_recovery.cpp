/*
 * Rebuilds a damaged database/firebird.fbk entry of a salvaged package as a shorter backup that
 * ends cleanly. RecoverFirebirdBackup picks the entry and inflates its readable front part from
 * the source into a temporary file beside the target. It scans that part with ScanBackupPrefix.
 * When a closing point is found, it copies the kept bytes and the closing records into the work
 * folder through a second temporary file and a replacing rename. Each outcome is added to the
 * result's notes and to the log, followed by lines for each table, and the first temporary file is
 * removed once it has a path.
 */
#include "engine/firebird_recovery.h"

#include <algorithm>
#include <memory>

#include "engine/stream_prefix.h"
#include "platform/file_io.h"
#include "platform/temp_paths.h"

namespace keelmend {
namespace {

namespace fs = std::filesystem;
using platform::InputFile;
using platform::OutputFile;

// Entry names hold a backslash here, while kShownName uses '/' for messages.
constexpr const char* kEntryName = "database\\firebird.fbk";
constexpr const char* kShownName = "database/firebird.fbk";
constexpr std::size_t kCopyChunk = 256 * 1024;

// Every message goes both to result.notes and to the log, prefixed with the shown name.
void Note(FirebirdRecovery& result, LogSink& log, const std::string& text, Colour colour) {
  const std::string line = std::string(kShownName) + ": " + text;
  result.notes.push_back(line);
  log.Log(" " + line + "....\r\n", colour);
}

// The damaged entry to rebuild: the last one of that name, when no entry of
// that name was written intact.
const SalvagedEntry* DamagedBackupEntry(const std::vector<SalvagedEntry>& entries,
                                        const ExtractionReport& report) {
  const SalvagedEntry* damaged = nullptr;
  // Entries and report lines are paired by index, over the shorter of the two lists.
  for (std::size_t i = 0; i < entries.size() && i < report.entries.size(); ++i) {
    if (entries[i].name != kEntryName) continue;
    // Any intact copy makes rebuilding unneeded, even after a damaged copy of the same name.
    if (report.entries[i].outcome == EntryOutcome::kWritten) return nullptr;
    // A later damaged copy replaces an earlier one, so the last one is kept.
    if (report.entries[i].outcome == EntryOutcome::kDamaged) damaged = &entries[i];
  }
  return damaged;
}

// Inflates the trustworthy front part into a temporary file beside `target`.
StreamPrefix CaptureFrontPart(const fs::path& source, const SalvagedEntry& entry,
                              const fs::path& target, fs::path& partPath) {
  StreamPrefix prefix;
  InputFile in;
  if (!in.Open(source, nullptr)) {
    prefix.why = "the source could not be opened again";
    return prefix;
  }
  OutputFile part;
  platform::CreateFolder(target.parent_path(), nullptr);  // a failure shows up just below
  if (!platform::CreateTempFileNextTo(target, part, partPath, nullptr)) {
    prefix.why = "no temporary file could be made";
    return prefix;
  }
  prefix = CaptureInflatedPrefix(in, entry, part);
  // A failed close makes an otherwise usable prefix unusable, so a part that may be incomplete is
  // never scanned.
  if (!part.Close(nullptr) && prefix.usable) {
    prefix.usable = false;
    prefix.why = "the front part could not be written";
  }
  return prefix;
}

// Writes the first `keep` bytes of `part` followed by `closing` to `target`.
bool WriteClosedBackup(const fs::path& part, std::uint64_t keep, const std::string& closing,
                       const fs::path& target) {
  InputFile in;
  OutputFile out;
  fs::path tempPath;
  if (!in.Open(part, nullptr) || !platform::CreateTempFileNextTo(target, out, tempPath, nullptr))
    return false;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyChunk]);
  bool ok = true;
  // A read of zero bytes or an error stops the copy and fails the write, so a part shorter than
  // `keep` is never closed.
  for (std::uint64_t done = 0; ok && done < keep;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, keep - done));
    const std::int64_t got = in.ReadAt(done, buffer.get(), want);
    ok = got > 0 && out.Write(buffer.get(), static_cast<std::size_t>(got), nullptr);
    done += got > 0 ? static_cast<std::uint64_t>(got) : 0;
  }
  ok = ok && out.Write(closing.data(), closing.size(), nullptr);
  // Close runs even after a failed write, and the order of the operands keeps a failure from
  // either step.
  ok = out.Close(nullptr) && ok;
  // The target is only renamed over after the whole file is written and closed; on any failure the
  // temporary file is removed.
  ok = ok && platform::RenameReplacing(tempPath, target, nullptr);
  if (!ok) platform::RemoveFile(tempPath, nullptr);
  return ok;
}

// An unopened part gives a default prefix, which is not closable; the lambda captures `in` by
// reference, which holds for the whole scan.
BackupPrefix ReadFrontPart(const fs::path& part, std::uint64_t bytes) {
  InputFile in;
  if (!in.Open(part, nullptr)) return BackupPrefix{};
  const BackupReadFunction read = [&in](std::uint64_t offset, void* buffer, std::size_t size) {
    return in.ReadAt(offset, buffer, size);
  };
  return ScanBackupPrefix(read, bytes);
}

// For example, Rows(1) gives "1 row" and Rows(0) gives "0 rows".
std::string Rows(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

// One line per table: what came back of it.
void LogTables(const BackupPrefix& backup, FirebirdRecovery& result, LogSink& log) {
  // A reached table gets one line, or two when rows after its count were cut off.
  for (const BackupTableRows& t : backup.reached) {
    if (t.allRows) {
      Note(result, log, "table " + t.name + " came back with all its " + Rows(t.rows), kLogBlack);
    } else {
      Note(result, log, "table " + t.name + " came back with its first " + Rows(t.rows), kLogBlack);
      Note(result, log,
           "table " + t.name + ": the rows after the first " + std::to_string(t.rows) + " are lost",
           kLogRed);
    }
  }
  // A defined table whose section was never reached has lost all of its rows.
  for (const std::string& name : backup.tables) {
    const bool reached = std::any_of(backup.reached.begin(), backup.reached.end(),
                                     [&name](const BackupTableRows& t) { return t.name == name; });
    if (!reached)
      Note(result, log, "table " + name + " came back empty; its rows and indexes are lost",
           kLogRed);
  }
  // A closable but incomplete backup never reached what follows the rows.
  if (!backup.complete)
    Note(result, log,
         "the keys, constraints, triggers and privileges stored after the rows are lost and "
         "left out",
         kLogRed);
}

}  // namespace

FirebirdRecovery RecoverFirebirdBackup(const fs::path& source,
                                       const std::vector<SalvagedEntry>& entries,
                                       const ExtractionReport& report, const fs::path& workFolder,
                                       LogSink& log) {
  FirebirdRecovery result;
  const SalvagedEntry* entry = DamagedBackupEntry(entries, report);
  // When there is no damaged copy, or an intact one exists, nothing is attempted and the result
  // stays default.
  if (entry == nullptr) return result;
  result.attempted = true;
  const fs::path target = workFolder / "database" / "firebird.fbk";
  fs::path partPath;
  const StreamPrefix prefix = CaptureFrontPart(source, *entry, target, partPath);
  // The scan is limited to the byte count the capture reported.
  if (prefix.usable) result.backup = ReadFrontPart(partPath, prefix.bytes);
  if (!prefix.usable) {
    Note(result, log, "nothing of the database can be restored: " + prefix.why, kLogRed);
  } else if (!result.backup.closable) {
    Note(result, log,
         "nothing of the database can be restored: the table definitions are not whole (" +
             (result.backup.stop.empty() ? std::string("not a Firebird 3 backup")
                                         : result.backup.stop) +
             ")",
         kLogRed);
  } else if (!WriteClosedBackup(partPath, result.backup.keepBytes,
                                BackupClosingRecords(result.backup), target)) {
    Note(result, log, "the restorable part could not be written", kLogRed);
  } else {
    result.written = true;
    Note(result, log,
         "the part before the damage was closed as a backup of its own; LibreOffice restores it",
         kLogBlack);
    LogTables(result.backup, result, log);
  }
  // Runs on every path, so the inflated part never stays in the work folder.
  if (!partPath.empty()) platform::RemoveFile(partPath, nullptr);
  return result;
}

}  // namespace keelmend
