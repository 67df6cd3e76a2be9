#include "engine/entry_extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "engine/database_descriptor.h"
#include "engine/descriptor_template.h"
#include "engine/raw_inflate.h"
#include "engine/write_behind.h"
#include "platform/entry_names.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"

namespace keelmend {
namespace {

using platform::ErrorCode;
using platform::InputFile;
using platform::OutputFile;

constexpr std::size_t kInChunk = 256u * 1024;    // compressed bytes per read
constexpr std::size_t kOutChunk = 1024u * 1024;  // inflated bytes per write
// Entries from this size on are written by a second thread while inflating.
constexpr std::uint64_t kWriteBehindFrom = 4u << 20;
constexpr std::size_t kSmallChunk = 64u * 1024;  // the least buffer for data said to be smaller

// A buffer for `expected` bytes (as the header says: never more than
// `chunk`, and no less than kSmallChunk in case the header is wrong). Small
// entries, most of a package, then take small buffers that the allocator
// keeps at hand instead of fresh pages for each entry.
std::size_t BufferFor(std::uint64_t expected, std::size_t chunk) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(chunk, std::max<std::uint64_t>(expected, kSmallChunk)));
}
constexpr std::size_t kDamagedDescriptorLimit = 4u * 1024 * 1024;  // read of a damaged content.xml

// The outcome of one way of producing the entry's bytes into an open file.
struct Attempt {
  EntryProblem problem = EntryProblem::kNone;  // kNone: size and CRC as expected
  std::string detail;
  ErrorCode writeError = 0;
  std::uint64_t produced = 0;  // bytes written to the file
  // Bytes that came from compressed data before its first run of zero bytes
  // (a wiped block): what a broken stream gave after it may be garbage.
  std::uint64_t trusted = UINT64_MAX;
  bool exactStream = false;     // the compressed range holds exactly the data, nothing after it
  std::uint32_t packedCrc = 0;  // CRC-32 of the compressed range as read
};

// Zero bytes in a row that mark a wiped block: compressed data hardly ever
// holds 16, stored file data (padding, empty fields) often does, 64 rarely.
constexpr std::size_t kCompressedZeroRun = 16;
constexpr std::size_t kStoredZeroRun = 64;

// Where the first run of `run` zero bytes starts in `data`, or `size`.
std::size_t FirstZeroRun(const unsigned char* data, std::size_t size, std::size_t runLength) {
  std::size_t i = 0;
  while (i < size) {
    // memchr passes over the bytes between zeros many at a time.
    const void* zero = std::memchr(data + i, 0, size - i);
    if (zero == nullptr) return size;
    const std::size_t start =
        static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - data);
    std::size_t end = start + 1;
    while (end < size && end - start < runLength && data[end] == 0) ++end;
    if (end - start == runLength) return start;
    i = end;
  }
  return size;
}

// Tells how far the bytes of the entry in hand are, as a position between
// the step before the entry and the entry's own step. Quiet for small entries
// and between reports, so a big entry gives a few hundred calls at most.
class EntryShare {
 public:
  EntryShare() = default;
  EntryShare(ProgressSink& sink, double from, double to, std::uint64_t total)
      : sink_(&sink),
        from_(from),
        to_(to),
        total_(total),
        every_(std::max<std::uint64_t>(total / 256, kLeast)) {}

  void BytesDone(std::uint64_t done) {
    if (sink_ == nullptr || to_ <= from_ || total_ < kQuietBelow) return;
    if (done < next_ && done < total_) return;  // the last bytes are always told
    next_ = done + every_;
    const double share = static_cast<double>(std::min(done, total_)) / static_cast<double>(total_);
    sink_->SetPartialPosition(from_ + (to_ - from_) * share);
  }

