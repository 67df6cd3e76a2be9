#include "engine/central_directory.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/signature_search.h"
#include "engine/zip_records.h"
#include "platform/entry_names.h"

namespace keelmend {
namespace {

using platform::InputFile;

constexpr std::size_t kSearchChunk = 1u << 20;
constexpr std::size_t kDataChunk = 256u * 1024;
// More records than a ZIP directory can count (65535 without ZIP64) many
// times over, and names far beyond any real package.
constexpr std::size_t kMaxRecords = 1u << 20;
constexpr std::size_t kMaxNameBytes = 64u << 20;

// Reads exactly `n` bytes at `offset`; false when the file ends first.
bool ReadExactly(const InputFile& file, std::uint64_t offset, void* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t got =
        file.ReadAt(offset + done, static_cast<unsigned char*>(out) + done, n - done, nullptr);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Whether the window starts [begin, end) lie inside one of `spans` (sorted
// by start, overlapping ones merged).
bool Covered(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans, std::uint64_t begin,
             std::uint64_t end) {
  auto it = std::upper_bound(spans.begin(), spans.end(), std::make_pair(begin, ~std::uint64_t{0}));
  return it != spans.begin() && std::prev(it)->second >= end;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> MergedSpans(const SearchedSpans* searched) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  if (searched == nullptr) return spans;
  spans = searched->spans;
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, span.second);
    else
      merged.push_back(span);
  }
  return merged;
}

// Every offset where a central record's signature starts, in file order. A
// block whose windows the scan searched already is not read: the signatures
// the scan met there are taken instead.
std::vector<std::uint64_t> FindCentralSignatures(const InputFile& file, const StopQuery& stopQuery,
                                                 std::size_t limit, const SearchedSpans* searched) {
  const auto spans = MergedSpans(searched);
  std::vector<std::uint64_t> known =
      searched ? searched->centralHits : std::vector<std::uint64_t>{};
  std::sort(known.begin(), known.end());
  std::vector<std::uint64_t> hits;
  std::vector<unsigned char> buffer;
  for (std::uint64_t at = 0; at + 4 <= file.Size() && hits.size() < limit; at += kSearchChunk) {
    if (!stopQuery.ShouldContinue()) break;
    const std::uint64_t windowsEnd = std::min<std::uint64_t>(at + kSearchChunk, file.Size() - 3);
    if (Covered(spans, at, windowsEnd)) {
      hits.insert(hits.end(), std::lower_bound(known.begin(), known.end(), at),
                  std::lower_bound(known.begin(), known.end(), windowsEnd));
      continue;
    }
    buffer.resize(kSearchChunk + 3);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kSearchChunk + 3, file.Size() - at));
    const std::int64_t got = file.ReadAt(at, buffer.data(), want, nullptr);
    if (got < 4) break;
    // Windows that start in this chunk and end inside what was read.
    const std::size_t end = std::min<std::size_t>(kSearchChunk, static_cast<std::size_t>(got) - 3);
    for (std::size_t i = FindSignatureIn(buffer.data(), 0, end, kCentralHeader); i < end;
         i = FindSignatureIn(buffer.data(), i + 1, end, kCentralHeader))
      hits.push_back(at + i);
  }
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

// Where the last end record in the file's tail stands (at most a comment's
// length before the end), and what it says.
std::optional<std::pair<std::uint64_t, zip::EndRecord>> LastEndRecord(const InputFile& file) {
  using E = zip::EndRecordLayout;
  const std::uint64_t span = std::min<std::uint64_t>(file.Size(), E::kSize + E::kMaxCommentLength);
  std::vector<unsigned char> tail(static_cast<std::size_t>(span));
  const std::uint64_t tailAt = file.Size() - span;
  if (!ReadExactly(file, tailAt, tail.data(), tail.size())) return std::nullopt;
  for (std::size_t at = tail.size() >= E::kSize ? tail.size() - E::kSize + 1 : 0; at-- > 0;) {
    if (zip::HasSignature(tail.data() + at, zip::kEndRecordSignature)) {
      return std::make_pair(tailAt + at, zip::DecodeEndRecord(tail.data() + at));
    }
  }
  return std::nullopt;
}

// Where the end records say the directory starts: the end record's offset,
// or, when that is saturated, the ZIP64 end record's. The ZIP64 record is
// taken from where it stands, right before its locator, which stands right
// before the end record: the offset the locator gives is shifted by any junk
// in front of the archive, as the directory's is.
std::optional<std::uint64_t> RecordedDirectoryOffset(const InputFile& file) {
  const auto end = LastEndRecord(file);
  if (!end) return std::nullopt;
  if (end->second.centralOffset != zip::kZip64Marker32) return end->second.centralOffset;
  using Z = zip::Zip64EndRecordLayout;
  constexpr std::uint64_t kBefore = Z::kSize + zip::Zip64LocatorLayout::kSize;
  if (end->first < kBefore) return std::nullopt;
  unsigned char both[kBefore];
  if (!ReadExactly(file, end->first - kBefore, both, sizeof both) ||
      !zip::HasSignature(both, zip::kZip64EndRecordSignature) ||
      !zip::HasSignature(both + Z::kSize, zip::kZip64LocatorSignature)) {
    return std::nullopt;
  }
  return zip::DecodeZip64EndRecord(both).centralOffset;
}

// The record at `offset`, when its fixed part and name are in the file.
std::optional<CentralRecord> ReadRecord(const InputFile& file, std::uint64_t offset) {
  using C = zip::CentralHeaderLayout;
  unsigned char fixed[C::kSize];
  if (!ReadExactly(file, offset, fixed, sizeof fixed)) return std::nullopt;
  const zip::CentralHeader h = zip::DecodeCentralHeader(fixed);
  if (h.nameLength == 0) return std::nullopt;
  CentralRecord r;
  r.recordOffset = offset;
  r.name.resize(h.nameLength);
  if (!ReadExactly(file, offset + C::kSize, r.name.data(), h.nameLength)) return std::nullopt;
  const std::size_t nul = r.name.find('\0');
  if (nul != std::string::npos) r.name.resize(nul);
  if (r.name.empty()) return std::nullopt;
  std::replace(r.name.begin(), r.name.end(), '/', '\\');
  r.flags = h.flags;
  r.method = h.method;
  r.dosTime = h.dosTime;
  r.dosDate = h.dosDate;
  r.crc32 = h.crc;
  r.compressedSize = h.compressedSize;
  r.uncompressedSize = h.uncompressedSize;
  r.localHeaderOffset = h.localHeaderOffset;
  r.extraLength = h.extraLength;
  // ZIP64: the saturated values are in the extra field (a cut one leaves
  // them saturated, and such a record cannot be confirmed).
  std::vector<unsigned char> extra(h.extraLength);
  if (h.extraLength != 0 &&
      ReadExactly(file, offset + C::kSize + h.nameLength, extra.data(), extra.size())) {
    if (const auto block = zip::FindExtraBlock(extra, zip::kZip64ExtraId)) {
      zip::Zip64Extra wide;
      if (zip::ApplyZip64Extra(*block, h, wide)) {
        r.compressedSize = wide.compressedSize;
        r.uncompressedSize = wide.uncompressedSize;
        r.localHeaderOffset = wide.localHeaderOffset;
      }
    }
  }
  return r;
}

bool CopyConfirms(const InputFile& file, std::uint64_t offset, std::uint64_t size,
                  std::uint32_t crc) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kDataChunk]);
  uLong c = crc32(0L, Z_NULL, 0);
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kDataChunk, size - done));
    if (!ReadExactly(file, offset + done, buffer.get(), n)) return false;
    c = crc32(c, buffer.get(), static_cast<uInt>(n));
    done += n;
  }
  return static_cast<std::uint32_t>(c) == crc;
}

