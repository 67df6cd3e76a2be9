/*
 * Packs a folder into an ODF archive in a fixed order. PackFolder lists the files, keeping their
 * names in one shared buffer, and sorts them by name. It opens a temporary archive next to the
 * target and writes `mimetype` first, then every other file. It closes the archive and renames it
 * over the target only when every step succeeded. A file the writer can leave out is recorded and
 * skipped, any other failure stops the packing, and a failed packing removes its temporary file
 * and reports no entries.
 */
#include "engine/folder_packer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>
#include <system_error>

#include "platform/entry_names.h"
#include "platform/error_text.h"
#include "platform/file_info.h"
#include "platform/file_io.h"

namespace keelmend {
namespace {

// Matched against entry names to find the folder's own mimetype file; AddFiles skips it because
// AddMimetype has already written that entry first.
constexpr std::string_view kMimetypeName = "mimetype";
constexpr int kTempNameAttempts = 100;

// Creates the temporary archive next to `archivePath`, under a name no file has.
std::unique_ptr<ZipWriteHandle> OpenTemporary(const std::filesystem::path& archivePath,
                                              const ZipWriterSettings& settings,
                                              std::filesystem::path& tempPath,
                                              platform::ErrorCode& error) {
  // Clock and address make names that differ between runs and packers;
  // CreateNew keeps any clash harmless.
  std::mt19937 random(
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                 reinterpret_cast<std::uintptr_t>(&tempPath)));
  const std::filesystem::path folder = archivePath.parent_path();
  // Each try draws a number below 1,000,000,000, e.g. "base.odb.keelmend-123456789.tmp". Only a
  // failure where that name already exists leads to another try.
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::filesystem::path candidate = archivePath.filename();
    candidate += ".keelmend-" + std::to_string(random() % 1000000000u) + ".tmp";
    tempPath = folder / candidate;
    if (auto handle = ZipWriterOpen(tempPath, ZipCreateMode::kCreateNew, settings)) return handle;
    error = platform::LastErrorCode();
    std::error_code ec;
    // The open failed although the name is free, so another name would not help: give up with
    // `error` holding the reason.
    if (!std::filesystem::exists(std::filesystem::symlink_status(tempPath, ec))) return nullptr;
  }
  return nullptr;
}

// The time the generated mimetype entry gets: that of the newest file packed
// (`newest`, INT64_MIN when there is none), or of the folder when it holds
// none, so a repacking gives the same bytes.
platform::FileTimes GeneratedMimetypeTimes(std::int64_t newest,
                                           const std::filesystem::path& folder) {
  // INT64_MIN means no file's info could be read; an unreadable folder then gives time 0.
  if (newest == INT64_MIN) {
    const auto info = platform::ReadFileInfo(folder);
    newest = info ? info->times.modified : 0;
  }
  return {newest, newest, newest};
}

// A file whose source or name the archive cannot take is left out; any other
// failure ends the packing.
bool IsSkippable(Status status) {
  // These statuses concern one file, so the archive can be finished without it.
  switch (status) {
    case Status::kSourceUnreadable:
    case Status::kBadArguments:
    case Status::kNameTooLong:
    case Status::kTooManyEntries: return true;
    default: return false;
  }
}

// Maps by the writer's result code, so statuses sharing a code share a text; codes not listed get
// the generic text.
std::string CodeText(Status status) {
  switch (ZipResultCode(status)) {
    case kZipWriteFailed: return "writing the archive failed (disk full, or a write error)";
    case kZipSourceUnreadable: return "a file could not be read";
    case kZipBadArguments: return "an entry name could not be stored";
    default: return "the archive writer failed";
  }
}

}  // namespace

std::vector<FolderPacker::FileEntry> FolderPacker::ListFolderTree(
    const std::filesystem::path& folder, std::string& names) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length in `names`
  platform::WalkFiles(folder, [&names, &spans](const std::filesystem::path&,
                                               const std::filesystem::path& relative) {
    const std::string name = platform::RelativePathToEntryName(relative);
    spans.emplace_back(names.size(), name.size());
    names += name;
    return true;
  });
  // Shrinking may move the buffer, so it comes before any view into it is taken.
  names.shrink_to_fit();
  std::vector<FileEntry> files;
  files.reserve(spans.size());
  // The views are made only after every name is appended, because each append could reallocate
  // `names` and leave earlier views dangling.
  for (const auto& [offset, length] : spans)
    files.push_back({std::string_view(names).substr(offset, length)});
  return files;
}

bool FolderPacker::AddMimetype(ZipWriteHandle& handle, const std::vector<FileEntry>& files,
                               const std::filesystem::path& folder, PackResult& result) {
  ZipEntryOptions odf;
  odf.forceStored = true;
  odf.withoutExtraField = true;
  const auto own = std::find_if(files.begin(), files.end(),
                                [](const FileEntry& f) { return f.name == kMimetypeName; });
  // An empty one says nothing: no reader takes the package for a database,
  // and a salvage scan does not even list an entry of size 0.
  const auto ownInfo =
      own != files.end() ? platform::ReadFileInfo(own->SourceIn(folder)) : std::nullopt;
  // A file whose info cannot be read is still tried; the writer then reports it unreadable and it
  // is skipped.
  if (own != files.end() && !(ownInfo && ownInfo->regular && ownInfo->size == 0)) {
    const Status status = handle.writer->AddFile(own->name, own->SourceIn(folder), odf);
    if (status == Status::kOk) {
      ++result.entries;
      return true;
    }
    if (!IsSkippable(status)) {
      result.Fail(status, CodeText(status));
      return false;
    }
    // A skipped own mimetype falls through, so the generated entry is still written first.
    result.skipped.push_back({std::string(own->name), ZipResultCode(status),
                              status});  // the generated one takes its place
  }
  // Takes the newest modification time over all files, the folder's own mimetype included; files
  // whose info cannot be read are ignored.
  std::int64_t newest = INT64_MIN;
  for (const auto& f : files) {
    if (const auto info = platform::ReadFileInfo(f.SourceIn(folder)))
      newest = std::max(newest, info->times.modified);
  }
  const std::string_view text = kOdfDatabaseMimetype;
  const Status status =
      handle.writer->AddBytes(kMimetypeName,
                              std::span<const unsigned char>(
                                  reinterpret_cast<const unsigned char*>(text.data()), text.size()),
                              GeneratedMimetypeTimes(newest, folder), odf);
  if (status != Status::kOk) {
    result.Fail(status, CodeText(status));
    return false;
  }
  ++result.entries;
  return true;
}