 private:
  static constexpr std::uint64_t kQuietBelow = 1024u * 1024;  // no report for smaller entries
  static constexpr std::uint64_t kLeast = 64u * 1024;         // bytes between two reports
  ProgressSink* sink_ = nullptr;
  double from_ = 0.0;
  double to_ = 0.0;
  std::uint64_t total_ = 0;
  std::uint64_t every_ = 0;
  std::uint64_t next_ = 0;
};

bool IsDataProblem(EntryProblem p) {
  return p == EntryProblem::kCrcMismatch || p == EntryProblem::kSizeMismatch ||
         p == EntryProblem::kStreamBroken || p == EntryProblem::kTruncated;
}

// Checks the produced bytes against the record.
void CheckResult(const SalvagedEntry& e, std::uint64_t produced, std::uint32_t crc, Attempt& a) {
  if (produced != e.uncompressedSize) {
    a.problem = EntryProblem::kSizeMismatch;
    a.detail = "gives " + std::to_string(produced) + " bytes instead of " +
               std::to_string(e.uncompressedSize);
  } else if (e.crcKnown && crc != e.crc32) {
    a.problem = EntryProblem::kCrcMismatch;
    char text[80];
    std::snprintf(text, sizeof text, "CRC-32 %08x instead of %08x", crc, e.crc32);
    a.detail = text;
  }
}

// Copies the compressedSize bytes at dataOffset.
Attempt CopyStored(const InputFile& src, const SalvagedEntry& e, OutputFile& out,
                   EntryShare& share) {
  Attempt a;
  const std::uint64_t total = e.compressedSize;
  const std::size_t size = BufferFor(total, kOutChunk);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  std::uint64_t done = 0;
  std::uint32_t crc = 0;
  while (done < total) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, total - done));
    ErrorCode error = 0;
    const std::int64_t got = src.ReadAt(e.dataOffset + done, buffer.get(), want, &error);
    if (got < 0) {
      a.problem = EntryProblem::kTruncated;
      a.detail = "reading the source failed: " + platform::ErrorText(error);
      return a;
    }
    if (got == 0) {
      a.problem = EntryProblem::kTruncated;
      a.detail = "the source file ends inside the entry's data";
      return a;
    }
    if (a.trusted == UINT64_MAX) {
      const std::size_t run =
          FirstZeroRun(buffer.get(), static_cast<std::size_t>(got), kStoredZeroRun);
      if (run < static_cast<std::size_t>(got)) a.trusted = done + run;
    }
    crc = Crc32(crc, buffer.get(), static_cast<std::size_t>(got));
    if (!out.Write(buffer.get(), static_cast<std::size_t>(got), &a.writeError)) {
      a.problem = EntryProblem::kWriteFailed;
      a.detail = platform::ErrorText(a.writeError);
      return a;
    }
    done += static_cast<std::uint64_t>(got);
    a.produced = done;
    share.BytesDone(done);
  }
  CheckResult(e, done, crc, a);
  a.exactStream = true;
  a.packedCrc = crc;
  return a;
}

