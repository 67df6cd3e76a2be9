/*
 * Carries out, on the window thread, each call a job thread makes to its sinks. Every method wraps
 * its work in OnWindow, so the job thread waits for the window's change and a closing window is
 * left untouched. Progress counts are clamped to the bars' 16-bit range. The repair and save marks
 * change a row's image by replacing the item, and its repaired mark through the item data.
 * WindowJobSinks owns one sink of each kind and hands them to the pipeline together.
 */
#include "workspace/job_sinks.h"

#include <QString>

#include "controls/app_message_box.h"
#include "controls/est_progress_ctrl.h"
#include "workspace/trel_list_ctrl.h"

namespace keelmend {

namespace {

// Progress values are 16-bit counts on the bars.
int BarValue(std::uint32_t value) { return value > 0xFFFFu ? 0xFFFF : static_cast<int>(value); }

// Deletes item `row` and inserts it again with its text and `image`; the new
// item's repaired mark is 0.
void ReplaceWithImage(CSalvorView& view, std::size_t row, CTrelListCtrl::Image image) {
  CTrelListCtrl& list = *view.FileList();
  const int r = static_cast<int>(row);
  // The row comes from the job as size_t. A row past the end of the list, or one whose cast to int
  // comes out negative, is ignored.
  if (r < 0 || r >= list.Count()) return;
  list.ReplaceItem(r, list.ItemText(r), image);
}

}  // namespace

void WindowLogSink::Log(std::string_view text, Colour colour) {
  // Capturing text by reference works because the job thread stays inside OnWindow until the step
  // has run.
  OnWindow(view_, [&] { view_.AppendLog(text, colour); });
}

void WindowProgressSink::Start(std::uint32_t steps) {
  OnWindow(view_, [&] {
    bar_.ResetEstimate();
    // Through BarValue, a job of 70000 steps gets a range of 65535, so the bar runs full before
    // the job ends instead of wrapping.
    bar_.SetRange(BarValue(steps));
    bar_.SetPos(0);
  });
}

void WindowProgressSink::SetPosition(std::uint32_t position) {
  OnWindow(view_, [&] { bar_.SetPos(BarValue(position)); });
}

void WindowProgressSink::SetPartialPosition(double position) {
  OnWindow(view_, [&] { bar_.SetPartialPos(position); });
}

void WindowNotifySink::Notify(std::string_view text) {
  const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Asked from the job thread itself: the box holds up only the job.
  AppMessageBox(nullptr, message, kStyleNotice);
}

void RepairMarks::FileRepaired(std::size_t row) {
  OnWindow(view_, [&] {
    ReplaceWithImage(view_, row, CTrelListCtrl::Repaired);
    // The data is set after the replace because the replaced item starts with a repaired mark of
    // 0.
    view_.FileList()->SetItemData(static_cast<int>(row), 1);
  });
}

void RepairMarks::FileOpenFailed(std::size_t row) {
  OnWindow(view_, [&] { ReplaceWithImage(view_, row, CTrelListCtrl::NotRepaired); });
}

void RepairMarks::FileRepairStopped(std::size_t row) {
  OnWindow(view_, [&] {
    ReplaceWithImage(view_, row, CTrelListCtrl::NotRepaired);
    // Both image and data go back to 0, so a mark from an earlier run does not survive a stopped
    // repair.
    view_.FileList()->SetItemData(static_cast<int>(row), 0);
  });
}

void SaveMarks::FileSaveStopped(std::size_t row) {
  OnWindow(view_, [&] { view_.FileList()->SetItemData(static_cast<int>(row), 0); });
}

// The stop query shares the view's state, so it reads the jobRunning flag that Stop and the window
// states write.
WindowJobSinks::WindowJobSinks(CSalvorView& view, JobObserver& observer)
    : log_(view),
      fileProgress_(view, *view.FileProgress()),
      totalProgress_(view, *view.TotalProgress()),
      notify_(view),
      stop_(view.SharedState()),
      observer_(observer) {}

JobSinks WindowJobSinks::Sinks() {
  return JobSinks{log_, fileProgress_, totalProgress_, notify_, stop_, observer_};
}

}  // namespace keelmend
