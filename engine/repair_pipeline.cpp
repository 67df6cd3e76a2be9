/*
 * Repairs each listed package into its own work folder and later packs those folders into archives
 * in a chosen destination. RunRepairJob takes the rows in order and hands each to RepairFile.
 * RepairFile runs the salvage scan, extraction, database recovery, manifest repair and entry
 * times, then saves a record of the entries whose compressed bytes a save may copy. RunSaveJob,
 * through SaveRun, finds each row's work folder again with the same WorkFolderName(path, row). For
 * that reason the save must list the rows in the same order the repair did. Both jobs report
 * through one JobSinks: log, progress, stop check and observer.
 */
#include "engine/repair_pipeline.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include "engine/database_recovery.h"
#include "engine/descriptor_template.h"
#include "engine/entry_extraction.h"
#include "engine/entry_times.h"
#include "engine/firebird_recovery.h"
#include "engine/hsqldb_recovery.h"
#include "engine/folder_packer.h"
#include "engine/media_extraction.h"
#include "engine/odf_manifest.h"
#include "engine/raw_inflate.h"
#include "engine/salvage_scan.h"
#include "engine/verified_entries.h"
#include "engine/work_folder.h"
#include "platform/entry_names.h"
#include "platform/file_info.h"
#include "platform/file_io.h"
#include "platform/folder_removal.h"
#include "platform/temp_paths.h"

namespace keelmend {
namespace {

// Tails of job log lines: each is appended to the item text, so every line about a file starts
// with that file's path.
constexpr const char* kPreviewAvailable = " preview of file is available....\r\n";
constexpr const char* kRepaired = "  Repaired....\r\n";
constexpr const char* kOpenFailed = " extraction of file failed....\r\n";
constexpr const char* kRepairStopped =
    " file is not extracting as process has been stop by the user.... \r\n";
constexpr const char* kNotRepaired = " not Repaired....\r\n";
constexpr const char* kRepairCompleted = "Repairing process completed....\r\n";

constexpr const char* kSaveStarts = " saving of file starts....\r\n";
constexpr const char* kMediaDone = " Media extraction is done....\r\n";
// Put in front of every saved archive's name, and again in front of each candidate name that
// OutputName tests against the listed sources.
const std::string kArchivePrefix = "VANTRELREP_";
constexpr const char* kNoMedia = " no media content is present in the file....\r\n";
constexpr const char* kMediaFolderFailed = " media content not copied, its folder cannot be made (";
constexpr const char* kSaveDone = " saving of file done....\r\n";
constexpr const char* kCannotSave = " cannot be saved,as it is not Repaired.\r\n";
constexpr const char* kSaveStopped =
    " file is not saving as process has been stop by the user.... \r\n";
constexpr const char* kNotSaved = " not saved....\r\n";
constexpr const char* kSaveCompleted = "Saving processing completed....\r\n";

// The engine's helpers log lines without the file in front ("  manifest.xml
// regenerated...."); in the job log every line about a file starts with it.
class FilePrefixedLog final : public LogSink {
 public:
  // Holds the sink by reference, so it must not outlive `log`; in RepairFile it is a local of the
  // same call.
  FilePrefixedLog(LogSink& log, std::string_view prefix) : log_(log), prefix_(prefix) {}
  void Log(std::string_view text, Colour colour) override {
    // The prefix is copied in front of every line, and the colour passes through unchanged.
    std::string line = prefix_;
    line.append(text);
    log_.Log(line, colour);
  }

