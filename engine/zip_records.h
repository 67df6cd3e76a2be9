// The records of a ZIP archive, declared once: their signatures, the offset
// of every field inside each record, the records' fixed sizes, and the
// little-endian reads and writes they are made of. The scan decodes local
// headers and data descriptors with these, the writer encodes its headers
// and end record with them, and the test fixtures build archives with the
// same functions.
//
// Every integer in a ZIP record is little-endian. A record is a fixed part
// (the sizes below) followed, for the local and central headers, by the
// name, the extra field and (central header only) the comment.
//
// Decoders read exactly the fixed part and need that many readable bytes at
// `p`, which points at the record's signature; they do not check the
// signature (see HasSignature). Encoders append the fixed part to any byte
// container whose elements are char-sized (std::string,
// std::vector<unsigned char>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace keelmend::zip {

// --- little-endian fields ----------------------------------------------------

inline std::uint16_t ReadLe16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t ReadLe64(const unsigned char* p) {
  return static_cast<std::uint64_t>(ReadLe32(p)) |
         (static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32);
}

// Appends the `bytes` low bytes of `v`, lowest first.
template <typename Bytes>
void AppendLe(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<typename Bytes::value_type>((v >> (8 * i)) & 0xFF));
  }
}
template <typename Bytes>
void AppendLe16(Bytes& out, std::uint16_t v) {
  AppendLe(out, v, 2);
}
template <typename Bytes>
void AppendLe32(Bytes& out, std::uint32_t v) {
  AppendLe(out, v, 4);
}
template <typename Bytes>
void AppendLe64(Bytes& out, std::uint64_t v) {
  AppendLe(out, v, 8);
}

// --- signatures --------------------------------------------------------------

// Each record begins with "PK" and two bytes that tell the records apart.
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;     // PK\3\4
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;  // PK\7\8
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;   // PK\1\2
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;       // PK\5\6
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;  // PK\6\6
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;    // PK\6\7

inline bool HasSignature(const unsigned char* p, std::uint32_t signature) {
  return ReadLe32(p) == signature;
}

// General-purpose flag bits and methods the program reads or writes.
inline constexpr std::uint16_t kFlagMaxCompression = 0x0002;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // sizes and CRC follow the data
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// A 32-bit size or offset with this value means: the real value is in the
// ZIP64 extended-information extra field. A 16-bit count of 0xFFFF likewise.
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFF;

// --- local header ------------------------------------------------------------

// Fixed part of the header in front of each entry's data; then the name and
// the extra field, then the data.
struct LocalHeaderLayout {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kVersionNeeded = 4;
  static constexpr std::size_t kFlags = 6;
  static constexpr std::size_t kMethod = 8;
  static constexpr std::size_t kDosTime = 10;
  static constexpr std::size_t kDosDate = 12;
  static constexpr std::size_t kCrc = 14;
  static constexpr std::size_t kCompressedSize = 18;
  static constexpr std::size_t kUncompressedSize = 22;
  static constexpr std::size_t kNameLength = 26;
  static constexpr std::size_t kExtraLength = 28;
  static constexpr std::size_t kSize = 30;
};

struct LocalHeader {
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = kMethodStored;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;
};

inline LocalHeader DecodeLocalHeader(const unsigned char* p) {
  using L = LocalHeaderLayout;
  LocalHeader h;
  h.versionNeeded = ReadLe16(p + L::kVersionNeeded);
  h.flags = ReadLe16(p + L::kFlags);
  h.method = ReadLe16(p + L::kMethod);
  h.dosTime = ReadLe16(p + L::kDosTime);
  h.dosDate = ReadLe16(p + L::kDosDate);
  h.crc = ReadLe32(p + L::kCrc);
  h.compressedSize = ReadLe32(p + L::kCompressedSize);
  h.uncompressedSize = ReadLe32(p + L::kUncompressedSize);
  h.nameLength = ReadLe16(p + L::kNameLength);
  h.extraLength = ReadLe16(p + L::kExtraLength);
  return h;
}

