// What a repair learned about the entries it unpacked intact, kept for the
// save: where each entry's compressed bytes lie in the source, their method,
// sizes and CRC-32, a CRC-32 of the compressed bytes themselves, and the size
// and modification time its work file had when the repair finished.
//
// With it the save writes an unchanged file by copying the source's
// compressed bytes (checking them against their CRC as it copies) instead of
// compressing the file again; deflating costs far more than inflating did.
// A file counts as unchanged while its size and modification time (to the
// nanosecond where the file system keeps it) are the recorded ones and the
// source keeps its recorded size and modification time.
//
// The record is a small binary file next to the work folder (the folder's
// path followed by ".verified"), so the packed folder holds only the
// package's own files. It lives and goes with the work root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelmend {

struct VerifiedEntry {
  std::uint64_t dataOffset = 0;      // first compressed byte in the source
  std::uint64_t compressedSize = 0;  // the compressed bytes, exactly one whole stream
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;        // CRC-32 of the uncompressed data (checked at repair)
  std::uint32_t packedCrc = 0;  // CRC-32 of the compressed bytes as read at repair
  std::uint16_t method = 0;     // 0 stored, 8 deflated
  std::uint16_t nameLength = 0;
  std::uint32_t nameOffset = 0;  // into VerifiedEntries::names
  std::uint64_t fileSize = 0;    // the work file as the repair left it
  std::int64_t fileModifiedNs = 0;
};

class VerifiedEntries {
 public:
  std::string sourcePath;  // the damaged file the entries came from
  std::uint64_t sourceSize = 0;
  std::int64_t sourceModifiedNs = 0;

  // Adds an entry under its package name ("/" separators). A later entry
  // of the same name replaces an earlier one.
  void Add(std::string_view name, VerifiedEntry entry);
  // Room for `count` entries whose names take `nameBytes` together.
  void Reserve(std::size_t count, std::size_t nameBytes);
  // The entry of that package name, or nothing.
  const VerifiedEntry* Find(std::string_view name) const;
  // Keeps the entries for which `keep` (which may complete them) says true.
  void Retain(const std::function<bool(std::string_view name, VerifiedEntry& entry)>& keep);
  std::size_t size() const { return entries_.size(); }

  // Writes the record to `path`, replacing it only once complete.
  bool Save(const std::filesystem::path& path) const;
  // Reads a record written by Save; nothing when it is missing or damaged.
  static std::optional<VerifiedEntries> Load(const std::filesystem::path& path);

  // The source still has the recorded size and modification time.
  bool SourceUnchanged() const;
  // The work file at `file` still has the size and time recorded for `entry`.
  static bool FileUnchanged(const std::filesystem::path& file, const VerifiedEntry& entry);

 private:
  std::string_view NameOf(const VerifiedEntry& e) const {
    return {names_.data() + e.nameOffset, e.nameLength};
  }
  void SortByName() const;

  std::string names_;                           // every name, back to back
  mutable std::vector<VerifiedEntry> entries_;  // sorted by name before a lookup
  mutable bool sorted_ = true;
};

// Where the record of a work folder lives.
std::filesystem::path VerifiedEntriesPath(const std::filesystem::path& workFolder);

}  // namespace keelmend
