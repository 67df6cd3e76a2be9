/*
 * Saves the listed files from a job thread into the folder named in the destination edit. Each
 * step that reads or changes the window runs on the window thread through OnWindow, and the job
 * thread waits for it. The order is fixed: check the destination, enter the Saving state and take
 * the request, run RunSaveJob with sinks that report to the window, then finish the save and show
 * the completion message.
 */
#include "workspace/save_job.h"

#include <filesystem>
#include <system_error>

#include "controls/app_message_box.h"
#include "controls/est_progress_ctrl.h"
#include "engine/repair_pipeline.h"
#include "engine/work_folder.h"
#include "workspace/job_sinks.h"
#include "workspace/path_text.h"
#include "workspace/salvor_view.h"
#include "workspace/trel_list_ctrl.h"

namespace keelmend {

namespace {

bool IsExistingFolder(const QString& text) {
  // The error_code form of is_directory does not throw; on any error the text counts as not a
  // folder.
  std::error_code ec;
  // An empty text is refused before it is turned into a path.
  return !text.isEmpty() && std::filesystem::is_directory(PathFromText(text), ec);
}

// Every listed file with its repaired mark, and the Extract Media choice,
// taken once at the start (window thread).
SaveRequest ListedSaveRequest(CSalvorView& view) {
  SaveRequest request;
  const CTrelListCtrl& list = *view.FileList();
  // The count is read once, so the list must not change while the request is built; this runs on
  // the window thread.
  for (int row = 0, n = list.Count(); row < n; ++row)
    request.items.push_back(SaveItem{ItemTextUtf8(list.ItemText(row)), list.ItemData(row) == 1});
  request.extractMedia = view.ExtractMediaChecked();
  return request;
}

// The Saving state with both bars back at 0 (the file bar stays hidden).
SaveRequest EnterSaving(CSalvorView& view) {
  view.ApplyWindowState(WindowState::Saving);
  view.FileProgress()->SetPos(0);
  view.TotalProgress()->SetPos(0);
  return ListedSaveRequest(view);
}

}  // namespace

QString SaveCompletedText(const QString& shownDestination) {
  return QStringLiteral(
             "File(s) saving process has been completed.Saved file(s) location is:<br><a href='") +
         shownDestination + QStringLiteral("'>") + shownDestination + QStringLiteral("</a>");
}

int SaveJob(JobContext* context) {
  CSalvorView& view = *context->view;
  // The destination is read on the window thread before anything else, so an invalid folder stops
  // the job before the window leaves its current state.
  const QString shown = OnWindow(view, [&] { return view.Destination(); });
  if (!IsExistingFolder(shown)) {
    AppMessageBox(nullptr, kInvalidDestinationText, kStyleNotice);  // holds up only this job
    return 0;
  }
  // The list is read after the Saving state is applied, on the same window-thread call, so no list
  // change can come between the two.
  SaveRequest request = OnWindow(view, [&] { return EnterSaving(view); });
  request.destination = PathFromText(shown);
  request.workRoot = GetWorkRoot();
  SaveMarks marks(view);
  WindowJobSinks window(view, marks);
  JobSinks sinks = window.Sinks();
  RunSaveJob(request, sinks);
  // FinishSave must run before the message box, because the box is modal and would otherwise hold
  // the window in the Saving row.
  OnWindow(view, [&] { view.FinishSave(); });
  OnWindow(view, [&] { AppMessageBox(&view, SaveCompletedText(shown), kStyleNotice); });
  return 1;
}

void StartSaveJobThread(JobContext* context) {
  context->view->StartJobThread([context] { SaveJob(context); });
}

}  // namespace keelmend
