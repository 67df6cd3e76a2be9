/*
 * Implements the test support declared in zip_fixture.h: raw deflate and inflate over zlib, a
 * builder that writes ZIP local headers, data and optional descriptors one after another into a
 * byte string, byte-damaging helpers, seeded content generators, file and temporary-folder
 * helpers, an environment override and queries on the recorded log. ZipBuilder::Add appends to
 * bytes_ and records each entry's real CRC, sizes and offsets in entries_. FinishCentralDirectory
 * reads entries_ back, so entries added after it are missing from the directory. The method, CRC
 * and size overrides change only the local header, but the flags override also becomes the
 * recorded flags and so reaches the central directory.
 */
#include "zip_fixture.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "engine/zip_records.h"

namespace keelmend::test {

std::string RawDeflate(std::string_view data, int level) {
  z_stream zs{};
  // Negative window bits give raw deflate with no zlib header or trailer; memLevel 8 and the
  // default strategy are zlib's usual values.
  if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // The bound plus slack lets the single Z_FINISH call below finish the stream; any other result
  // returns an empty string.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string();
}

namespace {

// Inflates `data` as one raw deflate stream; `rc` receives inflate's last
// result and `rest` the input bytes after the stream.
std::string InflateStream(std::string_view data, int& rc, std::size_t& rest) {
  // Preset so that a failed inflateInit2 reports an error and counts all input as left over.
  rc = Z_STREAM_ERROR;
  rest = data.size();
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return {};
  std::string out;
  char buffer[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  // Inflates through a 64 KiB buffer until inflate stops returning Z_OK: at the stream end, on bad
  // data, or when input runs out (Z_BUF_ERROR).
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
  } while (rc == Z_OK);
  // Bytes not consumed: with a 100-byte stream followed by 3 junk bytes, rest is 3.
  rest = zs.avail_in;
  inflateEnd(&zs);
  return out;
}

}  // namespace

std::string RawInflate(std::string_view data) {
  int rc;
  std::size_t rest;
  std::string out = InflateStream(data, rc, rest);
  return rc == Z_STREAM_END ? out : std::string();
}

std::optional<std::string> InflateWhole(std::string_view data) {
  int rc;
  std::size_t rest;
  std::string out = InflateStream(data, rc, rest);
  // Unlike RawInflate, which ignores trailing bytes, any byte after the stream's end rejects the
  // input here.
  if (rc != Z_STREAM_END || rest != 0) return std::nullopt;
  return out;
}

std::uint32_t Crc32(std::string_view data) {
  // A start value of 0 gives the plain CRC-32 of the whole data.
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string LocalHeader(std::string_view name, std::uint16_t method, std::uint32_t crc,
                        std::uint32_t compressedSize, std::uint32_t uncompressedSize,
                        std::uint16_t flags, std::string_view extra, std::uint16_t dosDate,
                        std::uint16_t dosTime) {
  zip::LocalHeader fields;
  fields.versionNeeded = 20;
  fields.flags = flags;
  fields.method = method;
  fields.dosTime = dosTime;
  fields.dosDate = dosDate;
  fields.crc = crc;
  fields.compressedSize = compressedSize;
  fields.uncompressedSize = uncompressedSize;
  // Both lengths are taken from the actual name and extra, which follow the fixed fields in that
  // order.
  fields.nameLength = static_cast<std::uint16_t>(name.size());
  fields.extraLength = static_cast<std::uint16_t>(extra.size());
  std::string h;
  zip::AppendLocalHeader(h, fields);
  h.append(name);
  h.append(extra);
  return h;
}

const ZipEntryInfo& ZipBuilder::Add(const std::string& name, std::string_view content,
                                    const ZipEntryOptions& o) {
  ZipEntryInfo e;
  e.name = name;
  e.method = static_cast<std::uint16_t>(o.method);
  // CRC and uncompressed size always come from `content`, even when rawData replaces the stored
  // bytes, while the compressed size counts the bytes actually stored.
  e.crc = Crc32(content);
  e.uncompressedSize = static_cast<std::uint32_t>(content.size());
  if (o.rawData) {
    e.data = *o.rawData;
  } else if (o.method == ZipMethod::kStored) {
    e.data = std::string(content);
  } else {
    e.data = RawDeflate(content, o.level);
  }
  e.compressedSize = static_cast<std::uint32_t>(e.data.size());
  // Bit 3 (0x0008) announces a data descriptor and bit 11 (0x0800) UTF-8 names; flagsField
  // replaces both bits outright but does not stop the descriptor from being written.
  e.flags = static_cast<std::uint16_t>((o.dataDescriptor ? 0x0008 : 0) | (o.utf8 ? 0x0800 : 0));
  if (o.flagsField) e.flags = *o.flagsField;
  e.dosDate = o.dosDate;
  e.dosTime = o.dosTime;
  // An override wins; without one a descriptor entry gets 0 in the header and the real value in
  // the descriptor, so dataDescriptor alone gives CRC 0 and sizes 0 in the header.
  const std::uint32_t headerCrc = o.crcField.value_or(o.dataDescriptor ? 0 : e.crc);
  const std::uint32_t headerCompressed =
      o.compressedField.value_or(o.dataDescriptor ? 0 : e.compressedSize);
  const std::uint32_t headerUncompressed =
      o.uncompressedField.value_or(o.dataDescriptor ? 0 : e.uncompressedSize);
  e.headerOffset = bytes_.size();
  // methodField changes only the header, while e.method keeps the real method for the central
  // directory.
  bytes_ += LocalHeader(name, o.methodField.value_or(e.method), headerCrc, headerCompressed,
                        headerUncompressed, e.flags, o.extra, o.dosDate, o.dosTime);
  e.dataOffset = bytes_.size();
  bytes_ += e.data;
  if (o.dataDescriptor) {
    e.descriptorOffset = bytes_.size();
    zip::AppendDataDescriptor(bytes_, e.crc, e.compressedSize, e.uncompressedSize,
                              o.descriptorSignature);
  }
  e.endOffset = bytes_.size();
  entries_.push_back(std::move(e));
  // The reference points into entries_, so the next Add may invalidate it.
  return entries_.back();
}

const ZipEntryInfo& ZipBuilder::AddStored(const std::string& name, std::string_view content) {
  ZipEntryOptions o;
  o.method = ZipMethod::kStored;
  return Add(name, content, o);
}

const ZipEntryInfo& ZipBuilder::AddDeflated(const std::string& name, std::string_view content,
                                            int level) {
  ZipEntryOptions o;
  o.level = level;
  return Add(name, content, o);
}

void ZipBuilder::AppendRaw(std::string_view bytes) { bytes_.append(bytes); }

void ZipBuilder::FinishCentralDirectory() {
  // The directory's offset is where it begins, after all entries and any raw bytes appended so
  // far.
  const std::uint64_t start = bytes_.size();
  for (const auto& e : entries_) {
    zip::CentralHeader c;
    c.versionMadeBy = 20;
    c.versionNeeded = 20;
    c.flags = e.flags;
    c.method = e.method;
    c.dosTime = e.dosTime;
    c.dosDate = e.dosDate;
    c.crc = e.crc;
    c.compressedSize = e.compressedSize;
    c.uncompressedSize = e.uncompressedSize;
    c.nameLength = static_cast<std::uint16_t>(e.name.size());
    // Each central header points back at its entry's local header; bytes added with AppendRaw are
    // not listed.
    c.localHeaderOffset = static_cast<std::uint32_t>(e.headerOffset);
    zip::AppendCentralHeader(bytes_, c);
    bytes_ += e.name;
  }
  const std::uint64_t size = bytes_.size() - start;
  zip::EndRecord end;
  // Counts and offsets are cut to the 16- and 32-bit fields of the classic end record.
  end.entriesOnDisk = end.entriesTotal = static_cast<std::uint16_t>(entries_.size());
  end.centralSize = static_cast<std::uint32_t>(size);
  end.centralOffset = static_cast<std::uint32_t>(start);
  zip::AppendEndRecord(bytes_, end);
}

bool ZipBuilder::WriteTo(const std::filesystem::path& path) const {
  return WriteFileBytes(path, bytes_);
}

void Truncate(std::string& bytes, std::size_t newSize) {
  // Only shrinks; a size at or beyond the current length leaves the bytes as they are.
  if (newSize < bytes.size()) bytes.resize(newSize);
}

void Overwrite(std::string& bytes, std::size_t offset, std::string_view with) {
  // Writing past the end grows the string with zero bytes first: size 10, offset 8 and 4 bytes
  // give size 12.
  if (offset + with.size() > bytes.size()) bytes.resize(offset + with.size(), '\0');
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

void InsertJunk(std::string& bytes, std::size_t offset, std::string_view junk) {
  // An offset past the end is clamped, so the junk is appended.
  bytes.insert(std::min(offset, bytes.size()), junk);
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  // A fixed seed gives the same bytes on every run; each byte is the low 8 bits of one draw.
  std::mt19937 engine(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(engine() & 0xFF);
  return out;
}

std::string TextBytes(std::size_t size, std::uint32_t seed) {
  static const char* kWords[] = {"table", "row",   "column", "select", "insert", "database",
                                 "key",   "value", "index",  "schema", "record", "field"};
  std::mt19937 engine(seed);
  std::string out;
  out.reserve(size + 16);
  // Whole words are added until the size is reached, with a newline about one time in eight and
  // otherwise a space; the resize then trims the overshoot, which may cut the last word.
  while (out.size() < size) {
    out += kWords[engine() % 12];
    out += (engine() % 8 == 0) ? '\n' : ' ';
  }
  out.resize(size);
  return out;
}

bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  // Truncates an existing file; false when the file cannot be opened or the write fails.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file and an empty file both give an empty string.
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListFiles(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // An iteration error stops the walk quietly and returns the files found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      files.push_back(std::filesystem::relative(it->path(), folder, ec).generic_string());
    }
  }
  // Sorted so the result does not depend on the order of directory iteration.
  std::sort(files.begin(), files.end());
  return files;
}

TempDir::TempDir(std::string_view label) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // Falls back to /tmp when the system temporary directory cannot be found.
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(label) + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX to make a new folder; on failure path_ stays empty and
  // the destructor does nothing.
  if (char* made = ::mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Make read-only folders writable again so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symbolic links are skipped so no permissions are changed through them; errors are ignored
    // and removal goes ahead anyway.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // An unset variable leaves old_ empty, which the destructor tells apart from a variable set to
  // an empty string.
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  // Restores the earlier value, or removes the variable if it was unset before.
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string RecordingLog::Text() const {
  std::string all;
  // Lines are joined with no separator, so any line breaks must be in the logged text itself.
  for (const auto& line : lines) all += line.first;
  return all;
}

std::size_t RecordingLog::Count(Colour colour) const {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const auto& line) { return line.second == colour; }));
}

}  // namespace keelmend::test