// Inflates the compressedSize bytes at dataOffset as one raw deflate stream.
Attempt InflateDeflated(const InputFile& src, const SalvagedEntry& e, OutputFile& out,
                        EntryShare& share) {
  Attempt a;
  RawInflater inflater;
  const std::uint64_t inputTotal = e.compressedSize;
  const std::size_t inSize = BufferFor(inputTotal, kInChunk);
  const std::size_t outSize = BufferFor(e.uncompressedSize, kOutChunk);
  std::unique_ptr<unsigned char[]> in(new unsigned char[inSize]);
  WriteBehind writer(out, outSize, e.uncompressedSize >= kWriteBehindFrom);
  std::uint64_t fed = 0;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  std::uint32_t packedCrc = 0;
  bool ended = false;
  bool sourceEnded = false;
  bool failed = false;
  bool outputFull = false;  // the last call filled the output: more may be pending
  bool zeroRunSeen = false;
  const unsigned char* heldBackAt = nullptr;  // input after a zero run, given once
  std::size_t heldBack = 0;                   // what precedes it is decoded
  while (!ended && !failed) {
    if (inflater.InputLeft() == 0 && !outputFull && heldBack > 0) {
      // Everything before the zero run is decoded: what comes after it may be
      // garbage, so only the output so far is trusted.
      a.trusted = produced;
      inflater.SetInput(heldBackAt, heldBack);
      heldBack = 0;
    }
    if (inflater.InputLeft() == 0 && !outputFull) {
      if (fed >= inputTotal) break;  // all compressed data given
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(inSize, inputTotal - fed));
      ErrorCode error = 0;
      const std::int64_t got = src.ReadAt(e.dataOffset + fed, in.get(), want, &error);
      if (got <= 0) {
        sourceEnded = true;
        if (got < 0) a.detail = "reading the source failed: " + platform::ErrorText(error);
        break;
      }
      fed += static_cast<std::uint64_t>(got);
      share.BytesDone(fed);
      packedCrc = Crc32(packedCrc, in.get(), static_cast<std::size_t>(got));
      std::size_t give = static_cast<std::size_t>(got);
      if (!zeroRunSeen) {
        const std::size_t run = FirstZeroRun(in.get(), give, kCompressedZeroRun);
        if (run < give) {
          zeroRunSeen = true;
          if (run == 0) {
            a.trusted = produced;
          } else {
            heldBackAt = in.get() + run;
            heldBack = give - run;
            give = run;
          }
        }
      }
      inflater.SetInput(in.get(), give);
    }
    std::size_t have = 0;
    const RawInflater::Status status = inflater.Inflate(writer.Buffer(), outSize, have);
    outputFull = status == RawInflater::Status::kOutputFull;
    if (have > 0) {
      if (produced + have > e.uncompressedSize) {
        // More data than the header promises: stop before writing it.
        a.problem = EntryProblem::kSizeMismatch;
        a.detail = "gives more than " + std::to_string(e.uncompressedSize) + " bytes";
        return a;
      }
      if (!writer.Submit(have)) break;  // the write failure is told below
      produced += have;
      a.produced = produced;
    }
    if (status == RawInflater::Status::kEnded) {
      ended = true;
    } else if (status == RawInflater::Status::kCorrupt) {
      failed = true;
      a.detail = "inflate: invalid deflate data";
    }
  }
  if (!writer.Finish(crc, a.writeError)) {
    a.problem = EntryProblem::kWriteFailed;
    a.detail = platform::ErrorText(a.writeError);
    return a;
  }
  // The stream fills its compressed range exactly: those bytes can stand for
  // the entry again as they are.
  a.exactStream = ended && inflater.Consumed() == inputTotal;
  a.packedCrc = packedCrc;
  if (failed) {
    a.problem = EntryProblem::kStreamBroken;
    if (a.detail.empty()) a.detail = "the deflate stream is broken";
    return a;
  }
  if (ended) {
    CheckResult(e, produced, crc, a);
  } else if (produced == e.uncompressedSize && e.crcKnown && crc == e.crc32) {
    // Every byte is there with the right CRC; only the end marker is missing.
  } else if (sourceEnded) {
    a.problem = EntryProblem::kTruncated;
    if (a.detail.empty()) a.detail = "the source file ends inside the entry's data";
  } else {
    a.problem = EntryProblem::kStreamBroken;
    a.detail = "the deflate stream does not end within its compressed size";
  }
  return a;
}

enum class Way { kCopy, kInflate };

Way PrimaryWay(const SalvagedEntry& e) {
  if (e.method == 0) return Way::kCopy;
  if (e.method == 8) return Way::kInflate;
  return (e.compressedSize != 0 && e.compressedSize == e.uncompressedSize) ? Way::kCopy
                                                                           : Way::kInflate;
}

