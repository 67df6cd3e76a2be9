#include "engine/salvage_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/central_directory.h"
#include "engine/raw_inflate.h"
#include "engine/signature_search.h"
#include "engine/zip_records.h"
#include "platform/error_text.h"
#include "platform/file_io.h"

namespace keelmend {
namespace {

using platform::ErrorCode;
using platform::InputFile;

constexpr std::size_t kBlockSize = 1u << 20;        // search buffer
constexpr std::size_t kInflateChunk = 256u * 1024;  // size recovery
constexpr std::size_t kFirstInflateRead = 16u * 1024;
constexpr std::size_t kMeasureOutput = 64u * 1024;  // inflated bytes per call while measuring

// The source file seen through one block buffer. Reads that meet the end of
// the file return fewer bytes (what is missing reads as zeros), as a
// sequential read at the end of a file does. A read error is remembered and
// then treated as the end of the file.
class ScanSource {
 public:
  explicit ScanSource(const InputFile& file)
      : file_(file), length_(file.Size()), buffer_(new unsigned char[kBlockSize]) {}

  std::uint64_t Length() const { return length_; }
  ErrorCode ReadError() const { return readError_; }

  // Copies up to n bytes at pos into out (zero-fills what is missing) and
  // returns how many bytes came from the file.
  std::size_t Read(std::uint64_t pos, unsigned char* out, std::size_t n) {
    std::memset(out, 0, n);
    if (pos >= length_) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - pos));
    if (!Covers(pos, want)) {
      if (want > kBlockSize) {
        return ReadDirect(pos, out, want);
      }
      if (!Fill(pos)) return 0;
    }
    const std::size_t avail =
        static_cast<std::size_t>(std::min<std::uint64_t>(want, bufStart_ + bufLen_ - pos));
    std::memcpy(out, buffer_.get() + (pos - bufStart_), avail);
    return avail;
  }

  // Direct positional read, bypassing the buffer (for the size recovery).
  std::size_t ReadDirect(std::uint64_t pos, unsigned char* out, std::size_t n) {
    if (pos >= length_) return 0;
    ErrorCode error = 0;
    const std::int64_t got = file_.ReadAt(pos, out, n, &error);
    if (got < 0) {
      readError_ = error;
      length_ = pos;  // treat as the end of the file from here on
      return 0;
    }
    return static_cast<std::size_t>(got);
  }

  // The first window position q >= from with q + 4 <= length whose 4 bytes
  // are one of the signatures in `mask`. Polls `stop` once per block; sets
  // *stopped and returns nothing when asked to stop.
  std::optional<std::uint64_t> Find(std::uint64_t from, unsigned mask, const StopQuery& stop,
                                    bool* stopped) {
    *stopped = false;
    const std::uint64_t start = from;
    const std::size_t hitsBefore = searched_.centralHits.size();
    std::optional<std::uint64_t> found;
    while (from + 4 <= length_) {
      if (!stop.ShouldContinue()) {
        *stopped = true;
        break;
      }
      if (!Covers(from, 4) && !Fill(from)) break;
      if (!Covers(from, 4)) break;
      const unsigned char* base = buffer_.get();
      const std::size_t begin = static_cast<std::size_t>(from - bufStart_);
      const std::size_t end = bufLen_ - 3;  // windows [begin, end) lie inside the buffer
      const std::size_t i = FindSignatureIn(base, begin, end, mask | kCentralHeader);
      if (i == end) {
        from = bufStart_ + end;
      } else if (!(mask & kCentralHeader) && base[i + 2] == 0x01) {
        searched_.centralHits.push_back(bufStart_ + i);  // for the directory search
        from = bufStart_ + i + 1;
      } else {
        found = bufStart_ + i;
        from = *found + 1;
        break;
      }
    }
    NoteSearched(start, from, hitsBefore);
    return found;
  }

  // What the searches looked at, for the directory search (taken once).
  SearchedSpans TakeSearched() { return std::move(searched_); }

 private:
  bool Covers(std::uint64_t pos, std::size_t n) const {
    return bufLen_ > 0 && pos >= bufStart_ && pos + n <= bufStart_ + bufLen_;
  }