bool InflateConfirms(const InputFile& file, std::uint64_t offset, std::uint64_t compressedSize,
                     std::uint64_t uncompressedSize, std::uint32_t crc) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  std::unique_ptr<unsigned char[]> in(new unsigned char[kDataChunk]);
  std::unique_ptr<unsigned char[]> out(new unsigned char[kDataChunk]);
  uLong c = crc32(0L, Z_NULL, 0);
  std::uint64_t fed = 0;
  std::uint64_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (zs.avail_in == 0 && fed < compressedSize) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kDataChunk, compressedSize - fed));
      if (!ReadExactly(file, offset + fed, in.get(), n)) break;
      fed += n;
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = out.get();
    zs.avail_out = static_cast<uInt>(kDataChunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t have = kDataChunk - zs.avail_out;
    produced += have;
    if (produced > uncompressedSize) break;
    c = crc32(c, out.get(), static_cast<uInt>(have));
    if (rc == Z_BUF_ERROR && have == 0) break;  // no progress: input used up
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  const bool ended = rc == Z_STREAM_END;
  const bool allInput = fed == compressedSize && zs.avail_in == 0;
  inflateEnd(&zs);
  return ended && allInput && produced == uncompressedSize && static_cast<std::uint32_t>(c) == crc;
}

bool Confirms(const InputFile& file, std::uint64_t dataOffset, const CentralRecord& r) {
  return DataConfirms(file, dataOffset, r.method, r.compressedSize, r.uncompressedSize, r.crc32);
}

