#include "engine/zip_writer.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/parallel_deflate.h"
#include "engine/raw_inflate.h"
#include "engine/zip_records.h"
#include "platform/file_io.h"

namespace keelmend {
namespace {

constexpr std::size_t kLocalHeaderBytes = zip::LocalHeaderLayout::kSize;
constexpr std::size_t kCentralHeaderBytes = zip::CentralHeaderLayout::kSize;
constexpr std::size_t kEndRecordBytes = zip::EndRecordLayout::kSize;
constexpr std::size_t kZip64EndBytes =
    zip::Zip64EndRecordLayout::kSize + zip::Zip64LocatorLayout::kSize;
// A ZIP64 block with all three values of a central header.
constexpr std::size_t kZip64CentralBlockBytes = zip::ExtraBlockLayout::kHeaderSize + 3 * 8;
constexpr unsigned char kTimestampFlags = 7;  // modification, access, creation
// Large copy buffer: entries of a gigabyte are normal, 16 KiB blocks are not.
constexpr std::size_t kCopyBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kOutputBufferBytes = std::size_t{1} << 20;
constexpr std::uint32_t kPlainFileAttributes = platform::kAttrArchive;

using Bytes = std::vector<unsigned char>;

// The three entry times as the headers carry them.
struct EntryTimes {
  std::uint32_t dosTime = 0;
  std::array<std::int32_t, 3> unix{};  // modification, access, creation
};

EntryTimes ConvertTimes(const platform::FileTimes& utc) {
  EntryTimes out;
  const std::int64_t offset = platform::CurrentUtcOffset();
  const std::int64_t modified = utc.modified + offset;
  out.dosTime = platform::ToDosDateTime(modified);
  out.unix = {platform::ToClampedUnixTime(modified),
              platform::ToClampedUnixTime(utc.accessed + offset),
              platform::ToClampedUnixTime(utc.created + offset)};
  return out;
}

// The extended timestamp block: all three times in the local header, the
// modification time alone in the central one.
Bytes TimestampExtra(const EntryTimes& times, std::size_t count) {
  Bytes f;
  zip::AppendLe16(f, zip::kExtendedTimestampId);
  zip::AppendLe16(f, static_cast<std::uint16_t>(1 + 4 * count));
  f.push_back(kTimestampFlags);
  for (std::size_t i = 0; i < count; ++i)
    zip::AppendLe32(f, static_cast<std::uint32_t>(times.unix[i]));
  return f;
}

Bytes LocalExtra(const EntryTimes& times) { return TimestampExtra(times, 3); }
Bytes CentralExtra(const EntryTimes& times) { return TimestampExtra(times, 1); }

// A value above `limit` goes into the ZIP64 block; its 32-bit field then
// holds the marker.
std::optional<std::uint64_t> Wide(std::uint64_t value, std::uint64_t limit) {
  if (value > limit) return value;
  return std::nullopt;
}
std::uint32_t Field32(std::uint64_t value, std::uint64_t limit) {
  return value > limit ? zip::kZip64Marker32 : static_cast<std::uint32_t>(value);
}

// The local header of `r` with its extra field: the ZIP64 block with both
// sizes when the record says so, then `timestamp`.
Bytes LocalHeader(const ZipEntryRecord& r, std::string_view name,
                  std::span<const unsigned char> timestamp) {
  Bytes extra;
  if (r.localZip64) zip::AppendZip64Extra(extra, r.uncompressedSize, r.compressedSize, {});
  extra.insert(extra.end(), timestamp.begin(), timestamp.end());
  zip::LocalHeader h;
  h.versionNeeded = r.versionNeeded;
  h.flags = r.localFlags;
  h.method = r.method;
  h.dosTime = static_cast<std::uint16_t>(r.dosTime & 0xFFFF);
  h.dosDate = static_cast<std::uint16_t>(r.dosTime >> 16);
  h.crc = r.crc;
  h.compressedSize =
      r.localZip64 ? zip::kZip64Marker32 : static_cast<std::uint32_t>(r.compressedSize);
  h.uncompressedSize =
      r.localZip64 ? zip::kZip64Marker32 : static_cast<std::uint32_t>(r.uncompressedSize);
  h.nameLength = static_cast<std::uint16_t>(r.nameLength);
  h.extraLength = static_cast<std::uint16_t>(extra.size());
  Bytes f;
  zip::AppendLocalHeader(f, h);
  f.insert(f.end(), name.begin(), name.end());
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

// The central extra field of `r`: the ZIP64 block with the values above
// `limit`, when there are any, then the timestamp.
Bytes CentralExtraField(const ZipEntryRecord& r, std::uint64_t limit) {
  Bytes extra;
  const auto uncompressed = Wide(r.uncompressedSize, limit);
  const auto compressed = Wide(r.compressedSize, limit);
  const auto offset = Wide(r.localHeaderOffset, limit);
  if (uncompressed || compressed || offset) {
    zip::AppendZip64Extra(extra, uncompressed, compressed, offset);
  }
  extra.insert(extra.end(), r.centralTime.begin(), r.centralTime.begin() + r.centralTimeLength);
  return extra;
}

Bytes CentralHeader(const ZipEntryRecord& r, std::string_view name, std::uint64_t limit) {
  const Bytes extra = CentralExtraField(r, limit);
  zip::CentralHeader h;
  h.versionMadeBy = r.versionMadeBy;
  h.versionNeeded = r.versionNeeded;
  h.flags = r.flags;
  h.method = r.method;
  h.dosTime = static_cast<std::uint16_t>(r.dosTime & 0xFFFF);
  h.dosDate = static_cast<std::uint16_t>(r.dosTime >> 16);
  h.crc = r.crc;
  h.compressedSize = Field32(r.compressedSize, limit);
  h.uncompressedSize = Field32(r.uncompressedSize, limit);
  h.nameLength = static_cast<std::uint16_t>(r.nameLength);
  h.extraLength = static_cast<std::uint16_t>(extra.size());
  h.commentLength = static_cast<std::uint16_t>(r.commentLength);
  h.diskNumberStart = r.diskNumber;
  h.internalAttributes = r.internalAttributes;
  h.externalAttributes = r.externalAttributes;
  h.localHeaderOffset = Field32(r.localHeaderOffset, limit);
  Bytes f;
  zip::AppendCentralHeader(f, h);
  f.insert(f.end(), name.begin(), name.end());
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

// The records after the central directory of `count` entries, `size`
// bytes, starting at `offset`: the end record, and in front of it the ZIP64
// end record and its locator (at `at`) when a value passes its field.
Bytes EndRecords(std::uint64_t count, std::uint64_t size, std::uint64_t offset, std::uint64_t at,
                 std::uint64_t limit) {
  Bytes f;
  if (count > zip::kZip64Marker16 || size > limit || offset > limit) {
    zip::Zip64EndRecord z;
    z.versionMadeBy = kZipVersionMadeByZip64;
    z.versionNeeded = kZipVersionNeededZip64;
    z.entriesOnDisk = z.entriesTotal = count;
    z.centralSize = size;
    z.centralOffset = offset;
    zip::AppendZip64EndRecord(f, z);
    zip::AppendZip64Locator(f, {0, at, 1});
  }
  zip::EndRecord e;
  e.entriesOnDisk = e.entriesTotal =
      static_cast<std::uint16_t>(std::min<std::uint64_t>(count, zip::kZip64Marker16));
  e.centralSize = Field32(size, limit);
  e.centralOffset = Field32(offset, limit);
  zip::AppendEndRecord(f, e);
  return f;
}

// The most bytes deflate can make of `size` bytes: incompressible data goes
// into stored blocks of five bytes' overhead each, and every chunk of the
// parallel compressor ends with a flush.
std::uint64_t DeflatedBound(std::uint64_t size) { return size + size / 256 + 64; }

// Seeks with a 64-bit offset.
bool SeekTo(std::FILE* file, std::uint64_t offset) {
#if defined(_WIN32)
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  static_assert(sizeof(off_t) >= 8, "archives past 2 GiB need a 64-bit off_t");
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// Entries whose names end like an archive of their own are stored.
bool StoredByExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  for (std::string_view stored : {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"}) {
    if (EqualsIgnoringAsciiCase(extension, stored)) return true;
  }
  return false;
}

// True when `name` holds bytes above 0x7F and all of it is valid UTF-8
// (shortest forms only, no surrogates, nothing above U+10FFFF).
bool IsNonAsciiUtf8(std::string_view name) {
  bool nonAscii = false;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    nonAscii = true;
    std::size_t length;
    std::uint32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > name.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto cont = static_cast<unsigned char>(name[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cont & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return nonAscii;
}

std::uint32_t ExternalAttributes(std::uint32_t attributes, bool executable) {
  const std::uint32_t low = attributes & 0x37;
  std::uint32_t mode = (attributes & platform::kAttrFolder) ? 0040000 : 0100000;
  mode |= 0400;
  if (!(attributes & platform::kAttrReadOnly)) mode |= 0200;
  if (executable) mode |= 0100;
  return (mode << 16) | low;
}

// "MZ" at the start and a PE, NE, LE or MZ signature at the offset stored
// at byte 60. The sum is taken in 64 bits so a huge offset cannot wrap.
bool IsExecutable(const platform::InputFile& file, std::uint64_t size) {
  if (size <= 40) return false;
  std::array<unsigned char, 64> head{};
  if (file.ReadAt(0, head.data(), head.size()) != static_cast<std::int64_t>(head.size()))
    return false;
  if (head[0] != 'M' || head[1] != 'Z') return false;
  const std::uint64_t p = zip::ReadLe32(head.data() + 60);
  if (!(p + 52 < size)) return false;
  std::array<unsigned char, 4> sig{};
  if (file.ReadAt(p, sig.data(), sig.size()) != 4) return false;
  if (sig[2] != 0 || sig[3] != 0) return false;
  return (sig[0] == 'P' && sig[1] == 'E') || (sig[0] == 'N' && sig[1] == 'E') ||
         (sig[0] == 'L' && sig[1] == 'E') || (sig[0] == 'M' && sig[1] == 'Z');
}

// Reads a source file front to back, never past the size it had when opened.
class FileInput final : public DeflateInput {
 public:
  explicit FileInput(const platform::InputFile& file) : file_(file) {}
  std::optional<std::size_t> Read(std::span<unsigned char> buffer) override {
    const std::uint64_t left = file_.Size() - offset_;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    std::size_t got = 0;
    while (got < want) {
      const std::int64_t n = file_.ReadAt(offset_, buffer.data() + got, want - got);
      if (n < 0) return std::nullopt;
      if (n == 0) break;  // the file became shorter since it was opened
      got += static_cast<std::size_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
    }
    return got;
  }

 private:
  const platform::InputFile& file_;
  std::uint64_t offset_ = 0;
};

class MemoryInput final : public DeflateInput {
 public:
  explicit MemoryInput(std::span<const unsigned char> data) : data_(data) {}
  std::optional<std::size_t> Read(std::span<unsigned char> buffer) override {
    const std::size_t n = std::min(buffer.size(), data_.size() - offset_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer.begin());
    offset_ += n;
    return n;
  }

 private:
  std::span<const unsigned char> data_;
  std::size_t offset_ = 0;
};

// The handle checks of the add and close operations.
Status CheckHandle(const ZipWriteHandle* handle) {
  if (handle == nullptr) return Status::kBadArguments;
  if (handle->kind != kZipHandleKindArchive) return Status::kWrongHandleKind;
  if (!handle->writer) return Status::kBadArguments;
  return Status::kOk;
}

}  // namespace

// Where the data of one entry comes from.
struct ZipWriter::EntrySource {
  DeflateInput& input;
  std::uint64_t size;
  platform::FileTimes times;
  std::uint32_t attributes;
  bool executable;
  const ZipCompressedCopy* copy = nullptr;  // compressed data taken as it is
};

struct ZipWriter::DataResult {
  Status status = Status::kOk;
  std::uint32_t crc = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
};

// The compressor's output, going into the archive.
class ZipWriter::ArchiveOutput final : public DeflateOutput {
 public:
  ArchiveOutput(ZipWriter& w, std::uint64_t reserve) : w_(w), reserve_(reserve) {}
  bool Write(std::span<const unsigned char> bytes) override { return w_.Emit(bytes, reserve_); }

 private:
  ZipWriter& w_;
  std::uint64_t reserve_;
};

ZipWriter::ZipWriter(std::FILE* file, std::filesystem::path archivePath,
                     const ZipWriterSettings& limits)
    : output_(file), path_(std::move(archivePath)), settings_(limits) {
  // Settings may lower the format's limits, never raise them.
  const ZipWriterSettings format;
  settings_.maxArchiveBytes = std::min(settings_.maxArchiveBytes, format.maxArchiveBytes);
  settings_.maxEntries = std::min(settings_.maxEntries, format.maxEntries);
  settings_.zip64Above = std::min(settings_.zip64Above, format.zip64Above);
  entries_.reserve(std::min(settings_.expectedEntries, settings_.maxEntries));
}

ZipWriter::~ZipWriter() {
  if (output_) std::fclose(output_);
}

// Appends bytes to the archive, refusing any write after which the archive,
// with `reserve` bytes still to come, would pass the size limit.
bool ZipWriter::Emit(std::span<const unsigned char> bytes, std::uint64_t reserve) {
  if (written_ + bytes.size() + reserve > settings_.maxArchiveBytes) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), output_) != bytes.size()) {
    return false;
  }
  written_ += bytes.size();
  fileEnd_ = std::max(fileEnd_, written_);
  return true;
}

ZipWriter::DataResult ZipWriter::CopyStored(DeflateInput& input, std::uint64_t reserve) {
  DataResult result;
  if (buffer_.size() < kCopyBufferBytes) buffer_.resize(kCopyBufferBytes);
  std::uint32_t crc = 0;
  for (;;) {
    const auto got = input.Read(buffer_);
    if (!got) {
      result.status = Status::kSourceUnreadable;
      return result;
    }
    if (*got == 0) break;
    crc = Crc32(crc, buffer_.data(), *got);
    if (!Emit(std::span<const unsigned char>(buffer_.data(), *got), reserve)) {
      result.status = Status::kWriteFailed;
      return result;
    }
    result.bytesIn += *got;
    if (*got < buffer_.size()) break;
  }
  result.crc = crc;
  result.bytesOut = result.bytesIn;
  return result;
}

// Copies the compressed bytes of `copy`, checking them against their CRC.
ZipWriter::DataResult ZipWriter::CopyCompressed(const ZipCompressedCopy& copy,
                                                std::uint64_t reserve) {
  DataResult result;
  if (buffer_.size() < kCopyBufferBytes) buffer_.resize(kCopyBufferBytes);
  std::uint32_t packedCrc = 0;
  std::uint64_t done = 0;
  while (done < copy.compressedSize) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer_.size(), copy.compressedSize - done));
    const std::int64_t got = copy.source->ReadAt(copy.offset + done, buffer_.data(), want);
    if (got <= 0) {
      result.status = Status::kSourceUnreadable;
      return result;
    }
    const std::size_t n = static_cast<std::size_t>(got);
    packedCrc = Crc32(packedCrc, buffer_.data(), n);
    if (!Emit(std::span<const unsigned char>(buffer_.data(), n), reserve)) {
      result.status = Status::kWriteFailed;
      return result;
    }
    done += n;
  }
  if (packedCrc != copy.packedCrc) {
    result.status = Status::kSourceUnreadable;  // not the bytes that were checked
    return result;
  }
  result.crc = copy.crc;
  result.bytesIn = copy.uncompressedSize;
  result.bytesOut = done;
  return result;
}