template <typename Bytes>
void AppendLocalHeader(Bytes& out, const LocalHeader& h) {
  AppendLe32(out, kLocalHeaderSignature);
  AppendLe16(out, h.versionNeeded);
  AppendLe16(out, h.flags);
  AppendLe16(out, h.method);
  AppendLe16(out, h.dosTime);
  AppendLe16(out, h.dosDate);
  AppendLe32(out, h.crc);
  AppendLe32(out, h.compressedSize);
  AppendLe32(out, h.uncompressedSize);
  AppendLe16(out, h.nameLength);
  AppendLe16(out, h.extraLength);
}

// --- data descriptor ---------------------------------------------------------

// Written after an entry's data when flag bit 3 is set. The signature is
// optional; the sizes are 8 bytes each when the entry needs ZIP64.
struct DataDescriptorLayout {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kCrc = 4;
  static constexpr std::size_t kCompressedSize = 8;
  static constexpr std::size_t kUncompressedSize = 12;
  static constexpr std::size_t kUncompressedSize64 = 16;  // after an 8-byte compressed size
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kSize64 = 24;
  static constexpr std::size_t kUnsignedSize = 12;  // crc and 32-bit sizes, no signature
};

struct DataDescriptor {
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
};

// The three fields after the signature at `p`, with 32-bit sizes.
inline DataDescriptor DecodeDataDescriptor(const unsigned char* p) {
  using D = DataDescriptorLayout;
  return {ReadLe32(p + D::kCrc), ReadLe32(p + D::kCompressedSize),
          ReadLe32(p + D::kUncompressedSize)};
}
// The same with 8-byte sizes (ZIP64).
inline DataDescriptor DecodeDataDescriptor64(const unsigned char* p) {
  using D = DataDescriptorLayout;
  return {ReadLe32(p + D::kCrc), ReadLe64(p + D::kCompressedSize),
          ReadLe64(p + D::kUncompressedSize64)};
}
// A descriptor written without its signature: the fields start at `p`.
inline DataDescriptor DecodeUnsignedDataDescriptor(const unsigned char* p) {
  return {ReadLe32(p), ReadLe32(p + 4), ReadLe32(p + 8)};
}

// Appends a descriptor with 32-bit sizes, with or without its signature.
template <typename Bytes>
void AppendDataDescriptor(Bytes& out, std::uint32_t crc, std::uint32_t compressedSize,
                          std::uint32_t uncompressedSize, bool withSignature = true) {
  if (withSignature) AppendLe32(out, kDataDescriptorSignature);
  AppendLe32(out, crc);
  AppendLe32(out, compressedSize);
  AppendLe32(out, uncompressedSize);
}

// --- central directory header ------------------------------------------------

// One per entry in the central directory; then the name, the extra field and
// the comment.
struct CentralHeaderLayout {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kVersionMadeBy = 4;
  static constexpr std::size_t kVersionNeeded = 6;
  static constexpr std::size_t kFlags = 8;
  static constexpr std::size_t kMethod = 10;
  static constexpr std::size_t kDosTime = 12;
  static constexpr std::size_t kDosDate = 14;
  static constexpr std::size_t kCrc = 16;
  static constexpr std::size_t kCompressedSize = 20;
  static constexpr std::size_t kUncompressedSize = 24;
  static constexpr std::size_t kNameLength = 28;
  static constexpr std::size_t kExtraLength = 30;
  static constexpr std::size_t kCommentLength = 32;
  static constexpr std::size_t kDiskNumberStart = 34;
  static constexpr std::size_t kInternalAttributes = 36;
  static constexpr std::size_t kExternalAttributes = 38;
  static constexpr std::size_t kLocalHeaderOffset = 42;
  static constexpr std::size_t kSize = 46;
};

struct CentralHeader {
  std::uint16_t versionMadeBy = 20;
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = kMethodStored;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;
  std::uint16_t commentLength = 0;
  std::uint16_t diskNumberStart = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;
};

