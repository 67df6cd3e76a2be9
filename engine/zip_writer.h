// Writes a new ZIP archive, one entry at a time, from files on disk (or from
// bytes in memory), and closes it with the central directory and the end
// record.
//
// Layout of each entry (all integers little-endian): a 30-byte local header,
// the name, a 17-byte extended timestamp field ("UT", flags 7, modification,
// access and creation time), then the data, stored or raw-deflated at level
// 8 with a 32 KiB window. The local header is first written with provisional
// values and rewritten in place once the data is out, so no entry ever has
// flag bit 3 or a data descriptor. The central directory repeats each
// header (version made by 0x0B17) with the 9-byte central timestamp form.
//
// ZIP64, where and only where a value does not fit its field (an archive
// without such a value has not one byte of ZIP64):
//   * an entry whose size may pass 0xFFFFFFFF, judged before its data is
//     written (the file's size on disk; a deflated entry's size with room
//     for what deflate can add), gets a ZIP64 block with both sizes in front
//     of the timestamp in its local header, and both 32-bit size fields
//     there hold 0xFFFFFFFF;
//   * a central header holds a ZIP64 block with those of its sizes and its
//     local header offset that pass 0xFFFFFFFF (in that order), each of
//     their 32-bit fields holding 0xFFFFFFFF;
//   * a directory that starts or ends past 0xFFFFFFFF, or counts more than
//     65,535 entries, gets the ZIP64 end record and its locator in front of
//     the end record, whose saturated fields then hold 0xFFFFFFFF (0xFFFF);
//   * an entry with any ZIP64 value needs version 4.5 (45) in both headers,
//     and is made by 0x0B2D.
//
// The writer refuses what the format it writes cannot describe, with a
// result code and without damaging the archive: more than 65,535 entries
// (the packages are read by programs that count 16 bits) and names longer
// than 259 bytes; and an archive that would pass a size limit the caller set
// (every write is checked against it, with room kept for the central
// directory, so a refused entry never makes the close fail). An entry whose
// data cannot be written completely is taken out of the file again: the next
// entry, or the central directory, goes where its local header began.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parallel_deflate.h"
#include "engine/status.h"
#include "engine/zip_records.h"
#include "platform/file_info.h"
#include "platform/file_io.h"