  bool Fill(std::uint64_t pos) {
    bufStart_ = pos;
    bufLen_ = 0;
    if (pos >= length_) return false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, length_ - pos));
    ErrorCode error = 0;
    const std::int64_t got = file_.ReadAt(pos, buffer_.get(), want, &error);
    if (got < 0) {
      readError_ = error;
      length_ = pos;
      return false;
    }
    bufLen_ = static_cast<std::size_t>(got);
    if (bufLen_ < want) length_ = pos + bufLen_;  // file shrank while we read
    return bufLen_ > 0;
  }

  // Keeps the window starts [begin, end) just searched when they are a long
  // stretch; the central signatures met in a short one are dropped with it
  // (the directory search reads such places again anyway).
  void NoteSearched(std::uint64_t begin, std::uint64_t end, std::size_t hitsBefore) {
    auto& spans = searched_.spans;
    if (end - begin < SearchedSpans::kMinSpan) {
      searched_.centralHits.resize(hitsBefore);
    } else if (!spans.empty() && begin >= spans.back().first && begin <= spans.back().second) {
      spans.back().second = std::max(spans.back().second, end);
    } else {
      spans.emplace_back(begin, end);
    }
  }

  const InputFile& file_;
  std::uint64_t length_;
  std::unique_ptr<unsigned char[]> buffer_;
  SearchedSpans searched_;
  std::uint64_t bufStart_ = 0;
  std::size_t bufLen_ = 0;
  ErrorCode readError_ = 0;
};

// The window the scan tests next when its position is `p`, just past a
// header's data: the back-step moves a position above 4 back by three bytes,
// so a signature that begins right at `p` is not missed.
std::uint64_t NextWindow(std::uint64_t p) { return p > 4 ? p - 3 : p; }

// Result of measuring a deflate stream.
struct Measured {
  bool ended = false;    // the stream ended within the file
  bool stopped = false;  // the stop query said stop
  std::uint64_t consumed = 0;
  std::uint64_t produced = 0;
  std::uint64_t read = 0;  // bytes read from the file, whole chunks
  std::uint32_t crc = 0;
};

// Bytes that measurements of streams which did not end may read in one scan:
// twice the file plus 64 MiB. Without a cap, headers whose streams run on
// to the end of the file (each holding all the headers after it) cost the
// square of the file's size; once it is spent, the forward search alone
// delimits such entries.
std::uint64_t FailedMeasureBudget(std::uint64_t length) { return 2 * length + (64ull << 20); }

// Inflates the raw deflate stream starting at `offset` until its end,
// streaming (fixed buffers), to learn its compressed and uncompressed size.
Measured MeasureDeflateStream(ScanSource& source, std::uint64_t offset, const StopQuery& stop) {
  Measured result;
  RawInflater inflater;
  // Most entries are small: the first read takes a little, later ones more,
  // so that thousands of small entries do not each cost a full chunk (nor
  // a buffer of that size: the input buffer grows with the reads).
  std::size_t readSize = kFirstInflateRead;
  std::vector<unsigned char> in(readSize);
  std::unique_ptr<unsigned char[]> out(new unsigned char[kMeasureOutput]);
  std::uint64_t readPos = offset;
  std::uint32_t crc = 0;
  bool done = false;
  while (!done) {
    if (!stop.ShouldContinue()) {
      result.stopped = true;
      break;
    }
    if (inflater.InputLeft() == 0) {
      if (in.size() < readSize) in.resize(readSize);
      const std::size_t got = source.ReadDirect(readPos, in.data(), readSize);
      if (got == 0) break;  // the file ends inside the stream
      readPos += got;
      readSize = std::min(readSize * 4, kInflateChunk);
      inflater.SetInput(in.data(), got);
    }
    // Inflate what is buffered, draining the output as it fills.
    for (;;) {
      std::size_t have = 0;
      const RawInflater::Status status = inflater.Inflate(out.get(), kMeasureOutput, have);
      crc = Crc32(crc, out.get(), have);
      if (status == RawInflater::Status::kEnded) {
        result.ended = true;
        done = true;
        break;
      }
      if (status == RawInflater::Status::kCorrupt) {
        done = true;
        break;
      }
      if (status == RawInflater::Status::kNeedsInput) break;
    }
  }
  result.consumed = inflater.Consumed();
  result.produced = inflater.Produced();
  result.read = readPos - offset;
  result.crc = crc;
  return result;
}

