/*
 * Sorts records that may outgrow memory. Add gathers records in buffer_; a full buffer is sorted
 * and written as a run file by WriteRun, and when the run count reaches kMaxRuns, MergeRuns folds
 * every run into a single file. Rewind sorts the last, partial buffer in place and builds a Merge
 * over the run files plus that buffer; Next then takes records from it in ascending order. A write
 * or read error clears ok_ for good, and any Add after Rewind fails.
 */
#include "engine/spilled_sort.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

namespace keelmend {
namespace fs = std::filesystem;

namespace {

// Add merges as soon as the 32nd run is written, so Rewind opens fewer than 32 run files at once.
constexpr std::size_t kMaxRuns = 32;         // more are merged into one first
// 2048 records of 24 bytes each are 49152 bytes.
constexpr std::size_t kBlockRecords = 2048;  // read from a run at once (48 KiB)

// Records in order from one sorted source: a run file or a sorted span in
// memory.
class RunReader {
 public:
  // A file that cannot be opened sets error_; Refill then returns false, so the reader looks empty
  // while error() reports the failure.
  RunReader(const fs::path& file) : in_(file, std::ios::binary) { error_ = !in_; }
  RunReader(const SortRecord* begin, const SortRecord* end) : memory_(begin), memoryEnd_(end) {}

  // Moves to the next record; false at the end or on an error.
  bool Advance() {
    if (memory_ != nullptr) {
      if (memory_ == memoryEnd_) return false;
      current_ = *memory_++;
      return true;
    }
    if (at_ == have_ && !Refill()) return false;
    current_ = block_[at_++];
    return true;
  }
  const SortRecord& current() const { return current_; }
  bool error() const { return error_; }

 private:
  bool Refill() {
    if (error_) return false;
    block_.resize(kBlockRecords);
    in_.read(reinterpret_cast<char*>(block_.data()),
             static_cast<std::streamsize>(block_.size() * sizeof(SortRecord)));
    const auto got = static_cast<std::size_t>(in_.gcount());
    // A short read at the end of the file is normal. Only a bad stream or a partial record counts
    // as an error: a 100-byte file gives 100 % 24 = 4 and fails, while a clean end gives 0 and
    // simply stops.
    if (in_.bad() || got % sizeof(SortRecord) != 0) error_ = true;
    at_ = 0;
    have_ = error_ ? 0 : got / sizeof(SortRecord);
    return have_ > 0;
  }

  std::ifstream in_;
  const SortRecord* memory_ = nullptr;
  const SortRecord* memoryEnd_ = nullptr;
  std::vector<SortRecord> block_;
  std::size_t at_ = 0, have_ = 0;
  SortRecord current_;
  bool error_ = false;
};

}  // namespace

// Merges sorted sources: a heap holds the sources by their current record.
class SpilledSort::Merge {
 public:
  void Add(std::unique_ptr<RunReader> reader) {
    // The first Advance makes current() valid before the heap compares it. Empty sources stay in
    // readers_, so the indices held in heap_ keep their meaning, but they never enter the heap.
    const bool any = reader->Advance();
    error_ = error_ || reader->error();
    readers_.push_back(std::move(reader));
    if (!any) return;
    heap_.push_back(readers_.size() - 1);
    std::push_heap(heap_.begin(), heap_.end(), ByCurrent());
  }

  bool Next(SortRecord& record) {
    if (heap_.empty()) return false;
    // pop_heap moves the index with the smallest record to the back. After Advance that same index
    // is pushed again with its new current record.
    std::pop_heap(heap_.begin(), heap_.end(), ByCurrent());
    RunReader& reader = *readers_[heap_.back()];
    record = reader.current();
    if (reader.Advance())
      std::push_heap(heap_.begin(), heap_.end(), ByCurrent());
    else
      heap_.pop_back();
    error_ = error_ || reader.error();
    return true;
  }
  bool error() const { return error_; }