namespace keelmend {

// Result codes of the add and close operations.
inline constexpr std::uint32_t kZipOk = 0;
inline constexpr std::uint32_t kZipSourceUnreadable = 0x200;  // cannot open or examine the source
inline constexpr std::uint32_t kZipWriteFailed = 0x400;  // write, size limit or compressor failure
inline constexpr std::uint32_t kZipBadArguments = 0x10000;  // no handle, bad name, too many entries
inline constexpr std::uint32_t kZipAlreadyClosed = 0x50000;
inline constexpr std::uint32_t kZipWrongHandleKind = 0x80000;

inline constexpr std::int32_t kZipHandleKindArchive = 2;

inline constexpr std::size_t kZipMaxNameBytes = 259;
inline constexpr std::uint16_t kZipVersionMadeBy = 0x0B17;
inline constexpr std::uint16_t kZipVersionNeeded = 20;
inline constexpr std::uint16_t kZipVersionMadeByZip64 = 0x0B2D;
inline constexpr std::uint16_t kZipVersionNeededZip64 = 45;
inline constexpr std::uint16_t kZipMethodStored = zip::kMethodStored;
inline constexpr std::uint16_t kZipMethodDeflated = zip::kMethodDeflated;
inline constexpr std::uint16_t kZipFlagMaxCompression = zip::kFlagMaxCompression;
inline constexpr std::uint16_t kZipFlagDataDescriptor = zip::kFlagDataDescriptor;
inline constexpr std::uint16_t kZipFlagUtf8Name = zip::kFlagUtf8Name;
inline constexpr int kZipDeflateLevel = 8;

// Limits and tuning of one writer. The defaults are the format's limits;
// lower values are kept (tests use them), higher ones are cut back.
struct ZipWriterSettings {
  std::uint64_t maxArchiveBytes = UINT64_MAX;  // no limit but the disk's
  std::size_t maxEntries = 65535;
  // Sizes and offsets above this go into ZIP64 fields. Tests lower it to see
  // the ZIP64 layout without writing 4 GiB.
  std::uint64_t zip64Above = 0xFFFFFFFF;
  unsigned deflateThreads = 2;  // threads that compress one large entry
  // Entries the caller expects to add: their records get room at once
  // (within maxEntries) instead of growing by doubling.
  std::size_t expectedEntries = 0;
};

enum class ZipCreateMode {
  kReplace,    // create, or empty a file of that name
  kCreateNew,  // fail when a file of that name exists
};

// How one entry is written. The defaults give the standard layout.
struct ZipEntryOptions {
  bool forceStored = false;        // store even where the extension rule deflates
  bool withoutExtraField = false;  // no timestamp field in either header
  // The file's modification time stands for its access and birth times too:
  // those change with every reading or cannot be set, so with this an entry
  // depends only on the file's content and modification time.
  bool modifiedTimeOnly = false;
};

// One entry as it goes into the central directory.
struct ZipEntryRecord {
  std::uint16_t versionMadeBy = kZipVersionMadeBy;
  std::uint16_t versionNeeded = kZipVersionNeeded;
  std::uint16_t flags = 0;
  std::uint16_t method = kZipMethodStored;
  std::uint32_t dosTime = 0;  // DOS date in the high half, DOS time in the low half
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t localExtraLength = 17;   // the ZIP64 block (20) when localZip64, then the timestamp
  std::uint32_t centralExtraLength = 9;  // the ZIP64 block, when one is needed, then the timestamp
  std::uint32_t commentLength = 0;
  std::uint16_t diskNumber = 0;
  std::uint16_t internalAttributes = 0;
  std::uint16_t localFlags = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t localHeaderOffset = 0;
  bool localZip64 = false;  // the local header holds the sizes in a ZIP64 block
  // The central timestamp field (9 bytes), or none. Kept in the record and the
  // name in the writer's one buffer of names (`nameAt`), so that an archive
  // of many thousand entries costs no allocation per entry.
  std::uint8_t centralTimeLength = 0;
  std::array<unsigned char, 9> centralTime{};
  std::uint64_t nameAt = 0;  // where the name (bytes as stored, "/" separators) starts
};

// An entry's data that is already compressed, kept as it is: `compressedSize`
// bytes at `offset` of `source`, stored data or one whole raw deflate stream,
// which give `uncompressedSize` bytes of CRC-32 `crc`. `packedCrc` is the
// CRC-32 the compressed bytes had when they were checked.
struct ZipCompressedCopy {
  const platform::InputFile* source = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint16_t method = kZipMethodStored;  // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint32_t packedCrc = 0;
};

// One archive being written. Its state is its own: entries go in through
// AddFile and AddBytes, and Close finishes the archive. Each returns a
// Status; ZipResultCode gives the kZip... code of the same result.
class ZipWriter {
 public:
  ZipWriter(std::FILE* output, std::filesystem::path path, const ZipWriterSettings& settings);
  ~ZipWriter();  // closes the file; an archive never closed has no central directory
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Same rules as ZipWriterAddFile and ZipWriterAddBytes below.
  Status AddFile(std::string_view entryName, const std::filesystem::path& sourcePath,
                 const ZipEntryOptions& options = {});
  Status AddBytes(std::string_view entryName, std::span<const unsigned char> data,
                  const platform::FileTimes& times, const ZipEntryOptions& options = {});
  // Same rules as ZipWriterAddCopy below.
  Status AddCopy(std::string_view entryName, const std::filesystem::path& filePath,
                 const ZipCompressedCopy& copy, const ZipEntryOptions& options = {});
  // Writes the central directory and the end record and closes the file;
  // kOk when the archive was closed already.
  Status Close();

 private:
  struct EntrySource;
  struct DataResult;
  class ArchiveOutput;