// True when `at` is the end of the file or the start of a ZIP record
// ("PK" followed by 1 2, 3 4, 5 6 or 7 8).
bool RecordOrEndAt(ScanSource& source, std::uint64_t at) {
  unsigned char b[4];
  const std::size_t got = source.Read(at, b, sizeof b);
  if (got == 0) return true;
  if (got != 4) return false;
  for (std::uint32_t signature : {zip::kCentralHeaderSignature, zip::kLocalHeaderSignature,
                                  zip::kEndRecordSignature, zip::kDataDescriptorSignature}) {
    if (zip::HasSignature(b, signature)) return true;
  }
  return false;
}

// A data descriptor at `at` for an entry of the given measured sizes: with its
// signature (32-bit or ZIP64 sizes), or without it when all three fields agree.
struct Descriptor {
  bool found = false;
  bool agrees = false;  // CRC and both sizes match the measurement
  std::uint32_t crc = 0;
};

Descriptor ReadDescriptorAt(ScanSource& source, std::uint64_t at, std::uint32_t crc,
                            std::uint64_t compressed, std::uint64_t uncompressed) {
  Descriptor d;
  using Layout = zip::DataDescriptorLayout;
  unsigned char b[Layout::kSize64];
  const std::size_t got = source.Read(at, b, sizeof b);
  if (got >= Layout::kSize && zip::HasSignature(b, zip::kDataDescriptorSignature)) {
    d.found = true;
    const zip::DataDescriptor narrow = zip::DecodeDataDescriptor(b);
    d.crc = narrow.crc;
    if (narrow.compressedSize == compressed && narrow.uncompressedSize == uncompressed) {
      d.agrees = d.crc == crc;
    } else if (got >= Layout::kSize64) {
      const zip::DataDescriptor wide = zip::DecodeDataDescriptor64(b);
      if (wide.compressedSize == compressed && wide.uncompressedSize == uncompressed) {
        d.agrees = d.crc == crc;
      }
    }
    return d;
  }
  const zip::DataDescriptor bare = zip::DecodeUnsignedDataDescriptor(b);
  if (got >= Layout::kUnsignedSize && bare.crc == crc && bare.compressedSize == compressed &&
      bare.uncompressedSize == uncompressed) {
    d.found = true;
    d.agrees = true;
    d.crc = crc;
  }
  return d;
}

// An entry as its local header describes it, before its end is known.
// A header whose sizes are saturated (0xFFFFFFFF) keeps the real ones, of
// any size, in the ZIP64 extended-information block of its extra field,
// which starts at `extraAt`; a header with a data descriptor and such a
// block has a descriptor with 8-byte sizes. A block too short for the
// values it must hold leaves the header's.
void ReadZip64Sizes(ScanSource& source, std::uint64_t extraAt, std::uint16_t extraLength,
                    SalvagedEntry& entry) {
  const bool saturated =
      entry.compressedSize == zip::kZip64Marker32 || entry.uncompressedSize == zip::kZip64Marker32;
  if (extraLength == 0 || !(saturated || (entry.flags & zip::kFlagDataDescriptor) != 0)) return;
  std::vector<unsigned char> extra(extraLength);
  if (source.Read(extraAt, extra.data(), extraLength) != extraLength) return;
  const auto block = zip::FindExtraBlock(extra, zip::kZip64ExtraId);
  if (!block) return;
  entry.zip64 = true;
  zip::CentralHeader sizes;  // the block's order: uncompressed, then compressed size
  sizes.compressedSize = static_cast<std::uint32_t>(entry.compressedSize);
  sizes.uncompressedSize = static_cast<std::uint32_t>(entry.uncompressedSize);
  zip::Zip64Extra wide;
  if (!zip::ApplyZip64Extra(*block, sizes, wide)) return;
  entry.compressedSize = wide.compressedSize;
  entry.uncompressedSize = wide.uncompressedSize;
}

// The data descriptor at `at` (its signature included), with the sizes as
// wide as the entry's header says they are.
std::optional<zip::DataDescriptor> ReadSignedDescriptor(ScanSource& source, std::uint64_t at,
                                                        bool zip64) {
  using Layout = zip::DataDescriptorLayout;
  unsigned char d[Layout::kSize64];
  const std::size_t want = zip64 ? Layout::kSize64 : Layout::kSize;
  if (source.Read(at, d, want) != want || !zip::HasSignature(d, zip::kDataDescriptorSignature)) {
    return std::nullopt;
  }
  return zip64 ? zip::DecodeDataDescriptor64(d) : zip::DecodeDataDescriptor(d);
}

