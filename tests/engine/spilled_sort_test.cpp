#include "engine/spilled_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "support/zip_fixture.h"

namespace keelmend {
namespace {

namespace fs = std::filesystem;

std::vector<SortRecord> ReadAll(SpilledSort& sort) {
  std::vector<SortRecord> out;
  EXPECT_TRUE(sort.Rewind());
  SortRecord r;
  while (sort.Next(r)) out.push_back(r);
  EXPECT_TRUE(sort.ok());
  return out;
}

std::size_t FilesIn(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Records come back in order whether they stay in memory, spill into a few
// runs, or into so many runs that they are merged on the way; repeated
// records all come back, and reading twice gives the same.
TEST(SpilledSort, RecordsComeBackInOrderHoweverManyRunsTheyTake) {
  struct Case {
    const char* name;
    std::size_t buffer, records, distinct;
  } cases[] = {
      {"nothing added", 16, 0, 1},
      {"all in memory", 1000, 500, 1000000},
      {"a few runs and a partial buffer", 100, 450, 1000000},
      {"runs merged more than once", 7, 2000, 1000000},
      {"many repeats", 5, 300, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("keelmend-sort");
    std::mt19937_64 random(42);
    std::vector<SortRecord> added;
    {
      SpilledSort sort(dir.path() / "cut", "keys", c.buffer);
      for (std::size_t i = 0; i < c.records; ++i) {
        const SortRecord r{random() % 3, random() % c.distinct, i % 2};
        added.push_back(r);
        ASSERT_TRUE(sort.Add(r));
      }
      std::sort(added.begin(), added.end());
      EXPECT_EQ(sort.size(), c.records);
      EXPECT_EQ(ReadAll(sort), added);
      EXPECT_EQ(ReadAll(sort), added);
      EXPECT_LE(FilesIn(dir.path() / "cut"), 32u);  // runs are merged, not left piling up
    }
    EXPECT_EQ(FilesIn(dir.path() / "cut"), 0u);  // the runs go with the sort
  }
}

// A run that cannot be written fails the sort for good: nothing is read back
// as if it were complete.
TEST(SpilledSort, ARunThatCannotBeWrittenFailsTheSort) {
  test::TempDir dir("keelmend-sort");
  const fs::path blocked = dir.path() / "cut";
  std::ofstream(blocked) << "a file where the folder should be";
  SpilledSort sort(blocked, "keys", 4);
  bool added = true;
  for (std::uint64_t i = 0; i < 10 && added; ++i) added = sort.Add({i, 0, 0});
  EXPECT_FALSE(added);
  EXPECT_FALSE(sort.ok());
  EXPECT_FALSE(sort.Rewind());
  SortRecord r;
  EXPECT_FALSE(sort.Next(r));
}

}  // namespace
}  // namespace keelmend