inline CentralHeader DecodeCentralHeader(const unsigned char* p) {
  using C = CentralHeaderLayout;
  CentralHeader h;
  h.versionMadeBy = ReadLe16(p + C::kVersionMadeBy);
  h.versionNeeded = ReadLe16(p + C::kVersionNeeded);
  h.flags = ReadLe16(p + C::kFlags);
  h.method = ReadLe16(p + C::kMethod);
  h.dosTime = ReadLe16(p + C::kDosTime);
  h.dosDate = ReadLe16(p + C::kDosDate);
  h.crc = ReadLe32(p + C::kCrc);
  h.compressedSize = ReadLe32(p + C::kCompressedSize);
  h.uncompressedSize = ReadLe32(p + C::kUncompressedSize);
  h.nameLength = ReadLe16(p + C::kNameLength);
  h.extraLength = ReadLe16(p + C::kExtraLength);
  h.commentLength = ReadLe16(p + C::kCommentLength);
  h.diskNumberStart = ReadLe16(p + C::kDiskNumberStart);
  h.internalAttributes = ReadLe16(p + C::kInternalAttributes);
  h.externalAttributes = ReadLe32(p + C::kExternalAttributes);
  h.localHeaderOffset = ReadLe32(p + C::kLocalHeaderOffset);
  return h;
}

template <typename Bytes>
void AppendCentralHeader(Bytes& out, const CentralHeader& h) {
  AppendLe32(out, kCentralHeaderSignature);
  AppendLe16(out, h.versionMadeBy);
  AppendLe16(out, h.versionNeeded);
  AppendLe16(out, h.flags);
  AppendLe16(out, h.method);
  AppendLe16(out, h.dosTime);
  AppendLe16(out, h.dosDate);
  AppendLe32(out, h.crc);
  AppendLe32(out, h.compressedSize);
  AppendLe32(out, h.uncompressedSize);
  AppendLe16(out, h.nameLength);
  AppendLe16(out, h.extraLength);
  AppendLe16(out, h.commentLength);
  AppendLe16(out, h.diskNumberStart);
  AppendLe16(out, h.internalAttributes);
  AppendLe32(out, h.externalAttributes);
  AppendLe32(out, h.localHeaderOffset);
}

// --- end of central directory record -----------------------------------------

// The last record of an archive; then the archive comment.
struct EndRecordLayout {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kDiskNumber = 4;
  static constexpr std::size_t kCentralDisk = 6;
  static constexpr std::size_t kEntriesOnDisk = 8;
  static constexpr std::size_t kEntriesTotal = 10;
  static constexpr std::size_t kCentralSize = 12;
  static constexpr std::size_t kCentralOffset = 16;
  static constexpr std::size_t kCommentLength = 20;
  static constexpr std::size_t kSize = 22;
  static constexpr std::size_t kMaxCommentLength = 0xFFFF;
};

struct EndRecord {
  std::uint16_t diskNumber = 0;
  std::uint16_t centralDisk = 0;
  std::uint16_t entriesOnDisk = 0;
  std::uint16_t entriesTotal = 0;
  std::uint32_t centralSize = 0;
  std::uint32_t centralOffset = 0;
  std::uint16_t commentLength = 0;
};

inline EndRecord DecodeEndRecord(const unsigned char* p) {
  using E = EndRecordLayout;
  EndRecord r;
  r.diskNumber = ReadLe16(p + E::kDiskNumber);
  r.centralDisk = ReadLe16(p + E::kCentralDisk);
  r.entriesOnDisk = ReadLe16(p + E::kEntriesOnDisk);
  r.entriesTotal = ReadLe16(p + E::kEntriesTotal);
  r.centralSize = ReadLe32(p + E::kCentralSize);
  r.centralOffset = ReadLe32(p + E::kCentralOffset);
  r.commentLength = ReadLe16(p + E::kCommentLength);
  return r;
}