  Status CheckName(std::string_view entryName, std::string& name) const;
  Status AddEntry(std::string name, EntrySource& source, const ZipEntryOptions& options);
  bool Emit(std::span<const unsigned char> bytes, std::uint64_t reserve);
  DataResult CopyStored(DeflateInput& input, std::uint64_t reserve);
  DataResult CopyCompressed(const ZipCompressedCopy& copy, std::uint64_t reserve);
  DataResult Deflate(DeflateInput& input, std::uint64_t size, std::uint64_t reserve);
  bool RewriteLocalHeader(const ZipEntryRecord& r, std::string_view name,
                          std::span<const unsigned char> extra);
  void RollBack(std::uint64_t offset);
  std::uint64_t EndBytes() const;
  Status WriteCentralDirectory();

  std::FILE* output_ = nullptr;
  std::filesystem::path path_;
  ZipWriterSettings settings_;
  std::uint64_t written_ = 0;       // offset of the next local header
  std::uint64_t fileEnd_ = 0;       // the furthest byte ever written
  std::uint64_t centralBytes_ = 0;  // size the central directory will have
  bool closed_ = false;
  bool broken_ = false;  // a failed entry could not be taken out again
  std::vector<ZipEntryRecord> entries_;
  std::string names_;  // every entry's name, one after another (ZipEntryRecord::nameAt)
  std::vector<unsigned char> buffer_;  // copy buffer of stored entries
};

// The kZip... code of a writer's result. Names too long and too many
// entries are both kZipBadArguments here; the Status tells them apart.
std::uint32_t ZipResultCode(Status status);

// What the caller holds.
struct ZipWriteHandle {
  std::int32_t kind = kZipHandleKindArchive;
  std::unique_ptr<ZipWriter> writer;
};

// Creates the archive file. Nothing when it cannot be created.
std::unique_ptr<ZipWriteHandle> ZipWriterOpen(const std::filesystem::path& archivePath,
                                              ZipCreateMode mode = ZipCreateMode::kReplace,
                                              const ZipWriterSettings& settings = {});

// Adds the file `sourcePath` under `entryName`: the raw name bytes, whose
// backslashes become slashes. The entry is stored when the name ends in
// .Z, .zip, .zoo, .arc, .lzh, .arj, .gz or .tgz (any ASCII case; the
// extension runs from the name's last "." to its end, folders included) or
// when options.forceStored, and deflated otherwise. Names holding non-ASCII
// bytes that form valid UTF-8 get flag bit 11. Returns a kZip... code.
std::uint32_t ZipWriterAddFile(ZipWriteHandle* handle, std::string_view entryName,
                               const std::filesystem::path& sourcePath,
                               const ZipEntryOptions& options = {});

// Adds `data` under `entryName` as if it were a file with the given times
// (UTC) and the attributes of an ordinary writable file. Same rules and
// codes as ZipWriterAddFile.
std::uint32_t ZipWriterAddBytes(ZipWriteHandle* handle, std::string_view entryName,
                                std::span<const unsigned char> data,
                                const platform::FileTimes& times,
                                const ZipEntryOptions& options = {});

// Adds the file `filePath` under `entryName` by copying its compressed data
// from `copy` instead of compressing the file: the entry gets the copy's
// method, CRC and sizes, and everything else (headers, times, attributes,
// flags) as ZipWriterAddFile gives it. The bytes are checked against
// `packedCrc` as they are copied; when they differ, or the source ends
// early, or the method is neither 0 nor 8, nothing is added (the entry is
// taken out again) and the result is kZipSourceUnreadable, so that the
// caller can add the file the ordinary way.
std::uint32_t ZipWriterAddCopy(ZipWriteHandle* handle, std::string_view entryName,
                               const std::filesystem::path& filePath, const ZipCompressedCopy& copy,
                               const ZipEntryOptions& options = {});

// Writes the central directory and the end record and closes the file.
// Returns a kZip... code; 0 when the archive was closed already.
std::uint32_t ZipWriterClose(ZipWriteHandle* handle);

}  // namespace keelmend
