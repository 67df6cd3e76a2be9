/*
 * Implements the two commands of the command-line tool. Scan runs the salvage scan on one file and
 * prints the entries it finds, either as a JSON array or as an aligned table. Repair first runs
 * the repair job over every file into a private work root, then runs the save job into the
 * destination folder, then deletes the work root and prints one summary per file. The interrupt
 * guard is created before any job starts. During the repair it answers "stop" only between files.
 * The save uses a stop that never stops, so every file repaired before a Ctrl+C is still saved.
 */
#include "cli/cli_commands.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "cli/interrupt_guard.h"
#include "cli/terminal_sinks.h"
#include "engine/repair_pipeline.h"
#include "engine/salvage_scan.h"
#include "engine/work_folder.h"
#include "platform/temp_paths.h"

namespace keelmend::cli {
namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// Prints one object per line, with a comma in front of every object after the first. Two entries
// print as "[\n  {...},\n  {...}\n]" and no entries print as "[]".
void PrintEntriesJson(const std::vector<SalvagedEntry>& entries) {
  std::printf("[");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SalvagedEntry& e = entries[i];
    std::printf(
        "%s\n  {\"name\": %s, \"compressedSize\": %llu, \"uncompressedSize\": %llu, "
        "\"dataOffset\": %llu, \"method\": %u, \"modified\": %s}",
        i ? "," : "", JsonString(ShownEntryName(e.name)).c_str(),
        static_cast<unsigned long long>(e.compressedSize),
        static_cast<unsigned long long>(e.uncompressedSize),
        static_cast<unsigned long long>(e.dataOffset), e.method,
        JsonString(e.ModifiedText()).c_str());
  }
  // The newline before the closing bracket is printed only when at least one object was printed.
  std::printf("%s]\n", entries.empty() ? "" : "\n");
}

void PrintEntriesTable(const std::vector<SalvagedEntry>& entries) {
  std::printf("%12s %12s %12s  %-40s %s\n", "compressed", "size", "offset", "modified", "name");
  for (const SalvagedEntry& e : entries) {
    std::printf("%12llu %12llu %12llu  %-40s %s\n",
                static_cast<unsigned long long>(e.compressedSize),
                static_cast<unsigned long long>(e.uncompressedSize),
                static_cast<unsigned long long>(e.dataOffset), e.ModifiedText().c_str(),
                ShownEntryName(e.name).c_str());
  }
  // Chooses the singular for exactly one entry: "1 entry found", otherwise "0 entries found" or "3
  // entries found".
  std::printf("%zu entr%s found\n", entries.size(), entries.size() == 1 ? "y" : "ies");
}

// A work root of this run's own, so that a window open at the same time
// keeps its work folders.
std::filesystem::path PrivateWorkRoot() {
  std::random_device random;
  char suffix[16];
  // One random_device draw, printed as eight hex digits, names the folder; the value 42 gives
  // BsTmp-cli-0000002a.
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return platform::UserTempDirectory() / (std::string("BsTmp-cli-") + suffix);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  // Puts ", " between names but not before the first one; an empty list gives an empty string.
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Checks in this order: a file stopped before its repair, then a file that could not be opened,
// then the repair counts, then the save outcome. A null s prints only the repair part.
void PrintSummary(const std::string& file, const FileRepairSummary& r, const FileSaveSummary* s,
                  bool stopped) {
  std::printf("%s:\n", file.c_str());
  if (stopped) {
    std::printf("  stopped (Ctrl+C) before its repair; nothing repaired\n");
    return;
  }
  if (!r.opened) {
    std::printf("  could not be read; nothing repaired\n");
    return;
  }
  std::printf("  entries found: %zu, unpacked intact: %zu\n", r.entriesFound, r.entriesWritten);
  if (!r.damaged.empty())
    std::printf("  damaged and left out: %zu (%s)\n", r.damaged.size(), Joined(r.damaged).c_str());
  if (!r.skipped.empty())
    std::printf("  skipped (unusable names): %zu (%s)\n", r.skipped.size(),
                Joined(r.skipped).c_str());
  if (!r.regenerated.empty()) std::printf("  regenerated: %s\n", Joined(r.regenerated).c_str());
  for (const std::string& note : r.notes) std::printf("  database: %s\n", note.c_str());
  if (s == nullptr) return;
  if (s->outcome == SaveOutcome::Saved) {
    std::printf("  saved as: %s\n", s->archive.string().c_str());
    if (!s->mediaFolder.empty())
      std::printf("  pictures in: %s\n", s->mediaFolder.string().c_str());
  } else if (s->outcome == SaveOutcome::Failed) {
    std::printf("  NOT saved: %s\n", s->error.c_str());
  } else {
    std::printf("  NOT saved\n");
  }
}

}  // namespace

