#include "engine/entry_times.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "platform/entry_names.h"
#include "platform/file_info.h"

namespace keelmend {

namespace {

// An entry's file (relative, with '/') and its local time; `order` keeps the
// entries' order among files of one name, the last of which counts.
struct FileTime {
  std::string relative;
  std::size_t order = 0;
  std::int64_t local = 0;
};

bool Before(const FileTime& a, const FileTime& b) {
  return a.relative != b.relative ? a.relative < b.relative : a.order < b.order;
}

// Entry times by file, sorted: a plain list rather than a map of paths, whose
// nodes and path components cost a source of many thousand entries several
// times its names.
std::vector<FileTime> TimesByFile(const std::vector<SalvagedEntry>& entries,
                                  std::optional<std::int64_t>& newest) {
  std::vector<FileTime> byFile;
  byFile.reserve(entries.size());
  for (const SalvagedEntry& entry : entries) {
    const auto local = platform::DosDateTimeToLocal(entry.dosDate, entry.dosTime);
    if (!local) continue;
    newest = std::max(newest.value_or(*local), *local);
    const platform::EntryPath rel = platform::EntryNameToRelativePath(entry.name);
    if (rel.status == platform::EntryNameStatus::kOk)
      byFile.push_back({rel.relative.generic_string(), byFile.size(), *local});
  }
  std::sort(byFile.begin(), byFile.end(), Before);
  return byFile;
}

}  // namespace

void StampEntryTimes(const std::filesystem::path& workFolder,
                     const std::vector<SalvagedEntry>& entries) {
  constexpr std::int64_t kDosEpochLocal = 315532800;  // 1980-01-01 00:00:00
  std::optional<std::int64_t> newest;
  const std::vector<FileTime> byFile = TimesByFile(entries, newest);
  const std::int64_t offset = platform::CurrentUtcOffset();
  const std::int64_t fallback = newest.value_or(kDosEpochLocal);
  platform::WalkFiles(
      workFolder, [&](const std::filesystem::path& file, const std::filesystem::path& relative) {
        // The last entry of this name: the one just before the first entry
        // that sorts after every entry of the name.
        const FileTime key{relative.generic_string(), SIZE_MAX, 0};
        const auto after = std::upper_bound(byFile.begin(), byFile.end(), key, Before);
        const bool found = after != byFile.begin() && std::prev(after)->relative == key.relative;
        platform::SetFileTimes(file, (found ? std::prev(after)->local : fallback) - offset);
        return true;
      });
}

}  // namespace keelmend
