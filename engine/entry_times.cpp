#include "engine/entry_times.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/entry_names.h"
#include "platform/file_info.h"

namespace keelmend {

void StampEntryTimes(const std::filesystem::path& workFolder,
                     const std::vector<SalvagedEntry>& entries) {
  constexpr std::int64_t kDosEpochLocal = 315532800;  // 1980-01-01 00:00:00
  std::map<std::filesystem::path, std::int64_t> byFile;
  std::optional<std::int64_t> newest;
  for (const SalvagedEntry& entry : entries) {
    const auto local = platform::DosDateTimeToLocal(entry.dosDate, entry.dosTime);
    if (!local) continue;
    newest = std::max(newest.value_or(*local), *local);
    const platform::EntryPath rel = platform::EntryNameToRelativePath(entry.name);
    if (rel.status == platform::EntryNameStatus::kOk) byFile[rel.relative] = *local;
  }
  const std::int64_t offset = platform::CurrentUtcOffset();
  const std::int64_t fallback = newest.value_or(kDosEpochLocal);
  platform::WalkFiles(
      workFolder, [&](const std::filesystem::path& file, const std::filesystem::path& relative) {
        const auto found = byFile.find(relative);
        const std::int64_t local = found != byFile.end() ? found->second : fallback;
        platform::SetFileTimes(file, local - offset);
        return true;
      });
}

}  // namespace keelmend