// Produces the entry into a fresh temporary file next to `outputPath` and
// renames it into place on success.
// Moves the temporary file of a failed first attempt to `keepAt`, cut back
// to the bytes that can be trusted. True when the prefix was kept.
bool KeepPrefix(const std::filesystem::path& tempPath, const std::filesystem::path& keepAt,
                const Attempt& a) {
  std::error_code ec;
  std::filesystem::create_directories(keepAt.parent_path(), ec);
  if (!platform::RenameReplacing(tempPath, keepAt, nullptr)) return false;
  if (a.trusted < a.produced) {
    std::filesystem::resize_file(keepAt, a.trusted, ec);
    if (ec) {
      std::filesystem::remove(keepAt, ec);
      return false;
    }
  }
  return true;
}

EntryResult ExtractOne(const InputFile& src, const std::filesystem::path& outputPath,
                       const SalvagedEntry& e, const std::filesystem::path& keepPrefixAt = {},
                       EntryShare share = {}) {
  EntryResult result;

  // A second way where the header leaves room for doubt: equal sizes fit
  // both ways, and stored data cannot change its size, so a "stored" entry
  // with two sizes has a damaged method field. The checks decide.
  std::vector<Way> ways{PrimaryWay(e)};
  if (e.compressedSize != 0 &&
      (e.compressedSize == e.uncompressedSize || ways.front() == Way::kCopy)) {
    ways.push_back(ways.front() == Way::kCopy ? Way::kInflate : Way::kCopy);
  }
  Attempt first;
  for (std::size_t k = 0; k < ways.size(); ++k) {
    Attempt a;
    // A first attempt that found the data wrong may leave what it produced
    // as the entry's readable prefix.
    const auto keepPrefix = [&](const std::filesystem::path& tempPath) {
      if (k != 0 || !IsDataProblem(a.problem) || keepPrefixAt.empty()) return false;
      if (!KeepPrefix(tempPath, keepPrefixAt, a)) return false;
      result.prefixPath = keepPrefixAt;
      return true;
    };
    const platform::ReplaceResult replaced = platform::ReplaceFile(
        outputPath,
        [&](OutputFile& out) {
          a = ways[k] == Way::kCopy ? CopyStored(src, e, out, share)
                                    : InflateDeflated(src, e, out, share);
          return a.problem == EntryProblem::kNone;
        },
        keepPrefix);
    switch (replaced.failedAt) {
      case platform::ReplaceStep::kNone:
        if (!result.prefixPath.empty()) {
          std::error_code ec;
          std::filesystem::remove(result.prefixPath, ec);
          result.prefixPath.clear();
        }
        result.outcome = EntryOutcome::kWritten;
        result.problem = EntryProblem::kNone;
        result.inflated = ways[k] == Way::kInflate;
        result.detail.clear();
        result.reusable = a.exactStream && e.crcKnown;
        result.packedCrc = a.packedCrc;
        return result;
      case platform::ReplaceStep::kCreate:
      case platform::ReplaceStep::kRename:
        result.outcome = EntryOutcome::kSkipped;
        result.problem = EntryProblem::kWriteFailed;
        result.detail = platform::ErrorText(replaced.error);
        return result;
      case platform::ReplaceStep::kClose:
        a.problem = EntryProblem::kWriteFailed;
        a.detail = platform::ErrorText(replaced.error);
        break;
      case platform::ReplaceStep::kContent: break;
    }
    if (k == 0) first = a;
    if (a.problem == EntryProblem::kWriteFailed) {
      first = a;
      break;
    }
    // Try the other way only when this one found the data wrong and a CRC
    // can tell which way is right.
    if (!IsDataProblem(a.problem) || !e.crcKnown) break;
  }
  result.problem = first.problem;
  result.detail = first.detail;
  result.inflated = ways.front() == Way::kInflate;
  result.outcome =
      first.problem == EntryProblem::kWriteFailed ? EntryOutcome::kSkipped : EntryOutcome::kDamaged;
  return result;
}