struct HeaderCandidate {
  SalvagedEntry entry;
  std::string nameBytes;        // up to the first NUL byte
  std::uint32_t headerCrc = 0;  // the CRC field of the header
  std::uint64_t afterName = 0;  // just after the name, where the extra field begins
};

// The walk over one source file: finds each local header, decodes it,
// decides where the entry's data ends and moves on to the next header.
class HeaderWalk {
 public:
  HeaderWalk(ScanSource& source, const StopQuery& stop) : source_(source), stop_(stop) {}

  void Run(std::vector<SalvagedEntry>& entryList, std::vector<SalvagedEntry>* unlisted);

 private:
  std::optional<std::uint64_t> FirstHeader();
  HeaderCandidate DecodeHeader(std::uint64_t at);
  void FindEntryEnd(HeaderCandidate& c);
  void MeasureDeflatedEntry(HeaderCandidate& c);
  void SearchForwardForDescriptor(HeaderCandidate& c);
  void FindStoredEntryDescriptor(HeaderCandidate& c);
  void ReadDescriptorAfterData(HeaderCandidate& c);
  std::optional<std::uint64_t> Search(std::uint64_t from, unsigned mask);

  ScanSource& source_;
  const StopQuery& stop_;
  bool stopped_ = false;
  std::uint64_t failedMeasureRead_ = 0;
};

// A signature search that remembers a stop request.
std::optional<std::uint64_t> HeaderWalk::Search(std::uint64_t from, unsigned mask) {
  bool searchStopped = false;
  const auto found = source_.Find(from, mask, stop_, &searchStopped);
  if (searchStopped) stopped_ = true;
  return found;
}

// Offset 0 is tested on its own; when it holds no header the search goes on
// from 4 (offsets 1, 2 and 3 are never tested).
std::optional<std::uint64_t> HeaderWalk::FirstHeader() {
  unsigned char sig[4];
  if (source_.Read(0, sig, 4) == 4 && zip::HasSignature(sig, zip::kLocalHeaderSignature)) return 0;
  return Search(4, kLocalHeader);
}

// The header's fields and the name that follows them.
HeaderCandidate HeaderWalk::DecodeHeader(std::uint64_t at) {
  HeaderCandidate c;
  unsigned char h[zip::LocalHeaderLayout::kSize];
  std::uint64_t pos = at + source_.Read(at, h, sizeof h);
  const zip::LocalHeader header = zip::DecodeLocalHeader(h);
  SalvagedEntry& entry = c.entry;
  entry.localHeaderOffset = at;
  entry.versionNeeded = header.versionNeeded;
  entry.flags = header.flags;
  entry.method = header.method;
  entry.dosTime = header.dosTime;
  entry.dosDate = header.dosDate;
  entry.compressedSize = header.compressedSize;
  entry.uncompressedSize = header.uncompressedSize;
  entry.crc32 = header.crc;
  entry.crcKnown = (entry.flags & zip::kFlagDataDescriptor) == 0;
  c.headerCrc = header.crc;
  c.nameBytes.assign(header.nameLength, '\0');
  pos += source_.Read(pos, reinterpret_cast<unsigned char*>(c.nameBytes.data()), header.nameLength);
  const std::size_t nul = c.nameBytes.find('\0');
  if (nul != std::string::npos) c.nameBytes.resize(nul);
  c.afterName = pos;
  entry.dataOffset = pos + header.extraLength;
  ReadZip64Sizes(source_, pos, header.extraLength, entry);
  return c;
}

// Where the entry's data ends, when its header does not say: a deflated entry
// with both sizes 0 is measured, a stored one with a data descriptor is
// delimited by that descriptor; sizes in the header stand, and only the CRC
// may follow the data.
void HeaderWalk::FindEntryEnd(HeaderCandidate& c) {
  const SalvagedEntry& e = c.entry;
  const bool sizesZero = e.compressedSize == 0 && e.uncompressedSize == 0;
  const bool descriptorFlag = (e.flags & zip::kFlagDataDescriptor) != 0;
  if (sizesZero && e.method == zip::kMethodDeflated) {
    MeasureDeflatedEntry(c);
  } else if (sizesZero && e.method == zip::kMethodStored && descriptorFlag) {
    FindStoredEntryDescriptor(c);
  } else if (descriptorFlag) {
    ReadDescriptorAfterData(c);
  }
}

