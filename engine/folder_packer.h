// Packs one work folder into a new archive: every ordinary file below the
// folder becomes one entry, named by its path relative to the folder with
// "/" between the folder names.
//
// The archive is an ODF package: its first entry is `mimetype`, stored and
// without extra field. The folder's own `mimetype` file is used when there
// is one and it is not empty; otherwise the entry holds
// "application/vnd.oasis.opendocument.base".
// The other entries follow sorted by their name bytes, each carrying its
// file's modification time in all its time fields, so two packings of the
// same folder give the same archive when the files' contents and
// modification times are the same (their access times may differ).
//
// The packing writes a temporary file next to the archive and renames it over
// `archivePath` only once the archive is complete. A packing that fails
// leaves any earlier file at `archivePath` as it was and removes its
// temporary file.
//
// Given the record of what the repair verified (engine/verified_entries), a
// file still as the repair left it, from a source that has not changed
// either, is written by copying the source's compressed bytes with their
// method and CRC; any other file, and one whose bytes in the source no longer
// match, is compressed as usual.
//
// Symbolic links below the folder are skipped, files and folders alike, so
// nothing outside the folder gets into the archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/verified_entries.h"
#include "engine/zip_writer.h"

namespace keelmend {

inline constexpr const char* kOdfDatabaseMimetype = "application/vnd.oasis.opendocument.base";

struct PackResult {
  // kOk: the archive is complete and in place at the archive path.
  Status status = Status::kOk;
  // Why not, when not ok: the status's text with the system's reason where
  // there is one (English, for a log line).
  std::string error;
  bool ok() const { return status == Status::kOk; }
  void Fail(Status why, std::string text) {
    status = why;
    error = std::move(text);
  }
  // Entries written, the mimetype entry included.
  std::size_t entries = 0;
  // Files left out of a complete archive: their source could not be read or
  // their name cannot be stored (over 259 bytes, too many entries).
  struct Skipped {
    std::string name;    // the entry name it would have had
    std::uint32_t code;  // the writer's kZip... code
    Status status;       // why, told apart: unreadable, name too long, too many entries
  };
  std::vector<Skipped> skipped;
};

class FolderPacker {
 public:
  // Packs `folderPath` (an existing folder) into `archivePath`, replacing a
  // file of that name only when the new archive is complete. `settings` go
  // to the writer (its limits; tests lower them). `verified` may be null.
  PackResult PackFolder(const std::filesystem::path& folderPath,
                        const std::filesystem::path& archivePath,
                        const ZipWriterSettings& settings = {},
                        const VerifiedEntries* verified = nullptr);

 private:
  // A file below the folder. Its path is the folder followed by its entry
  // name, formed when the file is added: a path object per file would keep
  // every component apart, hundreds of bytes each.
  struct FileEntry {
    std::string_view name;  // entry name, "/" separators, in the list's buffer
    std::filesystem::path SourceIn(const std::filesystem::path& folder) const {
      return folder / std::filesystem::path(name);
    }
  };

  // The ordinary files below `folder` with their entry names, which are kept
  // one after another in `names`: a folder of many thousand files costs its
  // names and a few bytes each, not an allocation each.
  static std::vector<FileEntry> ListFolderTree(const std::filesystem::path& folder,
                                               std::string& names);

  static bool AddMimetype(ZipWriteHandle& handle, const std::vector<FileEntry>& files,
                          const std::filesystem::path& folder, PackResult& result);
  static bool AddFiles(ZipWriteHandle& handle, const std::vector<FileEntry>& files,
                       const std::filesystem::path& folder, const VerifiedEntries* verified,
                       PackResult& result);
  // Adds one file, copying its verified compressed bytes from `source` when
  // it is unchanged; a copy that fails its check falls back to compressing.
  static Status AddFile(ZipWriteHandle& handle, const FileEntry& file,
                        const std::filesystem::path& folder, const ZipEntryOptions& options,
                        const VerifiedEntries* verified, const platform::InputFile* source);
};

}  // namespace keelmend
