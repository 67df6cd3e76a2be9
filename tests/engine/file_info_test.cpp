// File information for archive headers: sizes, times, attributes, the walk
// over a folder, and the time conversions (UTC to local, DOS date and time,
// clamped Unix time).
#include "platform/file_info.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace keelmend::platform {
namespace {

// Seconds from 1970 of a calendar date read as UTC.
std::int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // timegm ignores TZ, so the result is the same under every zone the tests set.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm));
}

// The date goes in the high 16 bits: year-1980 at bit 9, month at bit 5, day at bit 0. The time
// goes in the low 16 bits: hour at bit 11, minute at bit 5, seconds/2 at bit 0. Example:
// Dos(1980,1,1,0,0,0) = (0<<9|1<<5|1)<<16 = 0x00210000.
std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
         static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

// tzset makes the C library reread TZ, so the change applies to the next conversion.
void UseTimeZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

class FileInfoTest : public ::testing::Test {
 protected:
  // Each test starts in UTC, so local time equals UTC. mkdtemp gives a fresh folder per test.
  void SetUp() override {
    UseTimeZone("UTC");
    char pattern[] = "/tmp/keelmend-fileinfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Restores UTC for the tests that switch zones; ignoring errors keeps teardown from failing.
  void TearDown() override {
    UseTimeZone("UTC");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Creates missing parent folders and writes content as raw bytes.
  fs::path Make(const std::string& relative, const std::string& content = "x") {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fs::path dir_;
};

TEST_F(FileInfoTest, ReadsSizeAndTimes) {
  const fs::path path = Make("data.bin", std::string(1234, 'd'));
  // Access and modification get different values, so swapped fields would be caught.
  const timespec times[2] = {{1600000000, 0}, {1500000000, 0}};  // access, modification
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const auto info = ReadFileInfo(path);
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->regular);
  EXPECT_EQ(info->size, 1234u);
  EXPECT_EQ(info->times.modified, 1500000000);
  EXPECT_EQ(info->times.accessed, 1600000000);
  // When statx reports a birth time, created must equal it; otherwise created falls back to the
  // modification time.
  struct statx sx {};
  ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx), 0);
  const std::int64_t expectedCreated =
      (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 1500000000;
  EXPECT_EQ(info->times.created, expectedCreated);
}

// Every regular file carries archive and every folder carries folder instead. A leading dot adds
// hidden, a missing owner write bit adds read-only, and system is never set. A missing path yields
// no value.
TEST_F(FileInfoTest, AttributesStandInForTheMissingPosixOnes) {
  const struct {
    const char* name;
    bool folder, readOnly;
    std::uint32_t attributes;
  } cases[] = {
      {"plain.txt", false, false, kAttrArchive},
      {"locked.txt", false, true, kAttrArchive | kAttrReadOnly},
      {".hidden", false, false, kAttrArchive | kAttrHidden},
      {".locked-hidden", false, true, kAttrArchive | kAttrHidden | kAttrReadOnly},
      {"folder", true, false, kAttrFolder},
      {".git", true, false, kAttrFolder | kAttrHidden},
  };
  for (const auto& c : cases) {
    const fs::path path = dir_ / c.name;
    if (c.folder) {
      fs::create_directory(path);
    } else {
      Make(c.name);
    }
    if (c.readOnly) fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    const auto info = ReadFileInfo(path);
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(info->attributes, c.attributes) << c.name;
    EXPECT_EQ(info->regular, !c.folder) << c.name;
    EXPECT_EQ(info->attributes & kAttrSystem, 0u);
  }
  EXPECT_FALSE(ReadFileInfo(dir_ / "missing").has_value());
}

TEST_F(FileInfoTest, WalkIsDepthFirstSkipsLinksAndCanStop) {
  Make("top.txt");
  Make("a/b/c/deep.txt");
  Make("a/mid.txt");
  Make("z/w.txt");
  Make("z/c/v.txt");
  fs::create_directories(dir_ / "empty");
  // A sibling of dir_ that both symlinks point at. It is removed by hand because TearDown deletes
  // only dir_.
  const fs::path outside = dir_.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "s";
  fs::create_directory_symlink(outside, dir_ / "linked-folder");
  fs::create_symlink(outside / "secret.txt", dir_ / "linked-file.txt");

  std::vector<std::string> seen;
  // The callback gets the full path and the path relative to the root; returning true continues.
  // WalkFiles returns true when it finished the walk. The links and the empty folder produce no
  // calls.
  EXPECT_TRUE(WalkFiles(dir_, [&](const fs::path& file, const fs::path& relative) {
    EXPECT_EQ(file, dir_ / relative);
    seen.push_back(relative.generic_string());
    return true;
  }));
  fs::remove_all(outside);
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a/b/c/deep.txt", "a/mid.txt", "top.txt", "z/c/v.txt",
                                              "z/w.txt"}));
  // Depth first: the files below "a" come one after the other, and so do
  // those below "z", whatever the enumeration order; a level-by-level walk
  // would split one of the two.
  for (const char* folder : {"a/", "z/"}) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].rfind(folder, 0) == 0) at.push_back(i);
    }
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1] - at[0], 1u) << folder;
  }

  // The callback returns false on its second call; the walk stops there and WalkFiles reports
  // false. A missing folder returns true without calling the callback, since that callback would
  // otherwise have made the result false.
  int visits = 0;
  EXPECT_FALSE(WalkFiles(dir_, [&](const fs::path&, const fs::path&) { return ++visits < 2; }));
  EXPECT_EQ(visits, 2);
  EXPECT_TRUE(
      WalkFiles(dir_ / "no-such-folder", [](const fs::path&, const fs::path&) { return false; }));
}