// Takes the record's method, sizes and CRC.
void TakeFields(const CentralRecord& r, SalvagedEntry& e) {
  e.method = r.method;
  e.compressedSize = r.compressedSize;
  e.uncompressedSize = r.uncompressedSize;
  e.crc32 = r.crc32;
  e.crcKnown = true;
}

bool Agrees(const CentralRecord& r, const SalvagedEntry& e) {
  return e.method == r.method && e.compressedSize == r.compressedSize &&
         e.uncompressedSize == r.uncompressedSize && e.crcKnown && e.crc32 == r.crc32;
}

// Where the data of a record whose local header the scan did not list
// starts: after the local header found at `at` when its signature and name
// are there, else the places a destroyed header of that name can have left.
std::vector<std::uint64_t> DataCandidates(const InputFile& file, std::uint64_t at,
                                          const CentralRecord& r) {
  using L = zip::LocalHeaderLayout;
  std::vector<std::uint64_t> candidates;
  unsigned char fixed[L::kSize];
  if (ReadExactly(file, at, fixed, sizeof fixed) &&
      zip::HasSignature(fixed, zip::kLocalHeaderSignature)) {
    const zip::LocalHeader h = zip::DecodeLocalHeader(fixed);
    candidates.push_back(at + L::kSize + h.nameLength + h.extraLength);
  }
  // A LibreOffice package writes no local extra field; other writers repeat
  // the central one, or write a ZIP64 block with both sizes (20 bytes).
  constexpr std::uint64_t kZip64SizesBlock = zip::ExtraBlockLayout::kHeaderSize + 16;
  const std::uint64_t afterName = at + L::kSize + r.name.size();
  for (const std::uint64_t c :
       {afterName, afterName + r.extraLength, afterName + kZip64SizesBlock}) {
    if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) {
      candidates.push_back(c);
    }
  }
  return candidates;
}

SalvagedEntry EntryFromRecord(const CentralRecord& r, std::uint64_t headerOffset,
                              std::uint64_t dataOffset) {
  SalvagedEntry e;
  TakeFields(r, e);
  e.flags = r.flags;
  e.dosTime = r.dosTime;
  e.dosDate = r.dosDate;
  e.name = r.name;
  e.localHeaderOffset = headerOffset;
  e.dataOffset = dataOffset;
  return e;
}

// The scan took the sizes from measuring the stream itself, so its CRC is
// no independent check.
bool CrcIsItsOwn(const SalvagedEntry& e) {
  return !e.crcKnown || (e.sizesMeasured && !e.sizesFromDescriptor);
}

// The data of the listed entries whose extent is sure: their CRC is known
// and not merely the one their own measured stream gave.
class DataExtents {
 public:
  explicit DataExtents(const std::vector<SalvagedEntry>& entries) {
    for (const auto& e : entries) {
      if (e.compressedSize != 0 && !CrcIsItsOwn(e)) {
        spans_.emplace_back(e.dataOffset, e.DataEnd(std::numeric_limits<std::uint64_t>::max()));
      }
    }
    std::sort(spans_.begin(), spans_.end());
    std::uint64_t reach = 0;
    for (auto& span : spans_) {
      reach = std::max(reach, span.second);
      span.second = reach;  // the farthest end of this span and all before it
    }
  }
  bool Inside(std::uint64_t at) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(),
                               std::make_pair(at, std::numeric_limits<std::uint64_t>::max()));
    return it != spans_.begin() && std::prev(it)->second > at;
  }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_;
};

}  // namespace

std::vector<CentralRecord> FindCentralRecords(const InputFile& file, const StopQuery& stopQuery,
                                              const SearchedSpans* searched) {
  std::vector<CentralRecord> records;
  std::size_t nameBytes = 0;
  for (const std::uint64_t at : FindCentralSignatures(file, stopQuery, kMaxRecords, searched)) {
    // A file made of nothing but signatures may not fill the memory.
    if (records.size() >= kMaxRecords || nameBytes >= kMaxNameBytes) break;
    if (auto r = ReadRecord(file, at)) {
      nameBytes += r->name.size();
      records.push_back(std::move(*r));
    }
  }
  return records;
}

std::int64_t DirectoryShift(const InputFile& file, const std::vector<CentralRecord>& records,
                            const std::vector<SalvagedEntry>& entries) {
  std::map<std::int64_t, std::size_t> votes;
  std::multimap<std::string, const SalvagedEntry*> byName;
  for (const auto& e : entries) byName.emplace(e.name, &e);
  for (const auto& r : records) {
    // A name repeated thousands of times in a hostile file votes a few times.
    constexpr int kVotesPerRecord = 8;
    int cast = 0;
    const auto [from, to] = byName.equal_range(r.name);
    for (auto it = from; it != to && cast < kVotesPerRecord; ++it, ++cast) {
      ++votes[static_cast<std::int64_t>(it->second->localHeaderOffset - r.localHeaderOffset)];
    }
  }
  if (!votes.empty()) {
    const auto best =
        std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) {
          return a.second < b.second ||
                 (a.second == b.second && std::llabs(a.first) > std::llabs(b.first));
        });
    return best->first;
  }
  if (!records.empty()) {
    if (const auto offset = RecordedDirectoryOffset(file)) {
      return static_cast<std::int64_t>(records.front().recordOffset - *offset);
    }
  }
  return 0;
}