// Inflates the entry's own stream to its end, so that a "PK\7\8" inside the
// compressed bytes cannot cut it short; the descriptor right after the
// stream, when there is one, gives the CRC. A stream that does not end
// leaves the forward search. Measurements of streams that do not end share
// one budget (FailedMeasureBudget); once it is spent only the search is used.
void HeaderWalk::MeasureDeflatedEntry(HeaderCandidate& c) {
  SalvagedEntry& entry = c.entry;
  Measured m;
  if (failedMeasureRead_ < FailedMeasureBudget(source_.Length())) {
    m = MeasureDeflateStream(source_, entry.dataOffset, stop_);
    if (!m.ended && !m.stopped) failedMeasureRead_ += m.read;
  }
  if (m.stopped) {
    stopped_ = true;  // the sizes stay 0; the entry is dropped
    return;
  }
  const Descriptor d = m.ended ? ReadDescriptorAt(source_, entry.dataOffset + m.consumed, m.crc,
                                                  m.consumed, m.produced)
                               : Descriptor{};
  // A stream that ends where neither a descriptor nor another record follows
  // is damaged data that decoded by chance (a wiped block): its end is not
  // believed.
  if (!m.ended || !(d.found || RecordOrEndAt(source_, entry.dataOffset + m.consumed))) {
    SearchForwardForDescriptor(c);
    return;
  }
  entry.compressedSize = m.consumed;
  entry.uncompressedSize = m.produced;
  entry.sizesMeasured = true;
  entry.sizesFromDescriptor = d.found;
  // A descriptor whose CRC disagrees is believed: the extraction then
  // reports the entry as damaged rather than passing it silently.
  entry.crc32 = d.found ? d.crc : m.crc;
  entry.crcKnown = true;
}

// The next signature after the name (with the back-step): a data descriptor
// there gives the CRC and the sizes; a local header leaves the sizes 0 and
// the entry is dropped.
void HeaderWalk::SearchForwardForDescriptor(HeaderCandidate& c) {
  const auto found = Search(NextWindow(c.afterName), kLocalHeader | kDataDescriptor);
  if (!found) return;
  SalvagedEntry& entry = c.entry;
  const auto descriptor = ReadSignedDescriptor(source_, *found, entry.zip64);
  if (!descriptor) return;
  entry.crc32 = descriptor->crc;
  entry.compressedSize = descriptor->compressedSize;
  entry.uncompressedSize = descriptor->uncompressedSize;
  entry.crcKnown = true;
  entry.sizesFromDescriptor = true;
}

// A stored entry with a data descriptor (streaming writers make them) ends at
// the first "PK\7\8" whose sizes both equal its distance from the data's
// start; that descriptor gives the CRC. Without one the entry is dropped.
void HeaderWalk::FindStoredEntryDescriptor(HeaderCandidate& c) {
  SalvagedEntry& entry = c.entry;
  std::uint64_t from = entry.dataOffset;
  while (const auto found = Search(from, kDataDescriptor)) {
    const std::uint64_t distance = *found - entry.dataOffset;
    const auto descriptor = ReadSignedDescriptor(source_, *found, entry.zip64);
    if (descriptor && descriptor->compressedSize == distance &&
        descriptor->uncompressedSize == distance) {
      entry.crc32 = descriptor->crc;
      entry.crcKnown = true;
      entry.compressedSize = entry.uncompressedSize = distance;
      entry.sizesFromDescriptor = true;
      return;
    }
    from = *found + 1;
  }
}

// Flag bit 3 with the sizes in the header: the CRC may only be in the
// descriptor after the data.
void HeaderWalk::ReadDescriptorAfterData(HeaderCandidate& c) {
  SalvagedEntry& entry = c.entry;
  const Descriptor d = ReadDescriptorAt(source_, entry.DataEnd(source_.Length()), c.headerCrc,
                                        entry.compressedSize, entry.uncompressedSize);
  if (d.found) {
    entry.crc32 = d.crc;
    entry.crcKnown = true;
    entry.sizesFromDescriptor = true;
  } else if (c.headerCrc != 0 || entry.uncompressedSize == 0) {
    entry.crcKnown = true;  // the header's CRC is all there is
  }
}