// Odd seconds round down through the halving. Times outside the DOS range clamp to its ends: the
// 7-bit year field tops out at 1980+127 = 2107, and the last even second is 23:59:58.
TEST(TimeConversionTest, DosDateAndTimeWithTheirRangeEnds) {
  const struct {
    const char* what;
    std::int64_t local;
    std::uint32_t dos;
  } cases[] = {
      {"first DOS second", Utc(1980, 1, 1), Dos(1980, 1, 1, 0, 0, 0)},
      {"odd seconds round down", Utc(2023, 11, 14, 22, 13, 21), Dos(2023, 11, 14, 22, 13, 20)},
      {"leap day", Utc(2024, 2, 29, 23, 59, 59), Dos(2024, 2, 29, 23, 59, 58)},
      {"last DOS second", Utc(2107, 12, 31, 23, 59, 59), Dos(2107, 12, 31, 23, 59, 58)},
      {"before 1980", Utc(1979, 12, 31, 23, 59, 59), Dos(1980, 1, 1, 0, 0, 0)},
      {"before 1970", -86400, Dos(1980, 1, 1, 0, 0, 0)},
      {"after 2107", Utc(2108, 1, 1), Dos(2107, 12, 31, 23, 59, 58)},
  };
  for (const auto& c : cases) EXPECT_EQ(ToDosDateTime(c.local), c.dos) << c.what;
}