template <typename Bytes>
void AppendEndRecord(Bytes& out, const EndRecord& r) {
  AppendLe32(out, kEndRecordSignature);
  AppendLe16(out, r.diskNumber);
  AppendLe16(out, r.centralDisk);
  AppendLe16(out, r.entriesOnDisk);
  AppendLe16(out, r.entriesTotal);
  AppendLe32(out, r.centralSize);
  AppendLe32(out, r.centralOffset);
  AppendLe16(out, r.commentLength);
}

// --- ZIP64 end of central directory record and its locator -------------------

// Stands in front of the locator when counts, sizes or offsets of the end
// record are saturated. kRecordSize holds the size of what follows it (44
// for the fixed part).
struct Zip64EndRecordLayout {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kRecordSize = 4;
  static constexpr std::size_t kVersionMadeBy = 12;
  static constexpr std::size_t kVersionNeeded = 14;
  static constexpr std::size_t kDiskNumber = 16;
  static constexpr std::size_t kCentralDisk = 20;
  static constexpr std::size_t kEntriesOnDisk = 24;
  static constexpr std::size_t kEntriesTotal = 32;
  static constexpr std::size_t kCentralSize = 40;
  static constexpr std::size_t kCentralOffset = 48;
  static constexpr std::size_t kSize = 56;
};

struct Zip64EndRecord {
  std::uint64_t recordSize = Zip64EndRecordLayout::kSize - 12;
  std::uint16_t versionMadeBy = 45;
  std::uint16_t versionNeeded = 45;
  std::uint32_t diskNumber = 0;
  std::uint32_t centralDisk = 0;
  std::uint64_t entriesOnDisk = 0;
  std::uint64_t entriesTotal = 0;
  std::uint64_t centralSize = 0;
  std::uint64_t centralOffset = 0;
};

inline Zip64EndRecord DecodeZip64EndRecord(const unsigned char* p) {
  using Z = Zip64EndRecordLayout;
  Zip64EndRecord r;
  r.recordSize = ReadLe64(p + Z::kRecordSize);
  r.versionMadeBy = ReadLe16(p + Z::kVersionMadeBy);
  r.versionNeeded = ReadLe16(p + Z::kVersionNeeded);
  r.diskNumber = ReadLe32(p + Z::kDiskNumber);
  r.centralDisk = ReadLe32(p + Z::kCentralDisk);
  r.entriesOnDisk = ReadLe64(p + Z::kEntriesOnDisk);
  r.entriesTotal = ReadLe64(p + Z::kEntriesTotal);
  r.centralSize = ReadLe64(p + Z::kCentralSize);
  r.centralOffset = ReadLe64(p + Z::kCentralOffset);
  return r;
}

template <typename Bytes>
void AppendZip64EndRecord(Bytes& out, const Zip64EndRecord& r) {
  AppendLe32(out, kZip64EndRecordSignature);
  AppendLe64(out, r.recordSize);
  AppendLe16(out, r.versionMadeBy);
  AppendLe16(out, r.versionNeeded);
  AppendLe32(out, r.diskNumber);
  AppendLe32(out, r.centralDisk);
  AppendLe64(out, r.entriesOnDisk);
  AppendLe64(out, r.entriesTotal);
  AppendLe64(out, r.centralSize);
  AppendLe64(out, r.centralOffset);
}

// Stands right in front of the end record and tells where the ZIP64 end
// record is.
struct Zip64LocatorLayout {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kEndRecordDisk = 4;
  static constexpr std::size_t kEndRecordOffset = 8;
  static constexpr std::size_t kTotalDisks = 16;
  static constexpr std::size_t kSize = 20;
};

struct Zip64Locator {
  std::uint32_t endRecordDisk = 0;
  std::uint64_t endRecordOffset = 0;
  std::uint32_t totalDisks = 1;
};

inline Zip64Locator DecodeZip64Locator(const unsigned char* p) {
  using Z = Zip64LocatorLayout;
  return {ReadLe32(p + Z::kEndRecordDisk), ReadLe64(p + Z::kEndRecordOffset),
          ReadLe32(p + Z::kTotalDisks)};
}