ZipWriter::DataResult ZipWriter::Deflate(DeflateInput& input, std::uint64_t size,
                                         std::uint64_t reserve) {
  ArchiveOutput out(*this, reserve);
  DeflateSettings settings;
  settings.level = kZipDeflateLevel;
  // One chunk is compressed by one thread anyway: starting a pool for it
  // costs more than the entry (thousands of small files in one archive).
  settings.threads = size <= settings.chunkBytes ? 1u : std::max(1u, settings_.deflateThreads);
  // A small file is read into a buffer of its own size (one byte more, to
  // see its end), not into a whole chunk: the same single stream comes out.
  if (size < settings.chunkBytes) settings.chunkBytes = static_cast<std::size_t>(size) + 1;
  const DeflateOutcome outcome = DeflateRawStream(input, out, settings);
  DataResult result;
  switch (outcome.status) {
    case DeflateStatus::kOk: break;
    case DeflateStatus::kReadFailed: result.status = Status::kSourceUnreadable; break;
    default: result.status = Status::kWriteFailed; break;
  }
  result.crc = outcome.crc;
  result.bytesIn = outcome.bytesIn;
  result.bytesOut = outcome.bytesOut;
  return result;
}

// Takes a failed entry out of the file again: later writes start where its
// local header began.
void ZipWriter::RollBack(std::uint64_t offset) {
  written_ = offset;
  if (!SeekTo(output_, offset)) broken_ = true;
}