 private:
  LogSink& log_;
  std::string prefix_;
};

// The part of an item text after its last separator.
std::string FileNameOf(std::string_view itemText) {
  // Example: "C:\\data\\db.odb" gives "db.odb", and "a/b\\c.odb" gives "c.odb". Text with no
  // separator comes back whole, and text ending in a separator gives "".
  const std::size_t slash = itemText.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? itemText : itemText.substr(slash + 1));
}

// Pairs the report and the entry list by index and walks only the shorter one. Finding no written
// content.xml of at least kDescriptorKeepThreshold bytes makes Summarise count it as regenerated.
bool SalvagedDescriptorKept(const ExtractionReport& report,
                            const std::vector<SalvagedEntry>& entries) {
  for (std::size_t i = 0; i < report.entries.size() && i < entries.size(); ++i) {
    if (report.entries[i].outcome == EntryOutcome::kWritten && entries[i].name == "content.xml" &&
        entries[i].uncompressedSize >= kDescriptorKeepThreshold)
      return true;
  }
  return false;
}

// The name must match exactly, so an entry named "mimetype" inside a folder does not count.
bool HasWritten(const ExtractionReport& report, const std::vector<SalvagedEntry>& entries,
                std::string_view name) {
  for (std::size_t i = 0; i < report.entries.size() && i < entries.size(); ++i)
    if (report.entries[i].outcome == EntryOutcome::kWritten && entries[i].name == name) return true;
  return false;
}

// This starts the regenerated list, and RepairFile later appends the database and manifest files
// to it. Damaged and skipped names are stored in their shown form.
void Summarise(const ExtractionReport& report, const std::vector<SalvagedEntry>& entries,
               FileRepairSummary& summary) {
  summary.entriesFound = entries.size();
  summary.entriesWritten = report.written;
  for (std::size_t i = 0; i < report.entries.size() && i < entries.size(); ++i) {
    const EntryOutcome outcome = report.entries[i].outcome;
    if (outcome == EntryOutcome::kDamaged)
      summary.damaged.push_back(ShownEntryName(entries[i].name));
    if (outcome == EntryOutcome::kSkipped)
      summary.skipped.push_back(ShownEntryName(entries[i].name));
  }
  if (!SalvagedDescriptorKept(report, entries)) summary.regenerated.push_back("content.xml");
  if (!HasWritten(report, entries, "mimetype")) summary.regenerated.push_back("mimetype");
}

// The database files the source ends inside were never listed; what their
// streams give before the cut goes to the cut folder for the recovery.
void KeepCutDatabasePrefixes(const std::filesystem::path& source,
                             const std::filesystem::path& workFolder,
                             const std::vector<SalvagedEntry>& cutEntries) {
  // DamagedPrefixTarget gives an empty path for a name that has no cut-folder target, and such
  // entries are passed over.
  for (const SalvagedEntry& e : cutEntries) {
    const std::filesystem::path target = DamagedPrefixTarget(workFolder, e.name);
    if (!target.empty()) KeepCutEntryPrefix(source, e, target);
  }
}

// The file at `path` holds exactly `size` bytes of CRC-32 `crc`.
bool FileHolds(const std::filesystem::path& path, std::uint64_t size, std::uint32_t crc) {
  // Opened without exclusive access. A size that differs fails before any byte is read.
  platform::InputFile file;
  if (!file.Open(path, nullptr, /*exclusive=*/false) || file.Size() != size) return false;
  file.AdviseSequential();
  // The buffer holds at most 1 MiB and less for a smaller file. For size 0 the loop never runs and
  // `got` stays 0, the CRC of nothing.
  std::vector<unsigned char> buffer(std::min<std::uint64_t>(size, 1u << 20));
  std::uint32_t got = 0;
  for (std::uint64_t at = 0; at < size;) {
    const std::int64_t n =
        file.ReadAt(at, buffer.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at)));
    // A read that returns nothing or fails ends with false, so the loop cannot spin at one offset.
    if (n <= 0) return false;
    got = Crc32(got, buffer.data(), static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return got == crc;
}

// The entries the save may write by copying the source's compressed bytes:
// unpacked intact with their CRC checked, from one whole stream. Their work
// files are checked again once the repair is done (FinishVerifiedEntries).
VerifiedEntries CandidateEntries(const std::filesystem::path& source,
                                 const std::vector<SalvagedEntry>& entries,
                                 const ExtractionReport& report) {
  VerifiedEntries verified;
  const auto sourceInfo = platform::ReadFileInfo(source);
  // Without the source's size and time the record stays empty, and no entry can be copied from the
  // source.
  if (!sourceInfo) return verified;
  std::error_code ec;
  // Kept absolute so that SaveOne can compare it with the absolute path of its own item.
  verified.sourcePath = std::filesystem::absolute(source, ec).string();
  verified.sourceSize = sourceInfo->size;
  verified.sourceModifiedNs = sourceInfo->modifiedNanoseconds;
  // Two passes: the first counts the qualifying entries and their name bytes so that Reserve can
  // size the record once.
  const std::size_t n = std::min(report.entries.size(), entries.size());
  std::size_t count = 0;
  std::size_t nameBytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (report.entries[i].outcome != EntryOutcome::kWritten || !report.entries[i].reusable)
      continue;
    ++count;
    nameBytes += entries[i].name.size();
  }
  verified.Reserve(count, nameBytes);  // no growth while the whole report is held
  for (std::size_t i = 0; i < n; ++i) {
    const EntryResult& r = report.entries[i];
    const SalvagedEntry& e = entries[i];
    if (r.outcome != EntryOutcome::kWritten || !r.reusable) continue;
    VerifiedEntry v;
    v.dataOffset = e.dataOffset;
    v.compressedSize = e.compressedSize;
    v.uncompressedSize = e.uncompressedSize;
    v.crc = e.crc32;
    v.packedCrc = r.packedCrc;
    // ZIP method numbers: 8 for an entry that was inflated, 0 for one that was stored.
    v.method = r.inflated ? 8 : 0;
    // Keyed by the entry name as it maps to a work file path and back, so FinishVerifiedEntries
    // can join it onto the work folder.
    verified.Add(platform::RelativePathToEntryName(EntryOutputPath({}, e.name)), v);
  }
  return verified;
}