// Civil date to days since 1970-01-01 (proleptic Gregorian).
long DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::string SalvagedEntry::ModifiedText() const { return FormatDosDateTime(dosDate, dosTime); }

std::string FormatDosDateTime(std::uint16_t dosDate, std::uint16_t dosTime) {
  static constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
  const int year = 1980 + ((dosDate >> 9) & 0x7F);
  const unsigned month = (dosDate >> 5) & 0x0F;
  const unsigned day = dosDate & 0x1F;
  const unsigned hour = (dosTime >> 11) & 0x1F;
  const unsigned minute = (dosTime >> 5) & 0x3F;
  const unsigned second = (dosTime & 0x1F) * 2u;
  static constexpr unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return {};
  const unsigned monthDays = kMonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1u : 0u);
  if (day > monthDays || hour > 23 || minute > 59 || second > 59) return {};
  const long days = DaysFromCivil(year, month, day);
  const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  const unsigned hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char text[96];
  std::snprintf(text, sizeof text, "%s, %s %02u, %04d %02u:%02u:%02u %s ", kWeekdays[weekday],
                kMonths[month - 1], day, year, hour12, minute, second, hour < 12 ? "AM" : "PM");
  return text;
}

namespace {

// Lists every header with a non-zero size and a name (a deflated one without
// sizes goes to `unlisted`, when given); after each, the walk jumps over the
// entry's data and resumes with the back-step, so a header right after the
// data is found.
void HeaderWalk::Run(std::vector<SalvagedEntry>& entryList, std::vector<SalvagedEntry>* unlisted) {
  std::uint64_t window = 0;
  for (bool first = true; stop_.ShouldContinue(); first = false) {
    const std::optional<std::uint64_t> hit = first ? FirstHeader() : Search(window, kLocalHeader);
    if (!hit) return;
    HeaderCandidate c = DecodeHeader(*hit);
    FindEntryEnd(c);
    SalvagedEntry& entry = c.entry;
    std::replace(c.nameBytes.begin(), c.nameBytes.end(), '/', '\\');
    entry.name = std::move(c.nameBytes);
    const std::uint64_t dataEnd = entry.DataEnd(source_.Length());
    if ((entry.compressedSize != 0 || entry.uncompressedSize != 0) && !entry.name.empty()) {
      entryList.push_back(std::move(entry));
    } else if (unlisted != nullptr && entry.method == zip::kMethodDeflated && !entry.name.empty() &&
               !stopped_) {
      unlisted->push_back(std::move(entry));
    }
    if (stopped_ || dataEnd >= source_.Length()) return;
    window = NextWindow(dataEnd);
  }
}

}  // namespace

bool SalvageScan(const std::filesystem::path& sourcePath, std::vector<SalvagedEntry>& entryList,
                 LogSink& log, const StopQuery& stopQuery, NotifySink& notify,
                 std::vector<SalvagedEntry>* unlisted) {
  InputFile file;
  ErrorCode error = 0;
  if (!file.Open(sourcePath, &error, /*exclusive=*/true)) {
    notify.Notify(platform::ErrorText(error));
    return false;
  }
  file.AdviseSequential();
  const std::string path = sourcePath.string();
  log.Log(path + kScanOpenText, kLogBlack);

  ScanSource source(file);
  const std::size_t firstEntry = entryList.size();
  if (source.Length() > 0) HeaderWalk(source, stopQuery).Run(entryList, unlisted);
  if (source.ReadError() != 0) {
    notify.Notify(platform::ErrorText(source.ReadError()));
  } else {
    // The central directory vouches for, corrects and adds to what the local
    // headers said (after a stop request it finds nothing: it asks too). It
    // sees only the entries of this scan.
    std::vector<SalvagedEntry> found(std::make_move_iterator(entryList.begin() + firstEntry),
                                     std::make_move_iterator(entryList.end()));
    entryList.resize(firstEntry);
    const SearchedSpans searched = source.TakeSearched();
    ApplyCentralDirectory(file, path, found, log, stopQuery, &searched);
    entryList.insert(entryList.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
  }

  log.Log(path + kScanExtractedText, kLogBlack);
  file.Close();
  log.Log(path + kScanClosedText, kLogBlack);
  return true;
}

}  // namespace keelmend