bool ZipWriter::RewriteLocalHeader(const ZipEntryRecord& r, std::string_view name,
                                   std::span<const unsigned char> extra) {
  const std::vector<unsigned char> header = LocalHeader(r, name, extra);
  return SeekTo(output_, r.localHeaderOffset) &&
         std::fwrite(header.data(), 1, header.size(), output_) == header.size() &&
         SeekTo(output_, written_);
}

// Room for the records after the central directory: the ZIP64 ones too when
// the archive may grow to where they are needed.
std::uint64_t ZipWriter::EndBytes() const {
  return kEndRecordBytes + (settings_.maxArchiveBytes > settings_.zip64Above ? kZip64EndBytes : 0);
}

Status ZipWriter::AddEntry(std::string name, EntrySource& source, const ZipEntryOptions& options) {
  const EntryTimes times = ConvertTimes(source.times);
  const std::vector<unsigned char> localExtra =
      options.withoutExtraField ? std::vector<unsigned char>{} : LocalExtra(times);

  ZipEntryRecord r;
  if (source.copy)
    r.method = source.copy->method;
  else
    r.method =
        (options.forceStored || StoredByExtension(name)) ? kZipMethodStored : kZipMethodDeflated;
  const std::uint16_t nameFlag = IsNonAsciiUtf8(name) ? kZipFlagUtf8Name : 0;
  r.flags = kZipFlagDataDescriptor | nameFlag;
  r.localFlags = r.flags;
  r.dosTime = times.dosTime;
  r.compressedSize = source.copy                    ? source.copy->compressedSize
                     : r.method == kZipMethodStored ? source.size
                                                    : 0;
  r.uncompressedSize = source.size;
  r.nameLength = static_cast<std::uint32_t>(name.size());
  if (!options.withoutExtraField) {
    const Bytes timestamp = CentralExtra(times);
    r.centralTimeLength =
        static_cast<std::uint8_t>(std::min(timestamp.size(), r.centralTime.size()));
    std::copy_n(timestamp.begin(), r.centralTimeLength, r.centralTime.begin());
  }
  r.externalAttributes = ExternalAttributes(source.attributes, source.executable);
  r.localHeaderOffset = written_;
  // The local header cannot grow once the data follows it: whether it needs
  // the ZIP64 sizes is decided from the most the entry can take.
  const std::uint64_t limit = settings_.zip64Above;
  const std::uint64_t mostCompressed = r.method == kZipMethodDeflated && !source.copy
                                           ? DeflatedBound(source.size)
                                           : r.compressedSize;
  r.localZip64 = std::max(mostCompressed, r.uncompressedSize) > limit;
  r.localExtraLength = static_cast<std::uint32_t>(
      (r.localZip64 ? zip::ExtraBlockLayout::kHeaderSize + 16 : 0) + localExtra.size());
  const bool zip64 = r.localZip64 || r.localHeaderOffset > limit;
  if (zip64) {
    r.versionMadeBy = kZipVersionMadeByZip64;
    r.versionNeeded = kZipVersionNeededZip64;
  }

  // Room kept for this entry's and all earlier central headers and the end records.
  const std::uint64_t reserve = centralBytes_ + kCentralHeaderBytes + r.nameLength +
                                r.centralTimeLength + (zip64 ? kZip64CentralBlockBytes : 0) +
                                EndBytes();
  const std::uint64_t headerBytes = kLocalHeaderBytes + r.nameLength + r.localExtraLength;
  if ((r.method == kZipMethodStored || source.copy) &&
      written_ + headerBytes + r.compressedSize + reserve > settings_.maxArchiveBytes) {
    return Status::kWriteFailed;  // the data's size is known: refuse the entry before writing
  }
  if (!Emit(LocalHeader(r, name, localExtra), reserve)) {
    RollBack(r.localHeaderOffset);
    return Status::kWriteFailed;
  }
  const DataResult data = source.copy ? CopyCompressed(*source.copy, reserve)
                          : r.method == kZipMethodStored
                              ? CopyStored(source.input, reserve)
                              : Deflate(source.input, source.size, reserve);
  if (data.status != Status::kOk) {
    RollBack(r.localHeaderOffset);
    return data.status;
  }
  r.compressedSize = data.bytesOut;
  r.crc = data.crc;
  r.uncompressedSize = data.bytesIn;
  if (!r.localZip64 && std::max(r.compressedSize, r.uncompressedSize) > limit) {
    RollBack(r.localHeaderOffset);  // more than the source promised: no field can hold it
    return Status::kWriteFailed;
  }
  r.flags =
      static_cast<std::uint16_t>((r.flags & ~kZipFlagDataDescriptor) |
                                 (r.method == kZipMethodDeflated ? kZipFlagMaxCompression : 0));
  r.localFlags = r.flags;
  if (!RewriteLocalHeader(r, name, localExtra)) {
    RollBack(r.localHeaderOffset);
    return Status::kWriteFailed;
  }
  r.centralExtraLength = static_cast<std::uint32_t>(CentralExtraField(r, limit).size());
  centralBytes_ += kCentralHeaderBytes + r.nameLength + r.centralExtraLength;
  r.nameAt = names_.size();
  names_ += name;
  entries_.push_back(r);
  return Status::kOk;
}