 private:
  // Orders the heap so that the smallest current record is on top.
  struct Later {
    const Merge* merge;
    // std heaps keep the largest element on top, so the comparison is reversed: x ranks below y
    // when y's record is smaller.
    bool operator()(std::size_t x, std::size_t y) const {
      return merge->readers_[y]->current() < merge->readers_[x]->current();
    }
  };
  Later ByCurrent() const { return {this}; }

  std::vector<std::unique_ptr<RunReader>> readers_;
  std::vector<std::size_t> heap_;
  bool error_ = false;
};

SpilledSort::SpilledSort(fs::path folder, std::string stem, std::size_t bufferRecords)
    : folder_(std::move(folder)),
      stem_(std::move(stem)),
      bufferRecords_(std::max<std::size_t>(bufferRecords, 1)) {}

SpilledSort::~SpilledSort() {
  merge_.reset();
  std::error_code ec;
  for (const fs::path& run : runs_) fs::remove(run, ec);
}

fs::path SpilledSort::RunPath(std::size_t n) const {
  return folder_ / (stem_ + "-" + std::to_string(n) + ".run");
}

bool SpilledSort::Add(const SortRecord& record) {
  // Once merge_ exists (after Rewind), Add fails and the sort stays failed.
  if (!ok_ || merge_) return ok_ = false;
  // At most 1024 slots are reserved up front, so a sort that gets only a few records does not
  // allocate the whole buffer.
  if (buffer_.empty()) buffer_.reserve(std::min<std::size_t>(bufferRecords_, 1024));
  buffer_.push_back(record);
  ++count_;
  if (buffer_.size() >= bufferRecords_)
    ok_ = WriteRun() && (runs_.size() < kMaxRuns || MergeRuns());
  return ok_;
}

// Sorts the buffer and writes it out as a run.
bool SpilledSort::WriteRun() {
  std::sort(buffer_.begin(), buffer_.end());
  std::error_code ec;
  // An error here is not checked; a folder that cannot be made shows up as the ofstream failing
  // below.
  fs::create_directories(folder_, ec);
  // Run numbers are never reused, so the output of MergeRuns never shares a name with a run it is
  // still reading.
  const fs::path path = RunPath(runsMade_++);
  runs_.push_back(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(buffer_.data()),
            static_cast<std::streamsize>(buffer_.size() * sizeof(SortRecord)));
  out.close();
  buffer_.clear();
  // The stream's state after close reflects failures of both the write and the close.
  return static_cast<bool>(out);
}

// Merges every run into one.
bool SpilledSort::MergeRuns() {
  Merge merge;
  for (const fs::path& run : runs_) merge.Add(std::make_unique<RunReader>(run));
  const fs::path path = RunPath(runsMade_++);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<SortRecord> block;
  block.reserve(kBlockRecords);
  SortRecord record;
  const auto flush = [&] {
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * sizeof(SortRecord)));
    block.clear();
  };
  // Reading stops once the output has failed.
  while (out && merge.Next(record)) {
    block.push_back(record);
    if (block.size() == kBlockRecords) flush();
  }
  flush();
  out.close();
  const bool merged = out && !merge.error();
  std::error_code ec;
  // The input runs are removed even when the merge failed; the false result then fails the sort
  // through Add.
  for (const fs::path& run : runs_) fs::remove(run, ec);
  runs_.assign(1, path);
  return merged;
}

bool SpilledSort::Rewind() {
  if (!ok_) return false;
  // On a later Rewind the buffer is already sorted, and it is never cleared after the first
  // Rewind, so every record can be read again.
  if (!merge_) std::sort(buffer_.begin(), buffer_.end());  // the last run stays in memory
  merge_ = std::make_unique<Merge>();
  for (const fs::path& run : runs_) merge_->Add(std::make_unique<RunReader>(run));
  merge_->Add(std::make_unique<RunReader>(buffer_.data(), buffer_.data() + buffer_.size()));
  // A run file that could not be opened fails the sort here, before any Next.
  ok_ = !merge_->error();
  return ok_;
}

bool SpilledSort::Next(SortRecord& record) {
  if (!merge_ || !ok_) return false;
  const bool got = merge_->Next(record);
  if (merge_->error()) ok_ = false;
  return got && ok_;
}

}  // namespace keelmend
