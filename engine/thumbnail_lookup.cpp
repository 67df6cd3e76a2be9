/*
 * Picks a picture to preview a work folder: the fixed thumbnail path when it is a regular file,
 * otherwise the first picture file the folder walk reaches.
 */
#include "engine/thumbnail_lookup.h"

#include <system_error>

#include "engine/media_extraction.h"
#include "platform/file_info.h"

namespace keelmend {

std::filesystem::path ThumbnailPath(const std::filesystem::path& workFolder) {
  return workFolder / "Thumbnails" / "thumbnail.png";
}

std::optional<std::filesystem::path> FindFirstImage(const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> found;
  platform::WalkFiles(folder,
                      [&found](const std::filesystem::path& file, const std::filesystem::path&) {
                        if (!IsPictureFile(file)) return true;
                        found = file;
                        // Returning false stops the walk, so the first match is the one kept.
                        return false;
                      });
  return found;
}

std::optional<std::filesystem::path> FindPreviewPicture(const std::filesystem::path& workFolder) {
  const std::filesystem::path thumbnail = ThumbnailPath(workFolder);
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing; either case counts
  // as no thumbnail.
  if (std::filesystem::is_regular_file(thumbnail, ec)) return thumbnail;
  return FindFirstImage(workFolder);
}

}  // namespace keelmend