// The checks every add makes before it touches anything, in the order their
// results take precedence. On success `name` holds the name as it will be
// stored.
Status ZipWriter::CheckName(std::string_view entryName, std::string& name) const {
  if (entryName.size() > kZipMaxNameBytes) return Status::kNameTooLong;
  if (closed_) return Status::kAlreadyClosed;
  if (entryName.empty() || entryName.find('\0') != std::string_view::npos)
    return Status::kBadArguments;
  if (entries_.size() >= settings_.maxEntries) return Status::kTooManyEntries;
  if (broken_) return Status::kWriteFailed;
  name.assign(entryName);
  std::replace(name.begin(), name.end(), '\\', '/');
  return Status::kOk;
}

Status ZipWriter::AddFile(std::string_view entryName, const std::filesystem::path& sourcePath,
                          const ZipEntryOptions& options) {
  std::string name;
  if (const Status status = CheckName(entryName, name); status != Status::kOk) return status;
  const auto info = platform::ReadFileInfo(sourcePath);
  if (!info || !info->regular) return Status::kSourceUnreadable;
  platform::InputFile file;
  if (!file.Open(sourcePath, nullptr, /*exclusive=*/false)) return Status::kSourceUnreadable;
  file.AdviseSequential();
  FileInput input(file);
  platform::FileTimes times = info->times;
  if (options.modifiedTimeOnly) times.accessed = times.created = times.modified;
  EntrySource source{input, file.Size(), times, info->attributes, IsExecutable(file, file.Size())};
  return AddEntry(std::move(name), source, options);
}