bool DataConfirms(const InputFile& file, std::uint64_t dataOffset, std::uint16_t method,
                  std::uint64_t compressedSize, std::uint64_t uncompressedSize, std::uint32_t crc) {
  if (dataOffset > file.Size() || compressedSize > file.Size() - dataOffset) return false;
  if (method == zip::kMethodStored) {
    return compressedSize == uncompressedSize &&
           CopyConfirms(file, dataOffset, compressedSize, crc);
  }
  if (method == zip::kMethodDeflated) {
    return InflateConfirms(file, dataOffset, compressedSize, uncompressedSize, crc);
  }
  return false;
}

DirectoryWitness ApplyCentralDirectory(const InputFile& file, const std::string& path,
                                       std::vector<SalvagedEntry>& entryList, LogSink& log,
                                       const StopQuery& stopQuery, const SearchedSpans* searched) {
  DirectoryWitness witness;
  const std::vector<CentralRecord> records = FindCentralRecords(file, stopQuery, searched);
  witness.records = records.size();
  if (records.empty()) return witness;
  const std::int64_t shift = DirectoryShift(file, records, entryList);

  std::unordered_map<std::uint64_t, std::size_t> byHeader;  // local header offset -> entry
  std::unordered_set<std::string> names;                    // names listed or recovered
  for (std::size_t i = 0; i < entryList.size(); ++i) {
    byHeader.emplace(entryList[i].localHeaderOffset, i);
    names.insert(entryList[i].name);
  }
  // Checking data costs reading it: a file full of records that all point at
  // the same large data may not make the check read it over and over.
  std::uint64_t budget = 2 * file.Size() + (64ull << 20);
  const auto check = [&](std::uint64_t dataOffset, const CentralRecord& r) {
    if (r.compressedSize > budget) return false;
    budget -= r.compressedSize;
    return Confirms(file, dataOffset, r);
  };

  // First the entries the scan listed: confirmed, corrected or given the
  // record's CRC to be checked against.
  std::vector<std::pair<const CentralRecord*, std::uint64_t>> unlisted;  // record, header offset
  for (const auto& r : records) {
    if (!stopQuery.ShouldContinue()) return witness;
    const std::uint64_t at = r.localHeaderOffset + static_cast<std::uint64_t>(shift);
    if (at >= file.Size()) continue;
    const auto it = byHeader.find(at);
    if (it == byHeader.end()) {
      unlisted.emplace_back(&r, at);
      continue;
    }
    SalvagedEntry& listed = entryList[it->second];
    if (listed.name != r.name || Agrees(r, listed)) continue;
    if (check(listed.dataOffset, r)) {
      TakeFields(r, listed);
      ++witness.corrected;
    } else if (CrcIsItsOwn(listed)) {
      // The data is checked against the record's CRC, not its own.
      listed.crc32 = r.crc32;
      listed.crcKnown = true;
    }
  }
  // Then the records of entries the scan did not list, unless they point
  // into the data of a listed entry whose extent is sure: an archive stored
  // inside the package keeps its own entries inside it.
  const DataExtents extents(entryList);
  std::vector<SalvagedEntry> recovered;
  for (const auto& [record, at] : unlisted) {
    const CentralRecord& r = *record;
    if (!stopQuery.ShouldContinue()) break;
    if (names.count(r.name) != 0 || extents.Inside(at)) continue;
    // An empty entry (a folder's, or an empty file) holds nothing to bring
    // back; the scan does not list one either.
    if (r.compressedSize == 0 && r.uncompressedSize == 0) continue;
    for (const std::uint64_t dataOffset : DataCandidates(file, at, r)) {
      if (check(dataOffset, r)) {
        recovered.push_back(EntryFromRecord(r, at, dataOffset));
        names.insert(r.name);
        break;
      }
    }
  }
  std::sort(recovered.begin(), recovered.end(), [](const SalvagedEntry& a, const SalvagedEntry& b) {
    return a.dataOffset < b.dataOffset;
  });
  for (auto& e : recovered) {
    log.Log(path + " entry " + platform::EntryNameForDisplay(e.name) + kFoundThroughDirectoryText,
            kLogBlack);
    entryList.push_back(std::move(e));
  }
  witness.recovered = recovered.size();
  return witness;
}

}  // namespace keelmend