// Keeps the candidates whose work files still hold exactly the bytes the
// entry gave now that the repair's later steps (database recovery, manifest,
// times) are done, records the size and time those files have, and writes
// the record next to the work folder.
void FinishVerifiedEntries(VerifiedEntries& verified, const std::filesystem::path& workFolder) {
  // Runs after StampEntryTimes, so the size and time recorded are those the packed file will have.
  // A work file rewritten by a later step no longer has the listed size or CRC, and its entry is
  // dropped.
  verified.Retain([&workFolder](std::string_view name, VerifiedEntry& v) {
    const std::filesystem::path file = workFolder / std::filesystem::path(name);
    const auto info = platform::ReadFileInfo(file);
    if (!info || !FileHolds(file, v.uncompressedSize, v.crc)) return false;
    v.fileSize = info->size;
    v.fileModifiedNs = info->modifiedNanoseconds;
    return true;
  });
  // With no candidate left no record is written. RepairFile already removed any older record, so a
  // save then finds none.
  if (verified.size() > 0) verified.Save(VerifiedEntriesPath(workFolder));
}

void StopRemainingRepairs(const std::vector<std::string>& itemTexts, std::size_t from,
                          JobSinks& sinks) {
  // Every row from `from` on gets a stop line, a red not-repaired line and the separator. Their
  // summaries keep `opened` false.
  for (std::size_t j = from; j < itemTexts.size(); ++j) {
    const std::string& path = itemTexts[j];
    sinks.log.Log(path + kRepairStopped, kLogBlack);
    sinks.log.Log(path + kNotRepaired, kLogRed);
    sinks.log.Log(joblog::kAsteriskLine, kLogBlack);
    sinks.observer.FileRepairStopped(j);
  }
}

void FinishRepairJob(std::size_t n, JobSinks& sinks) {
  // The total bar is set to the full count also when the job stopped early or failed.
  sinks.totalProgress.SetPosition(static_cast<std::uint32_t>(n));
  sinks.log.Log(kRepairCompleted, kLogBlack);
  sinks.log.Log(joblog::kUnderscoreLine, kLogBlack);
}

}  // namespace

std::string ShownEntryName(std::string_view listedName) {
  // Backslashes become '/', so shown names use a single separator.
  std::string shown = platform::EntryNameForDisplay(listedName);
  for (char& c : shown)
    if (c == '\\') c = '/';
  return shown;
}