Status ZipWriter::AddCopy(std::string_view entryName, const std::filesystem::path& filePath,
                          const ZipCompressedCopy& copy, const ZipEntryOptions& options) {
  std::string name;
  if (const Status status = CheckName(entryName, name); status != Status::kOk) return status;
  if (copy.source == nullptr || !copy.source->IsOpen() ||
      (copy.method != kZipMethodStored && copy.method != kZipMethodDeflated) ||
      (copy.method == kZipMethodStored && copy.compressedSize != copy.uncompressedSize)) {
    return Status::kSourceUnreadable;
  }
  const auto info = platform::ReadFileInfo(filePath);
  if (!info || !info->regular) return Status::kSourceUnreadable;
  platform::InputFile file;
  if (!file.Open(filePath, nullptr, /*exclusive=*/false)) return Status::kSourceUnreadable;
  MemoryInput unused({});
  platform::FileTimes times = info->times;
  if (options.modifiedTimeOnly) times.accessed = times.created = times.modified;
  EntrySource source{unused,           copy.uncompressedSize,           times,
                     info->attributes, IsExecutable(file, file.Size()), &copy};
  return AddEntry(std::move(name), source, options);
}

Status ZipWriter::AddBytes(std::string_view entryName, std::span<const unsigned char> data,
                           const platform::FileTimes& times, const ZipEntryOptions& options) {
  std::string name;
  if (const Status status = CheckName(entryName, name); status != Status::kOk) return status;
  MemoryInput input(data);
  EntrySource source{input, data.size(), times, kPlainFileAttributes, false};
  return AddEntry(std::move(name), source, options);
}

