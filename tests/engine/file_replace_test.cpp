// platform/file_replace: a file is either replaced whole or left as it was,
// and no temporary file is left behind either way.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/zip_fixture.h"

namespace keelmend::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReplaceFileContent, WritesANewFileAndReplacesAnOldOne) {
  test::TempDir dir;
  const fs::path target = dir / "properties";
  for (const std::string text : {"modified=no\n", "modified=yes\n", ""}) {
    ErrorCode error = -1;
    ASSERT_TRUE(ReplaceFileContent(target, text, &error)) << ErrorText(error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(test::ReadFileBytes(target), text);
    EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"properties"});
  }
}

TEST(ReplaceFileContent, ReplacesASymbolicLinkItselfAndLeavesItsTargetAlone) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "outside.txt", "keep me");
  ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (dir / "manifest.xml").c_str()), 0);
  ASSERT_TRUE(ReplaceFileContent(dir / "manifest.xml", "new", nullptr));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "manifest.xml")));
  EXPECT_EQ(test::ReadFileBytes(dir / "manifest.xml"), "new");
  EXPECT_EQ(test::ReadFileBytes(dir / "outside.txt"), "keep me");
}

// Each failure names its step, keeps what was there and cleans up.
TEST(ReplaceFile, FailuresLeaveTheTargetAsItWasAndNoTemporaryFile) {
  test::TempDir dir;
  // A folder where the file belongs: the rename is refused.
  fs::create_directories(dir / "folder" / "inside");
  ReplaceResult result =
      ReplaceFile(dir / "folder", [](OutputFile& out) { return out.Write("x", 1, nullptr); });
  EXPECT_EQ(result.failedAt, ReplaceStep::kRename);
  EXPECT_NE(result.error, 0);
  EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));

  // The writer of the content gives up after writing part of it.
  test::WriteFileBytes(dir / "old.txt", "old content");
  result = ReplaceFile(dir / "old.txt", [](OutputFile& out) {
    out.Write("half", 4, nullptr);
    return false;
  });
  EXPECT_EQ(result.failedAt, ReplaceStep::kContent);
  EXPECT_EQ(test::ReadFileBytes(dir / "old.txt"), "old content");

  // No folder to put the temporary file in.
  result = ReplaceFile(dir / "missing" / "file.txt", [](OutputFile&) { return true; });
  EXPECT_EQ(result.failedAt, ReplaceStep::kCreate);
  EXPECT_EQ(result.error, ENOENT);
  ErrorCode error = 0;
  EXPECT_FALSE(ReplaceFileContent(dir / "missing" / "file.txt", "x", &error));
  EXPECT_EQ(error, ENOENT);

  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"old.txt"});
}

}  // namespace
}  // namespace keelmend::platform
