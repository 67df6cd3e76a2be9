// Sorting more records than memory should hold.
//
// The row recovery notes a few numbers per row it finds (a hash of the row's
// key, the position of a row an index tree reaches, ...) and needs them in
// order afterwards. A data file of a gigabyte holds tens of millions of rows,
// so the records gather in a buffer of fixed size; a full buffer is sorted
// and written out as a run file in a folder the caller owns, and reading
// merges the runs. When too many runs pile up they are merged into one, so
// the files open at once and the memory used stay bounded however many
// records come.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keelmend {

// One record: compared by `a`, then `b`, then `c`.
struct SortRecord {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  auto operator<=>(const SortRecord&) const = default;
};

class SpilledSort {
 public:
  // Records held in memory before a run is written (24 bytes each).
  static constexpr std::size_t kDefaultBufferRecords = std::size_t{1} << 17;

  // Run files are named `<stem>-<n>.run` in `folder`, which is made when the
  // first run is written. The files are removed when the sort is destroyed.
  SpilledSort(std::filesystem::path folder, std::string stem,
              std::size_t bufferRecords = kDefaultBufferRecords);
  ~SpilledSort();
  SpilledSort(const SpilledSort&) = delete;
  SpilledSort& operator=(const SpilledSort&) = delete;

  // Adds a record. False once a run could not be written (the disk is full,
  // the folder cannot be made): then the sort has failed for good.
  bool Add(const SortRecord& record);

  // Starts (or starts again) reading every record added, in order. Records
  // may not be added after the first call. False when the sort has failed.
  bool Rewind();

  // The next record in order; false at the end or on a read error (then
  // ok() turns false).
  bool Next(SortRecord& record);

  bool ok() const { return ok_; }
  std::uint64_t size() const { return count_; }

 private:
  class Merge;
  bool WriteRun();
  bool MergeRuns();
  std::filesystem::path RunPath(std::size_t n) const;

  std::filesystem::path folder_;
  std::string stem_;
  std::size_t bufferRecords_;
  std::vector<SortRecord> buffer_;
  std::vector<std::filesystem::path> runs_;
  std::size_t runsMade_ = 0;
  std::uint64_t count_ = 0;
  bool ok_ = true;
  std::unique_ptr<Merge> merge_;  // while reading
};

}  // namespace keelmend