Status ZipWriter::WriteCentralDirectory() {
  const std::uint64_t offset = written_;
  const std::uint64_t limit = settings_.zip64Above;
  for (const ZipEntryRecord& r : entries_) {
    const std::string_view name = std::string_view(names_).substr(r.nameAt, r.nameLength);
    if (!Emit(CentralHeader(r, name, limit), EndBytes())) return Status::kWriteFailed;
  }
  if (!Emit(EndRecords(entries_.size(), written_ - offset, offset, written_, limit), 0)) {
    return Status::kWriteFailed;
  }
  return Status::kOk;
}

Status ZipWriter::Close() {
  if (closed_) return Status::kOk;
  Status result = broken_ ? Status::kWriteFailed : WriteCentralDirectory();
  entries_.clear();
  names_.clear();
  closed_ = true;
  if (std::fflush(output_) != 0 || std::ferror(output_)) result = Status::kWriteFailed;
  if (std::fclose(output_) != 0) result = Status::kWriteFailed;
  output_ = nullptr;
  // Bytes of an entry taken out again may lie beyond the end record.
  if (result == Status::kOk && fileEnd_ > written_) {
    std::error_code ec;
    std::filesystem::resize_file(path_, written_, ec);
    if (ec) result = Status::kWriteFailed;
  }
  return result;
}