// What can still be read of a damaged entry's text, as far as its data goes
// (copied, or inflated until the stream breaks), at most `limit` bytes. Used
// only to read what survives of a damaged descriptor; it is never written
// out as the entry.
std::string ReadDamagedPrefix(const InputFile& src, const SalvagedEntry& e, std::size_t limit) {
  std::string text;
  const bool copy = PrimaryWay(e) == Way::kCopy;
  RawInflater inflater;
  std::unique_ptr<unsigned char[]> in(new unsigned char[kInChunk]);
  std::unique_ptr<unsigned char[]> out(new unsigned char[kInChunk]);
  bool going = true;
  for (std::uint64_t fed = 0; going && fed < e.compressedSize && text.size() < limit;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kInChunk, e.compressedSize - fed));
    const std::int64_t got = src.ReadAt(e.dataOffset + fed, in.get(), want, nullptr);
    if (got <= 0) break;
    fed += static_cast<std::uint64_t>(got);
    if (copy) {
      text.append(reinterpret_cast<const char*>(in.get()), static_cast<std::size_t>(got));
      continue;
    }
    inflater.SetInput(in.get(), static_cast<std::size_t>(got));
    while (going && text.size() < limit) {
      std::size_t have = 0;
      const RawInflater::Status status = inflater.Inflate(out.get(), kInChunk, have);
      text.append(reinterpret_cast<const char*>(out.get()), have);
      if (status == RawInflater::Status::kNeedsInput) break;
      going = status == RawInflater::Status::kOutputFull;
    }
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

std::filesystem::path EntryOutputPath(const std::filesystem::path& workFolder,
                                      std::string_view entryName) {
  const platform::EntryPath rel = platform::EntryNameToRelativePath(entryName);
  if (rel.status != platform::EntryNameStatus::kOk) return {};
  return platform::ConfinedPath(workFolder, rel.relative);
}

EntryTarget CreateEntryFolders(const std::filesystem::path& workFolder, std::string_view entryName,
                               NotifySink& notify) {
  EntryTarget target;
  const platform::EntryPath rel = platform::EntryNameToRelativePath(entryName);
  target.hadSeparator = rel.hadSeparator;
  if (rel.status != platform::EntryNameStatus::kOk) {
    target.problem = rel.problem;
    return target;
  }
  // Folders between the work folder and the file, left to right.
  std::filesystem::path folder = workFolder;
  const std::filesystem::path parent = rel.relative.parent_path();
  for (const auto& part : parent) {
    folder /= part;
    ErrorCode error = 0;
    if (!platform::CreateFolder(folder, &error)) notify.Notify(platform::ErrorText(error));
  }
  target.outputPath = platform::ConfinedPath(workFolder, rel.relative);
  target.ok = true;
  return target;
}

EntryResult ExtractEntry(const std::filesystem::path& sourcePath,
                         const std::filesystem::path& outputPath, const SalvagedEntry& entry) {
  InputFile src;
  ErrorCode error = 0;
  if (!src.Open(sourcePath, &error, /*exclusive=*/true)) {
    EntryResult result;
    result.outcome = EntryOutcome::kSkipped;
    result.problem = EntryProblem::kSourceUnavailable;
    result.detail = platform::ErrorText(error);
    return result;
  }
  return ExtractOne(src, outputPath, entry);
}

bool KeepCutEntryPrefix(const std::filesystem::path& sourcePath, const SalvagedEntry& entry,
                        const std::filesystem::path& target) {
  InputFile src;
  if (!src.Open(sourcePath, nullptr, /*exclusive=*/true) || entry.dataOffset >= src.Size())
    return false;
  SalvagedEntry e = entry;
  e.method = 8;
  e.compressedSize = src.Size() - entry.dataOffset;
  e.uncompressedSize = UINT64_MAX;  // no limit: the stream decides where it breaks
  e.crcKnown = false;
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  const EntryResult r = ExtractOne(src, target, e, target);
  return r.outcome == EntryOutcome::kWritten || !r.prefixPath.empty();
}