// A DOS stamp read from a header back to a local time: the calendar's own
// dates come back whole (to the two-second step), impossible ones not at all.
TEST(TimeConversionTest, DosDateAndTimeBackToALocalTime) {
  const struct {
    const char* what;
    std::uint32_t dos;
    std::optional<std::int64_t> local;
  } cases[] = {
      {"first DOS second", Dos(1980, 1, 1, 0, 0, 0), Utc(1980, 1, 1)},
      {"an ordinary day", Dos(2008, 3, 4, 14, 5, 0), Utc(2008, 3, 4, 14, 5, 0)},
      {"leap day", Dos(2024, 2, 29, 23, 59, 58), Utc(2024, 2, 29, 23, 59, 58)},
      {"last DOS second", Dos(2107, 12, 31, 23, 59, 58), Utc(2107, 12, 31, 23, 59, 58)},
      {"month 0", (std::uint32_t{(28 << 9) | (0 << 5) | 1} << 16), std::nullopt},
      {"month 13", (std::uint32_t{(28 << 9) | (13 << 5) | 1} << 16), std::nullopt},
      {"day 0", (std::uint32_t{(28 << 9) | (1 << 5) | 0} << 16), std::nullopt},
      {"29 February of a common year", (std::uint32_t{(1 << 9) | (2 << 5) | 29} << 16),
       std::nullopt},
      {"31 April", (std::uint32_t{(28 << 9) | (4 << 5) | 31} << 16), std::nullopt},
      {"hour 24", (std::uint32_t{(28 << 9) | (1 << 5) | 1} << 16) | (24 << 11), std::nullopt},
      {"minute 60", (std::uint32_t{(28 << 9) | (1 << 5) | 1} << 16) | (60 << 5), std::nullopt},
      {"second 60", (std::uint32_t{(28 << 9) | (1 << 5) | 1} << 16) | 30, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto local = DosDateTimeToLocal(static_cast<std::uint16_t>(c.dos >> 16),
                                          static_cast<std::uint16_t>(c.dos));
    EXPECT_EQ(local, c.local) << c.what;
    if (local) {
      EXPECT_EQ(ToDosDateTime(*local), c.dos) << c.what;
    }
  }
}

// Clamping moves only the date, to 1 January 1970 or 31 December 2037, and keeps the time of day:
// 2040-06-01 12:00:05 becomes 2037-12-31 12:00:05.
TEST(TimeConversionTest, UnixTimeIsClampedTo1970Through2037KeepingTheTimeOfDay) {
  UseTimeZone("UTC");
  const struct {
    const char* what;
    std::int64_t local;
    std::int64_t unix;
  } cases[] = {
      {"inside the range", Utc(2023, 11, 14, 22, 13, 20), Utc(2023, 11, 14, 22, 13, 20)},
      {"before 1970", Utc(1965, 6, 1, 8, 30, 0), Utc(1970, 1, 1, 8, 30, 0)},
      {"after 2037", Utc(2040, 6, 1, 12, 0, 5), Utc(2037, 12, 31, 12, 0, 5)},
      {"last day of 2037", Utc(2037, 12, 31, 23, 59, 59), Utc(2037, 12, 31, 23, 59, 59)},
  };
  for (const auto& c : cases) EXPECT_EQ(ToClampedUnixTime(c.local), c.unix) << c.what;
}

TEST(TimeConversionTest, LocalTimeUsesTheCurrentOffsetAndUnixTimeIgnoresDaylightSaving) {
  // In POSIX TZ the sign is reversed, so "XYZ-5" is UTC+5 and CurrentUtcOffset reports +18000
  // seconds. UtcToLocal adds that offset, and ToClampedUnixTime subtracts it again.
  UseTimeZone("XYZ-5");  // five hours east of UTC, no daylight saving
  EXPECT_EQ(CurrentUtcOffset(), 5 * 3600);
  EXPECT_EQ(UtcToLocal(Utc(2023, 1, 1)), Utc(2023, 1, 1, 5, 0, 0));
  EXPECT_EQ(ToClampedUnixTime(Utc(2023, 1, 1, 5, 0, 0)), Utc(2023, 1, 1));

  // One hour east, daylight saving in summer: a summer calendar time is still
  // read as standard time.
  UseTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Summer noon local time minus the standard one hour gives 11:00 UTC, not the 10:00 that
  // daylight saving would give.
  EXPECT_EQ(ToClampedUnixTime(Utc(2023, 7, 1, 12, 0, 0)), Utc(2023, 7, 1, 11, 0, 0));
  // Switching back shows the offset follows TZ, and it leaves UTC in place for later tests.
  UseTimeZone("UTC");
  EXPECT_EQ(CurrentUtcOffset(), 0);
}

}  // namespace
}  // namespace keelmend::platform