template <typename Bytes>
void AppendZip64Locator(Bytes& out, const Zip64Locator& l) {
  AppendLe32(out, kZip64LocatorSignature);
  AppendLe32(out, l.endRecordDisk);
  AppendLe64(out, l.endRecordOffset);
  AppendLe32(out, l.totalDisks);
}

// --- extra fields ------------------------------------------------------------

// An extra field is a run of blocks: a 2-byte id, a 2-byte data size, then
// the data.
struct ExtraBlockLayout {
  static constexpr std::size_t kId = 0;
  static constexpr std::size_t kDataSize = 2;
  static constexpr std::size_t kHeaderSize = 4;
};

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kExtendedTimestampId = 0x5455;  // "UT"

// The data of the first block with `id` in `extra`, or nothing when there is
// none or the block runs past the end of the field.
inline std::optional<std::span<const unsigned char>> FindExtraBlock(
    std::span<const unsigned char> extra, std::uint16_t id) {
  std::size_t at = 0;
  while (at + ExtraBlockLayout::kHeaderSize <= extra.size()) {
    const std::uint16_t blockId = ReadLe16(extra.data() + at + ExtraBlockLayout::kId);
    const std::size_t size = ReadLe16(extra.data() + at + ExtraBlockLayout::kDataSize);
    const std::size_t data = at + ExtraBlockLayout::kHeaderSize;
    if (data + size > extra.size()) return std::nullopt;
    if (blockId == id) return extra.subspan(data, size);
    at = data + size;
  }
  return std::nullopt;
}

// The ZIP64 extended-information block holds, in this order, only the values
// whose 32-bit (or 16-bit) field in the header is saturated: uncompressed
// size (8), compressed size (8), local header offset (8), disk number (4).
struct Zip64Extra {
  std::uint64_t uncompressedSize = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  std::uint32_t diskNumberStart = 0;
};

// Replaces the saturated values of `h` with those of the block's `data`.
// False when the block is too short for the values it must hold.
inline bool ApplyZip64Extra(std::span<const unsigned char> data, const CentralHeader& h,
                            Zip64Extra& out) {
  out = {h.uncompressedSize, h.compressedSize, h.localHeaderOffset, h.diskNumberStart};
  std::size_t at = 0;
  const auto take64 = [&](std::uint64_t& value) {
    if (at + 8 > data.size()) return false;
    value = ReadLe64(data.data() + at);
    at += 8;
    return true;
  };
  if (h.uncompressedSize == kZip64Marker32 && !take64(out.uncompressedSize)) return false;
  if (h.compressedSize == kZip64Marker32 && !take64(out.compressedSize)) return false;
  if (h.localHeaderOffset == kZip64Marker32 && !take64(out.localHeaderOffset)) return false;
  if (h.diskNumberStart == kZip64Marker16) {
    if (at + 4 > data.size()) return false;
    out.diskNumberStart = ReadLe32(data.data() + at);
  }
  return true;
}

// Appends a ZIP64 extended-information block holding the given values (each
// present one in the order above).
template <typename Bytes>
void AppendZip64Extra(Bytes& out, std::optional<std::uint64_t> uncompressedSize,
                      std::optional<std::uint64_t> compressedSize,
                      std::optional<std::uint64_t> localHeaderOffset,
                      std::optional<std::uint32_t> diskNumberStart = std::nullopt) {
  const std::size_t size = (uncompressedSize ? 8 : 0) + (compressedSize ? 8 : 0) +
                           (localHeaderOffset ? 8 : 0) + (diskNumberStart ? 4 : 0);
  AppendLe16(out, kZip64ExtraId);
  AppendLe16(out, static_cast<std::uint16_t>(size));
  if (uncompressedSize) AppendLe64(out, *uncompressedSize);
  if (compressedSize) AppendLe64(out, *compressedSize);
  if (localHeaderOffset) AppendLe64(out, *localHeaderOffset);
  if (diskNumberStart) AppendLe32(out, *diskNumberStart);
}

}  // namespace keelmend::zip
