// The HSQLDB fixtures of tests/fixtures/hsqldb (made by HSQLDB 1.8 itself
// with MakeFixtures.java) and a reader of the line-per-statement scripts.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/hsqldb_recovery.h"
#include "support/zip_fixture.h"

namespace keelmend::test {

// The bytes of tests/fixtures/hsqldb/<file>.
inline std::string HsqldbFixture(const std::string& file) {
  return ReadFileBytes(std::filesystem::path(KEELMEND_SOURCE_DIR) / "tests/fixtures/hsqldb" / file);
}

// The lines of `text`, without their "\n".
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// A work folder below a temporary root for the recovery of one database,
// with the time zone set to UTC, in which the fixtures' dates and times were
// written.
class HsqldbWorkFolderTest : public ::testing::Test {
 protected:
  explicit HsqldbWorkFolderTest(const char* tempName) : dir_(tempName) {}
  void SetUp() override { tzset(); }
  void TearDown() override {
    env_.reset();
    tzset();
  }

  // A fresh work folder with these database files, and these in its cut folder.
  void Lay(const std::map<std::string, std::string>& whole,
           const std::map<std::string, std::string>& cut) {
    std::filesystem::remove_all(dir_ / "root");
    std::filesystem::create_directories(work_ / "database");
    for (const auto& [name, bytes] : whole)
      ASSERT_TRUE(WriteFileBytes(work_ / "database" / name, bytes));
    std::filesystem::create_directories(CutFolderOf(work_));
    for (const auto& [name, bytes] : cut)
      ASSERT_TRUE(WriteFileBytes(CutFolderOf(work_) / name, bytes));
  }
  std::string Script() const { return ReadFileBytes(work_ / "database" / "script"); }

  std::unique_ptr<ScopedEnv> env_ = std::make_unique<ScopedEnv>("TZ", "UTC");
  TempDir dir_;
  std::filesystem::path work_ = dir_ / "root" / "db.odb0";
};

}  // namespace keelmend::test
