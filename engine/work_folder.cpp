/*
 * Names the per-user work root and one work folder per listed item, and creates and clears them
 * through the platform layer's link-safe calls. Paths are computed afresh on each call.
 * CreateWorkFolder creates the root before the folder itself.
 */
#include "engine/work_folder.h"

#include <string>

#include "platform/file_io.h"
#include "platform/folder_removal.h"
#include "platform/temp_paths.h"

namespace keelmend {

std::filesystem::path GetWorkRoot() { return platform::UserTempDirectory() / "BsTmp"; }

std::string WorkFolderName(std::string_view itemText, int row) {
  const std::size_t cut = itemText.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? itemText : itemText.substr(cut + 1);
  // The row is appended with no separator: "a.odb" at row 12 gives "a.odb12".
  return std::string(name) + std::to_string(row);
}

std::filesystem::path WorkFolderPath(std::string_view itemText, int row) {
  return GetWorkRoot() / WorkFolderName(itemText, row);
}

void ClearFolderContents(const std::filesystem::path& folder) {
  platform::ClearFolderNoFollow(folder);
}

void ClearWorkRoot() {
  // A temporary directory that is not ours (a link another user planted in
  // its place) is not entered: the clearing would reach into its target.
  if (!platform::UserTempDirectoryUsable(nullptr)) return;
  platform::RemoveTreeNoFollow(GetWorkRoot());
}

bool CreateWorkRoot(platform::ErrorCode* error) {
  if (!platform::EnsureUserTempDirectory(error)) return false;
  return platform::CreatePrivateFolder(GetWorkRoot(), error);
}

bool CreateWorkFolder(std::string_view itemText, int row, std::filesystem::path* folder,
                      platform::ErrorCode* error) {
  if (!CreateWorkRoot(error)) return false;
  const std::filesystem::path path = WorkFolderPath(itemText, row);
  if (folder) *folder = path;
  platform::ErrorCode code = 0;
  const bool ok = platform::CreateFolder(path, &code, nullptr, 0700);
  // The code is passed on whether or not creation succeeded; it starts at 0.
  if (error) *error = code;
  return ok;
}

}  // namespace keelmend