FileRepairSummary RepairFile(const std::filesystem::path& source, const std::string& itemText,
                             const std::filesystem::path& workFolder, JobSinks& sinks) {
  FileRepairSummary summary;
  std::vector<SalvagedEntry> entries;
  std::vector<SalvagedEntry> cutEntries;  // deflated entries the file ends inside
  // A scan that fails leaves `opened` false and creates nothing. RunRepairJob then reports the row
  // as failing to open.
  if (!SalvageScan(source, entries, sinks.log, sinks.stop, sinks.notify, &cutEntries)) {
    sinks.log.Log(itemText + kOpenFailed, kLogBlack);
    return summary;
  }
  summary.opened = true;

  platform::ErrorCode error{};
  platform::CreateFolder(workFolder, &error);  // a failure shows up as entry errors
  // This is removed first: should this repair end without writing a record, a later save must not
  // load the one from an earlier repair.
  platform::RemoveFile(VerifiedEntriesPath(workFolder), nullptr);  // an earlier repair's

  // Damaged database files keep their readable first part in the cut
  // folder; one left from an earlier repair of the same row goes first.
  std::error_code ec;
  std::filesystem::remove_all(CutFolderOf(workFolder), ec);
  entries.shrink_to_fit();  // the list is complete: no room kept for more
  FilePrefixedLog fileLog(sinks.log, itemText);
  VerifiedEntries verified;
  FirebirdRecovery firebird;
  {
    // The lambda is the same cut-folder mapping that KeepCutDatabasePrefixes uses, so damaged
    // database entries end up where the recovery steps look.
    const ExtractionReport report = ExtractEntries(
        entries, workFolder, source, sinks.fileProgress, sinks.notify, sinks.log,
        [&workFolder](std::string_view name) { return DamagedPrefixTarget(workFolder, name); });
    Summarise(report, entries, summary);
    // Must run while the report still exists; the record takes its own copy of what it needs.
    verified = CandidateEntries(source, entries, report);
    KeepCutDatabasePrefixes(source, workFolder, cutEntries);
    firebird = RecoverFirebirdBackup(source, entries, report, workFolder, fileLog);
  }  // the report of every entry goes before the steps that list the folder again

  // The order matters: the database steps write files, the manifest then lists them, the times are
  // stamped after all writing, and the verified check runs last to see the final bytes.
  const HsqlRowRecovery rows = RecoverHsqldbRows(workFolder, fileLog);
  const DatabaseRecovery recovery = RecoverDatabase(workFolder, fileLog);
  // The notes come in step order: HSQLDB rows, then Firebird, then the general database recovery.
  summary.notes = rows.notes;
  summary.notes.insert(summary.notes.end(), firebird.notes.begin(), firebird.notes.end());
  summary.notes.insert(summary.notes.end(), recovery.notes.begin(), recovery.notes.end());
  if (rows.rebuilt) summary.regenerated.push_back("database/script");
  if (firebird.written) summary.regenerated.push_back("database/firebird.fbk");
  if (recovery.wroteProperties) summary.regenerated.push_back("database/properties");
  const ManifestRepair manifest = EnsureManifest(workFolder, fileLog);
  if (manifest.regenerated) summary.regenerated.push_back("META-INF/manifest.xml");
  StampEntryTimes(workFolder, entries);
  FinishVerifiedEntries(verified, workFolder);

  // Any file the scan could open is logged as repaired, whatever the later steps found.
  sinks.log.Log(itemText + kPreviewAvailable, kLogBlack);
  sinks.log.Log(itemText + kRepaired, kLogGreen);
  sinks.log.Log(joblog::kAsteriskLine, kLogBlack);
  return summary;
}

std::vector<FileRepairSummary> RunRepairJob(const std::vector<std::string>& itemTexts,
                                            const std::filesystem::path& workRoot,
                                            JobSinks& sinks) {
  const std::size_t n = itemTexts.size();
  std::vector<FileRepairSummary> summaries(n);
  sinks.totalProgress.Start(static_cast<std::uint32_t>(n));
  platform::ErrorCode error{};
  // Failing to make the temp directory or the private work root fails every row, and no file is
  // read.
  if (!platform::EnsureUserTempDirectory(&error) ||
      !platform::CreatePrivateFolder(workRoot, &error)) {
    // A work root that is a link, or another user's, is never written into.
    sinks.notify.Notify("The work folder " + workRoot.string() +
                        " cannot be used: " + platform::ErrorText(error));
    for (std::size_t i = 0; i < n; ++i) {
      sinks.log.Log(itemTexts[i] + kOpenFailed, kLogBlack);
      sinks.observer.FileOpenFailed(i);
    }
    FinishRepairJob(n, sinks);
    return summaries;
  }
  // The stop check runs here only between rows; SalvageScan gets the stop sink as well.
  for (std::size_t i = 0; i < n; ++i) {
    if (!sinks.stop.ShouldContinue()) {
      StopRemainingRepairs(itemTexts, i, sinks);
      break;
    }
    const std::string& path = itemTexts[i];
    // The name depends on both the path and the row index; SaveOne builds it the same way to find
    // this folder.
    const std::filesystem::path folder = workRoot / WorkFolderName(path, static_cast<int>(i));
    summaries[i] = RepairFile(std::filesystem::path(path), path, folder, sinks);
    if (summaries[i].opened)
      sinks.observer.FileRepaired(i);
    else
      sinks.observer.FileOpenFailed(i);
    sinks.totalProgress.SetPosition(static_cast<std::uint32_t>(i + 1));
  }
  FinishRepairJob(n, sinks);
  return summaries;
}