ExtractionReport ExtractEntries(const std::vector<SalvagedEntry>& entryList,
                                const std::filesystem::path& workFolder,
                                const std::filesystem::path& sourcePath, ProgressSink& progress,
                                NotifySink& notify, LogSink& log,
                                const PrefixTarget& prefixTarget) {
  ExtractionReport report;
  const std::size_t n = entryList.size();
  report.entries.reserve(n);
  const auto steps = static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
  progress.Start(steps);
  const std::string path = sourcePath.string();
  std::string damagedDescriptor;  // what can be read of a content.xml left out

  if (n > 0) {
    platform::CreateFolder(workFolder, nullptr);  // normally made by the repair job already
    InputFile src;
    ErrorCode error = 0;
    const bool opened = src.Open(sourcePath, &error, /*exclusive=*/true);
    if (!opened) {
      notify.Notify(platform::ErrorText(error));
      log.Log(path + kSourceNotReopenedText, kLogRed);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const SalvagedEntry& entry = entryList[i];
      const std::string shown = platform::EntryNameForDisplay(entry.name);
      EntryResult result;
      if (!opened) {
        result.outcome = EntryOutcome::kSkipped;
        result.problem = EntryProblem::kSourceUnavailable;
        result.detail = platform::ErrorText(error);
      } else {
        const EntryTarget target = CreateEntryFolders(workFolder, entry.name, notify);
        if (!target.ok) {
          result.outcome = EntryOutcome::kSkipped;
          result.problem = EntryProblem::kNotAFileName;
          result.detail = target.problem;
          log.Log(path + " entry " + shown + kEntryNotAFileNameText, kLogRed);
        } else {
          // The bar stands at the step before this entry (i - 1) and
          // reaches i at its end.
          const double before = i == 0 ? 0.0 : static_cast<double>(i - 1);
          result = ExtractOne(
              src, target.outputPath, entry,
              prefixTarget ? prefixTarget(entry.name) : std::filesystem::path(),
              EntryShare(progress, before, static_cast<double>(i), entry.compressedSize));
          if (result.outcome == EntryOutcome::kDamaged) {
            log.Log(path + " entry " + shown + kEntryDamagedText, kLogRed);
          } else if (result.outcome == EntryOutcome::kSkipped) {
            std::string line = path + " entry " + shown + kEntryNotWrittenText;
            if (!result.detail.empty()) {
              // "... left out (No space left on device)....\r\n"
              line = path + " entry " + shown + " could not be written and is left out (" +
                     result.detail + ")....\r\n";
            }
            log.Log(line, kLogRed);
          }
        }
      }
      switch (result.outcome) {
        case EntryOutcome::kWritten: ++report.written; break;
        case EntryOutcome::kDamaged: ++report.damaged; break;
        case EntryOutcome::kSkipped: ++report.skipped; break;
      }
      if (result.outcome == EntryOutcome::kDamaged && entry.name == "content.xml") {
        damagedDescriptor = ReadDamagedPrefix(src, entry, kDamagedDescriptorLimit);
      }
      report.entries.push_back(std::move(result));
      progress.SetPosition(static_cast<std::uint32_t>(std::min<std::size_t>(i, 0xFFFFFFFFu)));
    }
  }
  // The engine is the one whose files the salvage found, even when a
  // damaged one was left out.
  std::vector<std::string> salvagedNames;
  salvagedNames.reserve(entryList.size());
  for (const SalvagedEntry& e : entryList) salvagedNames.push_back(e.name);
  report.templateWritten = WriteDatabaseDescriptor(
      workFolder, DetectEmbeddedEngine(workFolder, salvagedNames), damagedDescriptor);
  progress.SetPosition(steps);
  return report;
}

}  // namespace keelmend