Status FolderPacker::AddFile(ZipWriteHandle& handle, const FileEntry& file,
                             const std::filesystem::path& folder, const ZipEntryOptions& options,
                             const VerifiedEntries* verified, const platform::InputFile* source) {
  const std::filesystem::path path = file.SourceIn(folder);
  // `verified` is only dereferenced when `source` is set, which AddFiles does only when `verified`
  // is non-null.
  const VerifiedEntry* entry = source ? verified->Find(file.name) : nullptr;
  if (entry && VerifiedEntries::FileUnchanged(path, *entry)) {
    ZipCompressedCopy copy;
    copy.source = source;
    copy.offset = entry->dataOffset;
    copy.compressedSize = entry->compressedSize;
    copy.uncompressedSize = entry->uncompressedSize;
    copy.method = entry->method;
    copy.crc = entry->crc;
    copy.packedCrc = entry->packedCrc;
    const Status status = handle.writer->AddCopy(file.name, path, copy, options);
    // Only an unreadable copy falls back to compressing the file; success or any other failure is
    // returned as it is.
    if (status != Status::kSourceUnreadable) return status;
  }
  return handle.writer->AddFile(file.name, path, options);
}

bool FolderPacker::AddFiles(ZipWriteHandle& handle, const std::vector<FileEntry>& files,
                            const std::filesystem::path& folder, const VerifiedEntries* verified,
                            PackResult& result) {
  ZipEntryOptions options;
  options.modifiedTimeOnly = true;  // reading a file for the package moves its access time
  // The source is opened once for all copies, and only while it is the file
  // the repair read.
  platform::InputFile source;
  // Short-circuits: the source is opened only for a non-empty, unchanged record, and a size
  // different from the recorded one turns copying off for every file.
  const bool copying = verified && verified->size() > 0 && verified->SourceUnchanged() &&
                       source.Open(verified->sourcePath, nullptr, /*exclusive=*/false) &&
                       source.Size() == verified->sourceSize;
  for (const FileEntry& f : files) {
    // Already written by AddMimetype as the first entry.
    if (f.name == kMimetypeName) continue;
    const Status status =
        AddFile(handle, f, folder, options, verified, copying ? &source : nullptr);
    if (status == Status::kOk) {
      ++result.entries;
    } else if (IsSkippable(status)) {
      result.skipped.push_back({std::string(f.name), ZipResultCode(status), status});
    } else {
      result.Fail(status, CodeText(status));
      return false;
    }
  }
  return true;
}

PackResult FolderPacker::PackFolder(const std::filesystem::path& folderPath,
                                    const std::filesystem::path& archivePath,
                                    const ZipWriterSettings& settings,
                                    const VerifiedEntries* verified) {
  PackResult result;
  std::error_code ec;
  if (!std::filesystem::is_directory(folderPath, ec)) {
    result.Fail(Status::kFolderMissing, StatusText(Status::kFolderMissing));
    return result;
  }
  std::string names;
  std::vector<FileEntry> files = ListFolderTree(folderPath, names);
  // Byte order of the entry names, so the same folder always gives the same entry order.
  std::sort(files.begin(), files.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });

  std::filesystem::path tempPath;
  platform::ErrorCode openError = 0;
  ZipWriterSettings sized = settings;
  // One more than the files, since the mimetype entry may be generated.
  sized.expectedEntries = files.size() + 1;  // the mimetype entry may be generated
  auto handle = OpenTemporary(archivePath, sized, tempPath, openError);
  if (!handle) {
    result.Fail(Status::kCreateFailed, std::string(StatusText(Status::kCreateFailed)) + ": " +
                                           platform::ErrorText(openError));
    return result;
  }
  // AddFiles runs only after the mimetype entry succeeded, which keeps `mimetype` the first entry.
  const bool added = AddMimetype(*handle, files, folderPath, result) &&
                     AddFiles(*handle, files, folderPath, verified, result);
  // Closed and released even after a failure, so the temporary file is no longer held open when it
  // is renamed or removed.
  const Status closed = handle->writer->Close();
  handle.reset();
  // A close failure is reported only when nothing failed earlier, so the first error stays in the
  // result.
  if (added && closed != Status::kOk) result.Fail(closed, CodeText(closed));
  platform::ErrorCode renameError = 0;
  if (added && closed == Status::kOk &&
      !platform::RenameReplacing(tempPath, archivePath, &renameError)) {
    result.Fail(Status::kReplaceFailed, "the archive cannot replace " +
                                            archivePath.filename().string() + ": " +
                                            platform::ErrorText(renameError));
  }
  // Also covers a failed rename: the temporary file goes, and `entries` drops to 0 because no
  // archive stands at the target.
  if (!result.ok()) {
    platform::RemoveFile(tempPath, nullptr);
    result.entries = 0;
  }
  return result;
}

}  // namespace keelmend
