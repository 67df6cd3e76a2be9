#include "cli/interrupt_guard.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/work_folder.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace keelmend::cli {

#if !defined(_WIN32)
namespace {

// SIGINT, and SIGUSR1, with which the guard wakes its watcher when the
// program ends (so that the end does not wait for the watcher's next tick).
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace
#endif

InterruptGuard::InterruptGuard() {
#if !defined(_WIN32)
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this] { Watch(); });
#endif
}

InterruptGuard::~InterruptGuard() {
  done_ = true;
#if !defined(_WIN32)
  if (watcher_.joinable()) pthread_kill(watcher_.native_handle(), SIGUSR1);
#endif
  if (watcher_.joinable()) watcher_.join();
#if !defined(_WIN32)
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

void InterruptGuard::SetWorkRoot(const std::filesystem::path& workRoot) {
  std::lock_guard lock(mutex_);
  workRoot_ = workRoot;
}

void InterruptGuard::Watch() {
#if !defined(_WIN32)
  const sigset_t set = WatchedSignals();
  const timespec tick{0, 100 * 1000 * 1000};
  while (!done_) {
    if (sigtimedwait(&set, nullptr, &tick) == SIGINT) OnInterrupt();
  }
#endif
}

void InterruptGuard::OnInterrupt() {
  if (interrupts_.fetch_add(1) == 0) {
    std::fputs("\nkeelmend-cli: stopping after the file in hand (Ctrl+C again stops at once)\n",
               stderr);
    std::fflush(stderr);
    return;
  }
  std::filesystem::path root;
  {
    std::lock_guard lock(mutex_);
    root = workRoot_;
  }
  if (!root.empty()) {
    // The job may still be writing into it: sweep until it is gone.
    std::error_code ec;
    for (int attempt = 0; attempt < 20 && std::filesystem::exists(root, ec); ++attempt) {
      ClearFolderContents(root);
      std::filesystem::remove(root, ec);
    }
  }
  std::fputs("\nkeelmend-cli: stopped\n", stderr);
  std::fflush(stderr);
  std::_Exit(130);
}

bool FileBoundaryStop::ShouldContinue() const {
  // Exchanging takes the boundary: the questions that follow come from
  // within the file that now starts.
  if (!atBoundary_.exchange(false)) return true;
  return !guard_.Interrupted();
}

void FileBoundaryStop::FileRepairStopped(std::size_t row) {
  if (stopped_.size() <= row) stopped_.resize(row + 1, false);
  stopped_[row] = true;
}

bool FileBoundaryStop::Stopped(std::size_t row) const {
  return row < stopped_.size() && stopped_[row];
}

}  // namespace keelmend::cli