std::uint32_t ZipResultCode(Status status) {
  switch (status) {
    case Status::kOk: return kZipOk;
    case Status::kSourceUnreadable: return kZipSourceUnreadable;
    case Status::kBadArguments:
    case Status::kNameTooLong:
    case Status::kTooManyEntries: return kZipBadArguments;
    case Status::kAlreadyClosed: return kZipAlreadyClosed;
    case Status::kWrongHandleKind: return kZipWrongHandleKind;
    case Status::kStopped:
    case Status::kWriteFailed:
    case Status::kFolderMissing:  // the statuses below come from steps other than the writer
    case Status::kCreateFailed:
    case Status::kReplaceFailed:
    case Status::kSystemRefused: break;
  }
  return kZipWriteFailed;
}

std::unique_ptr<ZipWriteHandle> ZipWriterOpen(const std::filesystem::path& archivePath,
                                              ZipCreateMode mode,
                                              const ZipWriterSettings& settings) {
  std::FILE* file =
      std::fopen(archivePath.c_str(), mode == ZipCreateMode::kCreateNew ? "wbx" : "wb");
  if (!file) return nullptr;
  std::setvbuf(file, nullptr, _IOFBF, kOutputBufferBytes);
  auto handle = std::make_unique<ZipWriteHandle>();
  handle->writer = std::make_unique<ZipWriter>(file, archivePath, settings);
  return handle;
}

std::uint32_t ZipWriterAddFile(ZipWriteHandle* handle, std::string_view entryName,
                               const std::filesystem::path& sourcePath,
                               const ZipEntryOptions& options) {
  const Status status = CheckHandle(handle);
  if (status != Status::kOk) return ZipResultCode(status);
  return ZipResultCode(handle->writer->AddFile(entryName, sourcePath, options));
}

std::uint32_t ZipWriterAddBytes(ZipWriteHandle* handle, std::string_view entryName,
                                std::span<const unsigned char> data,
                                const platform::FileTimes& times, const ZipEntryOptions& options) {
  const Status status = CheckHandle(handle);
  if (status != Status::kOk) return ZipResultCode(status);
  return ZipResultCode(handle->writer->AddBytes(entryName, data, times, options));
}

std::uint32_t ZipWriterAddCopy(ZipWriteHandle* handle, std::string_view entryName,
                               const std::filesystem::path& filePath, const ZipCompressedCopy& copy,
                               const ZipEntryOptions& options) {
  const Status status = CheckHandle(handle);
  if (status != Status::kOk) return ZipResultCode(status);
  return ZipResultCode(handle->writer->AddCopy(entryName, filePath, copy, options));
}

std::uint32_t ZipWriterClose(ZipWriteHandle* handle) {
  const Status status = CheckHandle(handle);
  if (status != Status::kOk) return ZipResultCode(status);
  return ZipResultCode(handle->writer->Close());
}

}  // namespace keelmend
