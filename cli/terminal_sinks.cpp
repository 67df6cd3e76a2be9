/*
 * Connects the engine's log, progress and message sinks to a terminal. TerminalLog turns CRLF into
 * LF and, when colour is on, wraps green or red text in ANSI colour codes. TerminalProgress keeps
 * two runs, the current file and the whole job, and every change to either one redraws a single
 * combined bar on stderr. LogBelowProgress erases that bar before each log line, and the next
 * progress change redraws it below the line. TerminalNotify prints each message on stderr with the
 * program's prefix.
 */
#include "cli/terminal_sinks.h"

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define KEELMEND_ISATTY _isatty
#define KEELMEND_FILENO _fileno
#else
#include <unistd.h>
#define KEELMEND_ISATTY isatty
#define KEELMEND_FILENO fileno
#endif

namespace keelmend::cli {
namespace {

bool IsTerminal(std::FILE* f) { return KEELMEND_ISATTY(KEELMEND_FILENO(f)) != 0; }

// Job texts end their lines with "\r\n"; a terminal wants "\n".
std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops only a CR that is directly followed by LF; a CR standing alone is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

TerminalLog::TerminalLog(std::FILE* out)
    : out_(out), colour_(IsTerminal(out) && !std::getenv("NO_COLOR")) {}

void TerminalLog::Log(std::string_view text, Colour colour) {
  const std::string line = TerminalText(text);
  const char* start = "";
  if (colour_ && colour == kLogGreen) start = "\x1b[32m";
  if (colour_ && colour == kLogRed) start = "\x1b[31m";
  if (*start) {
    // Colour the text but not the line break, so the next line starts clean.
    std::string body = line;
    std::string tail;
    while (!body.empty() && body.back() == '\n') {
      body.pop_back();
      tail.push_back('\n');
    }
    std::fprintf(out_, "%s%s\x1b[0m%s", start, body.c_str(), tail.c_str());
  } else {
    std::fputs(line.c_str(), out_);
  }
  std::fflush(out_);
}

TerminalProgress::TerminalProgress() : enabled_(IsTerminal(stderr)) {}

void TerminalProgress::Run::Start(std::uint32_t n) {
  steps = n;
  position = 0;
  partial = -1.0;
  owner_.Draw();
}

void TerminalProgress::Run::SetPosition(std::uint32_t p) {
  position = p;
  partial = -1.0;
  owner_.Draw();
}

void TerminalProgress::Run::SetPartialPosition(double p) {
  // Ignores a value that is not above the last partial position or is below the whole position;
  // NaN also fails the first test. With position 2 and partial 2.5, a later 2.3 is dropped.
  if (!(p > partial) || p < position) return;  // never back within a step
  partial = p;
  owner_.Draw();
}

double TerminalProgress::Run::Shown() const { return partial >= 0.0 ? partial : position; }

void TerminalProgress::Clear() {
  // Clears nothing unless a bar is on screen; resetting drawn_ makes a second Clear print nothing.
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\x1b[2K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

void TerminalProgress::Draw() {
  if (!enabled_) return;
  // The total run counts whole files; the file run fills in the current one.
  double done = 0.0;
  if (total_.steps > 0) {
    double part = file_.steps > 0 ? file_.Shown() / file_.steps : 0.0;
    if (total_.position >= total_.steps) part = 0.0;
    // With a total of 3 files, position 1, and the current file at 5 of 10 steps, the bar shows (1
    // + 0.5) / 3 = 50%. Once the total is complete, the file part is dropped, so 3/3 stays at
    // 100%.
    done = (total_.position + part) / total_.steps;
  } else if (file_.steps > 0) {
    done = file_.Shown() / file_.steps;
  }
  if (done > 1.0) done = 1.0;
  constexpr int kWidth = 30;
  // Rounds to the nearest cell: 50% fills 15 of the 30 cells.
  const int filled = int(done * kWidth + 0.5);
  std::string bar(filled, '#');
  bar.append(kWidth - filled, '.');
  // Returns to the start of the line and erases it, so each draw overwrites the one before.
  std::fprintf(stderr, "\r\x1b[2K[%s] %6.2f%%  files %u/%u", bar.c_str(), done * 100.0,
               total_.position, total_.steps);
  std::fflush(stderr);
  drawn_ = true;
}

void LogBelowProgress::Log(std::string_view text, Colour colour) {
  progress_.Clear();
  log_.Log(text, colour);
}

void TerminalNotify::Notify(std::string_view text) {
  std::fprintf(stderr, "keelmend-cli: %s\n", TerminalText(text).c_str());
  std::fflush(stderr);
}

}  // namespace keelmend::cli
