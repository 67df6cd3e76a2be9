/*
 * Keeps the verified entries in memory and stores them as a little-endian binary record. Add
 * appends each name to one shared string, and the entry points into it by offset and length.
 * Lookups sort the entries by name lazily, on first use after a change. Save streams a header
 * (magic, source size, time and path, entry count) and then each entry's fixed fields and name to
 * a temporary file, which is renamed over the target. Load reads the whole file through Reader,
 * which fails on any overrun, and rebuilds the list with Add.
 */
#include "engine/verified_entries.h"

#include <algorithm>
#include <cstring>

#include "platform/file_info.h"
#include "platform/file_io.h"
#include "platform/temp_paths.h"

namespace keelmend {
namespace {

// Version 2 has 64-bit sizes; a record of version 1 is not read (the save
// then compresses every file, as without a record).
constexpr std::string_view kMagic = "KEELMEND-VERIFIED-2\n";
// The bytes Save writes for each entry before its name: 8+8+8+4+4+2+8+8+2 = 52.
constexpr std::size_t kEntryBytes = 8 + 8 + 8 + 4 + 4 + 2 + 8 + 8 + 2;  // fixed part, then the name

void Put(std::string& out, std::uint64_t v, int bytes) {
  // Writes the low `bytes` bytes of v, lowest first. Higher bits are dropped, so 0x100000001 put
  // in 4 bytes reads back as 1.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads little-endian fields from a byte range; any read past its end makes
// the whole reading fail.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint64_t Get(int bytes) {
    // Comparing the remaining size avoids overflow in at_ + bytes. Once one read fails, every
    // later read returns zero too, so a caller needs to check ok() only once at the end.
    if (!ok_ || data_.size() - at_ < static_cast<std::size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= std::uint64_t{static_cast<unsigned char>(data_[at_ + i])} << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return v;
  }
  std::string_view Take(std::size_t n) {
    if (!ok_ || data_.size() - at_ < n) {
      ok_ = false;
      return {};
    }
    const std::string_view piece = data_.substr(at_, n);
    at_ += n;
    return piece;
  }
  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ == data_.size(); }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

void VerifiedEntries::Add(std::string_view name, VerifiedEntry entry) {
  entry.nameOffset = static_cast<std::uint32_t>(names_.size());
  // A name longer than 65,535 bytes is cut to fit the 16-bit length field.
  entry.nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
  names_.append(name.substr(0, entry.nameLength));
  entries_.push_back(entry);
  // An earlier entry of the same name stays in the list; Find resolves the duplicate by taking the
  // one added last.
  sorted_ = false;
}

void VerifiedEntries::Reserve(std::size_t count, std::size_t nameBytes) {
  entries_.reserve(count);
  names_.reserve(nameBytes);
}

void VerifiedEntries::SortByName() const {
  if (sorted_) return;
  // Stable: of two entries of one name, the one added later stays last.
  std::stable_sort(
      entries_.begin(), entries_.end(),
      [this](const VerifiedEntry& a, const VerifiedEntry& b) { return NameOf(a) < NameOf(b); });
  sorted_ = true;
}

const VerifiedEntry* VerifiedEntries::Find(std::string_view name) const {
  SortByName();
  // upper_bound lands just past every entry of that name, so the entry before it is the last one
  // added. With names a, b, b' (added later), c, it lands on c and b' is returned.
  const auto after = std::upper_bound(
      entries_.begin(), entries_.end(), name,
      [this](std::string_view n, const VerifiedEntry& e) { return n < NameOf(e); });
  if (after == entries_.begin() || NameOf(*(after - 1)) != name) return nullptr;
  return &*(after - 1);
}

void VerifiedEntries::Retain(
    const std::function<bool(std::string_view name, VerifiedEntry& entry)>& keep) {
  // erase_if keeps the order, so a sorted list stays sorted. The removed entries' name bytes stay
  // in names_.
  std::erase_if(entries_, [&](VerifiedEntry& e) { return !keep(NameOf(e), e); });
}

bool VerifiedEntries::Save(const std::filesystem::path& path) const {
  SortByName();
  platform::OutputFile file;
  std::filesystem::path temp;
  if (!platform::CreateTempFileNextTo(path, file, temp, nullptr)) return false;
  // Written through a buffer of 64 KiB: the record of many thousand entries
  // is never held whole.
  constexpr std::size_t kFlushAt = 64 << 10;
  std::string out(kMagic);
  // Room for the flush threshold plus one entry's fixed part and a longest possible name, so an
  // entry appended just below the threshold fits without growing the string.
  out.reserve(kFlushAt + kEntryBytes + 65536);
  bool written = true;
  const auto flush = [&] {
    // After one failed write, later flushes skip writing but still clear the buffer; the failure
    // is reported once Close has run.
    written = written && file.Write(out.data(), out.size(), nullptr);
    out.clear();
  };
  Put(out, sourceSize, 8);
  Put(out, static_cast<std::uint64_t>(sourceModifiedNs), 8);
  Put(out, sourcePath.size(), 4);
  out += sourcePath;
  Put(out, entries_.size(), 4);
  for (const VerifiedEntry& e : entries_) {
    Put(out, e.dataOffset, 8);
    Put(out, e.compressedSize, 8);
    Put(out, e.uncompressedSize, 8);
    Put(out, e.crc, 4);
    Put(out, e.packedCrc, 4);
    Put(out, e.method, 2);
    Put(out, e.fileSize, 8);
    Put(out, static_cast<std::uint64_t>(e.fileModifiedNs), 8);
    Put(out, e.nameLength, 2);
    out += NameOf(e);
    if (out.size() >= kFlushAt) flush();
  }
  flush();
  // On any failure the temporary file is removed, so an existing record at `path` stays as it was.
  if (!file.Close(nullptr) || !written || !platform::RenameReplacing(temp, path, nullptr)) {
    platform::RemoveFile(temp, nullptr);
    return false;
  }
  return true;
}

std::optional<VerifiedEntries> VerifiedEntries::Load(const std::filesystem::path& path) {
  platform::InputFile file;
  // Files over 1 GiB are rejected before the whole file is read into memory.
  if (!file.Open(path, nullptr, /*exclusive=*/false) || file.Size() > (1ull << 30))
    return std::nullopt;
  std::string data(static_cast<std::size_t>(file.Size()), '\0');
  if (file.ReadAt(0, data.data(), data.size()) != static_cast<std::int64_t>(data.size()))
    return std::nullopt;
  Reader r(data);
  if (r.Take(kMagic.size()) != kMagic) return std::nullopt;
  VerifiedEntries v;
  v.sourceSize = r.Get(8);
  v.sourceModifiedNs = static_cast<std::int64_t>(r.Get(8));
  v.sourcePath = std::string(r.Take(static_cast<std::size_t>(r.Get(4))));
  const std::uint64_t count = r.Get(4);
  // Each entry needs at least 52 bytes, so a count the file could not hold is rejected before room
  // is reserved for it.
  if (!r.ok() || count > data.size() / kEntryBytes) return std::nullopt;
  // The names take what the fixed parts leave of the record.
  v.Reserve(static_cast<std::size_t>(count),
            data.size() - static_cast<std::size_t>(count) * kEntryBytes);
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
    VerifiedEntry e;
    e.dataOffset = r.Get(8);
    e.compressedSize = r.Get(8);
    e.uncompressedSize = r.Get(8);
    e.crc = static_cast<std::uint32_t>(r.Get(4));
    e.packedCrc = static_cast<std::uint32_t>(r.Get(4));
    e.method = static_cast<std::uint16_t>(r.Get(2));
    e.fileSize = r.Get(8);
    e.fileModifiedNs = static_cast<std::int64_t>(r.Get(8));
    const std::string_view name = r.Take(static_cast<std::size_t>(r.Get(2)));
    v.Add(name, e);
  }
  // Bytes left after the last entry make the record damaged, just like a read past its end.
  if (!r.ok() || !r.AtEnd()) return std::nullopt;
  return v;
}

bool VerifiedEntries::SourceUnchanged() const {
  const auto info = platform::ReadFileInfo(sourcePath);
  // Size and modification time must both match exactly; a missing file or one that is not regular
  // counts as changed.
  return info && info->regular && info->size == sourceSize &&
         info->modifiedNanoseconds == sourceModifiedNs;
}

bool VerifiedEntries::FileUnchanged(const std::filesystem::path& file, const VerifiedEntry& entry) {
  const auto info = platform::ReadFileInfo(file);
  return info && info->regular && info->size == entry.fileSize &&
         info->modifiedNanoseconds == entry.fileModifiedNs;
}

std::filesystem::path VerifiedEntriesPath(const std::filesystem::path& workFolder) {
  std::filesystem::path record = workFolder;
  // Appending to the path extends its last component, so a work folder X gets the sibling
  // "X.verified", not a file inside X.
  record += ".verified";
  return record;
}

}  // namespace keelmend
