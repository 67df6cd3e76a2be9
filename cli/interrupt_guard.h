// Ctrl+C for keelmend-cli.
//
// The first Ctrl+C is a request: Interrupted() turns true and the running
// job stops at its next check (the repair after the file in hand). The
// second ends the program at once with status 130, after removing the work
// root given to SetWorkRoot so that no half-written work folder is left.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/repair_pipeline.h"
#include "engine/sinks.h"

namespace keelmend::cli {

class InterruptGuard {
 public:
  // Takes over SIGINT: it is blocked in this thread and every thread started
  // after, and received by a watcher thread of the guard's own. Make one
  // guard, in main's thread, before any other thread starts.
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  bool Interrupted() const { return interrupts_.load() > 0; }
  // The folder the second Ctrl+C removes (empty: none).
  void SetWorkRoot(const std::filesystem::path& workRoot);

 private:
  void Watch();
  void OnInterrupt();

  std::atomic<int> interrupts_{0};
  std::atomic<bool> done_{false};
  std::mutex mutex_;  // guards workRoot_
  std::filesystem::path workRoot_;
  std::thread watcher_;
};

// The stop request of a scan: stop at the next check once Ctrl+C was pressed.
class InterruptStop final : public StopQuery {
 public:
  explicit InterruptStop(const InterruptGuard& guard) : guard_(guard) {}
  bool ShouldContinue() const override { return !guard_.Interrupted(); }

 private:
  const InterruptGuard& guard_;
};

// The stop request of a repair job: after Ctrl+C the file in hand is
// repaired to its end and the job stops before the next one. The repair job
// asks before each file and during each file's scan; the first question
// after a file has ended (and the very first) is the one before a file, and
// only that one answers "stop". Also the observer of the job, to know where
// files end and which were stopped.
class FileBoundaryStop final : public StopQuery, public JobObserver {
 public:
  explicit FileBoundaryStop(const InterruptGuard& guard) : guard_(guard) {}
  bool ShouldContinue() const override;

  void FileRepaired(std::size_t) override { atBoundary_ = true; }
  void FileOpenFailed(std::size_t) override { atBoundary_ = true; }
  void FileRepairStopped(std::size_t row) override;
  // Whether the job stopped before reaching `row`.
  bool Stopped(std::size_t row) const;

 private:
  const InterruptGuard& guard_;
  mutable std::atomic<bool> atBoundary_{true};
  std::vector<bool> stopped_;
};

}  // namespace keelmend::cli