int Scan(const std::string& file, const Options& options) {
  TerminalLog log(stderr);
  NullLog quiet;
  TerminalNotify notify;
  InterruptGuard interrupts;
  InterruptStop stop(interrupts);
  std::vector<SalvagedEntry> entries;
  // In JSON mode the log goes to a NullLog, so stdout holds only the JSON. In table mode the log
  // goes to stderr. A failed scan returns 1 before anything is printed.
  if (!SalvageScan(std::filesystem::path(file), entries,
                   options.json ? static_cast<LogSink&>(quiet) : log, stop, notify))
    return 1;
  if (options.json)
    PrintEntriesJson(entries);
  else
    PrintEntriesTable(entries);
  return 0;
}

int Repair(const std::vector<std::string>& files, const Options& options) {
  std::error_code ec;
  const std::filesystem::path out(options.out);
  // A missing destination is created together with its parents. If it cannot be created, the
  // command ends with status 1 before any job starts.
  if (!std::filesystem::is_directory(out, ec)) {
    std::filesystem::create_directories(out, ec);
    if (ec) {
      std::fprintf(stderr, "keelmend-cli: cannot create the folder %s: %s\n", options.out.c_str(),
                   ec.message().c_str());
      return 1;
    }
  }

  TerminalLog stdoutLog(stdout);
  TerminalProgress progress;
  LogBelowProgress log(stdoutLog, progress);
  TerminalNotify notify;
  // Ctrl+C stops the repair after the file in hand; every file repaired by
  // then is saved (the save itself is not stopped by the first Ctrl+C).
  InterruptGuard interrupts;
  // One object serves the repair job both as its stop query and as its observer, because the
  // observer calls mark the file boundaries that the stop query needs.
  FileBoundaryStop repairStop(interrupts);
  JobSinks sinks{log, progress.File(), progress.Total(), notify, repairStop, repairStop};
  NeverStop saveStop;
  JobObserver saveObserver;
  JobSinks saveSinks{log, progress.File(), progress.Total(), notify, saveStop, saveObserver};

  std::vector<std::string> items;
  for (const std::string& f : files) items.push_back(std::filesystem::absolute(f, ec).string());

  const std::filesystem::path workRoot = PrivateWorkRoot();
  // Registered before the repair starts, so that a second Ctrl+C during either job deletes this
  // folder.
  interrupts.SetWorkRoot(workRoot);
  const std::vector<FileRepairSummary> repairs = RunRepairJob(items, workRoot, sinks);

  SaveRequest request;
  request.destination = out;
  request.workRoot = workRoot;
  request.extractMedia = options.media;
  // repairs[i] and saves[i] are read by the index of items, so each job is expected to return one
  // summary per item, in the same order. The opened flag tells the save which files have anything
  // to save.
  for (std::size_t i = 0; i < items.size(); ++i)
    request.items.push_back({items[i], repairs[i].opened});
  const std::vector<FileSaveSummary> saves = RunSaveJob(request, saveSinks);
  // Clears the bar before the summary lines are printed.
  progress.Clear();

  ClearFolderContents(workRoot);
  // A failure to remove the folder is caught in ec and does not change the exit status.
  std::filesystem::remove(workRoot, ec);

  int status = 0;
  std::printf("\n");
  for (std::size_t i = 0; i < items.size(); ++i) {
    PrintSummary(items[i], repairs[i], &saves[i], repairStop.Stopped(i));
    // Any file that was not opened, or was not saved, makes the whole command return 1.
    if (!repairs[i].opened || saves[i].outcome != SaveOutcome::Saved) status = 1;
  }
  return status;
}

}  // namespace keelmend::cli