namespace {

// "db.odb" -> "db (2).odb": the copy number goes before the extension.
std::string NumberedName(const std::string& name, int copy) {
  // Copy 1 keeps the name. "db.odb" with 3 gives "db (3).odb", "a.tar.gz" gives "a.tar (2).gz",
  // and ".hidden" (dot at 0) gives ".hidden (2)".
  if (copy <= 1) return name;
  const std::size_t dot = name.find_last_of('.');
  const std::string suffix = " (" + std::to_string(copy) + ")";
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

class SaveRun {
 public:
  SaveRun(const SaveRequest& request, JobSinks& sinks) : request_(request), sinks_(sinks) {}

  std::vector<FileSaveSummary> Run() {
    const std::size_t n = request_.items.size();
    std::vector<FileSaveSummary> summaries(n);
    sinks_.totalProgress.Start(static_cast<std::uint32_t>(n));
    // Rows not repaired are logged and passed over without a stop check. The stop sink is asked
    // only before a repaired row.
    for (std::size_t i = 0; i < n; ++i) {
      const SaveItem& item = request_.items[i];
      if (item.repaired) {
        if (!sinks_.stop.ShouldContinue()) {
          StopRemaining(i, summaries);
          break;
        }
        summaries[i] = SaveOne(i);
      } else {
        sinks_.log.Log(item.itemText + kCannotSave, kLogRed);
        sinks_.observer.FileNotRepaired(i);
      }
      sinks_.log.Log(joblog::kAsteriskLine, kLogBlack);
      sinks_.totalProgress.SetPosition(static_cast<std::uint32_t>(i + 1));
    }
    // Also fills the bar when the loop broke off at a stop.
    sinks_.totalProgress.SetPosition(static_cast<std::uint32_t>(n));
    sinks_.log.Log(kSaveCompleted, kLogBlack);
    sinks_.log.Log(joblog::kUnderscoreLine, kLogBlack);
    return summaries;
  }

 private:
  // The name this file's outputs carry within this save: its own, or a
  // numbered one when an earlier file of this save took it or when the
  // archive would replace one of the listed damaged files (those are only
  // ever read).
  std::string OutputName(const std::string& itemText) {
    // Example: rows "x/db.odb" and "y/db.odb" give "db.odb" and then "db (2).odb". Names only have
    // to be unique within this save, because `taken_` lives as long as the SaveRun.
    const std::string name = FileNameOf(itemText);
    bool sourceInTheWay = false;
    for (int copy = 1;; ++copy) {
      std::string candidate = NumberedName(name, copy);
      if (IsListedSource(request_.destination / (kArchivePrefix + candidate))) {
        sourceInTheWay = true;
        continue;
      }
      if (taken_.insert(candidate).second) {
        // `sourceInTheWay` tells whether any lower copy number hit a listed source, and so picks
        // which reason is logged.
        if (copy > 1)
          sinks_.log.Log(
              itemText + " is saved as " + kArchivePrefix + candidate +
                  (sourceInTheWay
                       ? ", as a listed file has the name " + kArchivePrefix + name
                       : std::string(", as an earlier file of this save has the same name")) +
                  "....\r\n",
              kLogBlack);
        return candidate;
      }
    }
  }

  void ExtractMedia(const std::string& path, const std::filesystem::path& workFolder,
                    const std::string& name, FileSaveSummary& summary) {
    // Named after the output name, so a numbered copy gets its own media folder as well.
    const std::filesystem::path mediaFolder = request_.destination / (name + "_MediaContent");
    platform::ErrorCode error{};
    // Goes on when the folder was made or when the path is a symbolic link; any other failure logs
    // a red line and copies nothing.
    if (!platform::CreateFolder(mediaFolder, &error) &&
        platform::KindOfPath(mediaFolder) != platform::PathKind::kSymlink) {
      // A file of that name is the user's: it stays, and the pictures are
      // not copied anywhere.
      sinks_.log.Log(path + kMediaFolderFailed + platform::ErrorText(error) + ")....\r\n", kLogRed);
      return;
    }
    MediaExtraction media;
    media.SetMediaFolder(mediaFolder);
    media.ExtractMediaFiles(workFolder);
    // Removing succeeds only for an empty folder: then there was nothing to copy.
    if (platform::RemoveEmptyFolder(mediaFolder, &error)) {
      sinks_.log.Log(path + kNoMedia, kLogBlack);
    } else {
      summary.mediaFolder = mediaFolder;
      sinks_.log.Log(path + kMediaDone, kLogBlack);
    }
  }

  // A file the archive could not take is lost from the saved copy: each one
  // gets a red line, so a save that drops data never reads as complete.
  void LogLeftOut(const std::string& path, const PackResult& packed) {
    // The reason is chosen from the status; any status other than the first two gets the
    // entry-count reason.
    for (const PackResult::Skipped& s : packed.skipped) {
      const char* why = s.status == Status::kSourceUnreadable ? "it cannot be read"
                        : s.status == Status::kNameTooLong
                            ? "its name is longer than 259 bytes"
                            : "the archive holds 65,535 entries already";
      sinks_.log.Log(path + " entry " + platform::EntryNameForDisplay(s.name) +
                         " is left out of the saved file (" + why + ")....\r\n",
                     kLogRed);
    }
  }

  bool IsListedSource(const std::filesystem::path& archive) const {
    for (const SaveItem& item : request_.items) {
      std::error_code ec;
      // `equivalent` compares file identities, so two spellings of one file match. When either
      // path does not exist it reports an error and false, so an unused name is never in the way.
      if (std::filesystem::equivalent(archive, std::filesystem::path(item.itemText), ec))
        return true;
    }
    return false;
  }

  FileSaveSummary SaveOne(std::size_t row) {
    FileSaveSummary summary;
    const std::string& path = request_.items[row].itemText;
    sinks_.log.Log(path + kSaveStarts, kLogBlack);
    const std::string name = OutputName(path);
    const std::filesystem::path archive = request_.destination / (kArchivePrefix + name);
    const std::filesystem::path workFolder =
        request_.workRoot / WorkFolderName(path, static_cast<int>(row));

    PackResult packed;
    std::error_code ec;
    // The error code is ignored: a path that cannot be examined counts as a missing folder.
    if (std::filesystem::is_directory(workFolder, ec)) {
      // What the repair of this very source verified, if anything.
      auto verified = VerifiedEntries::Load(VerifiedEntriesPath(workFolder));
      // A record left by a repair of another source is dropped, and the folder is then packed
      // without it.
      if (verified && verified->sourcePath != std::filesystem::absolute(path, ec).string())
        verified.reset();
      packed = packer_.PackFolder(workFolder, archive, {}, verified ? &*verified : nullptr);
    } else {
      packed.Fail(Status::kFolderMissing, "its repaired content is gone; repair it again");
    }
    // Media are taken from the work folder whether or not packing succeeded.
    if (request_.extractMedia) ExtractMedia(path, workFolder, name, summary);

    // Entries left out of the archive are logged in red, yet the row still counts as Saved.
    if (packed.ok()) {
      LogLeftOut(path, packed);
      summary.outcome = SaveOutcome::Saved;
      summary.archive = archive;
      sinks_.log.Log(path + kSaveDone, kLogGreen);
      sinks_.observer.FileSaved(row, archive);
    } else {
      summary.outcome = SaveOutcome::Failed;
      summary.error = packed.error;
      sinks_.log.Log(path + " saving of file failed (" + packed.error + ")....\r\n", kLogRed);
      sinks_.observer.FileSaveFailed(row);
    }
    return summary;
  }

  void StopRemaining(std::size_t from, std::vector<FileSaveSummary>& summaries) {
    // Every row from `from` on is marked Stopped, including rows that were never repaired.
    for (std::size_t j = from; j < request_.items.size(); ++j) {
      const std::string& path = request_.items[j].itemText;
      sinks_.log.Log(path + kSaveStopped, kLogBlack);
      sinks_.log.Log(path + kNotSaved, kLogRed);
      sinks_.log.Log(joblog::kAsteriskLine, kLogBlack);
      summaries[j].outcome = SaveOutcome::Stopped;
      sinks_.observer.FileSaveStopped(j);
    }
  }

  // Held by reference. A SaveRun lives only within RunSaveJob's one expression, so the request
  // outlives it.
  const SaveRequest& request_;
  JobSinks& sinks_;
  // One packer serves every row of this save.
  FolderPacker packer_;
  // The output names given so far in this save, so that no two rows share one.
  std::set<std::string> taken_;
};

}  // namespace

std::vector<FileSaveSummary> RunSaveJob(const SaveRequest& request, JobSinks& sinks) {
  return SaveRun(request, sinks).Run();
}

}  // namespace keelmend
