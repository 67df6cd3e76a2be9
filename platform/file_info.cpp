#include "platform/file_info.h"

#include <ctime>
#include <string>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace keelmend::platform {
namespace {

// The reentrant variants write into the caller's tm, so no static buffer is shared between
// threads; false means the C library could not represent the time.
bool BreakDownUtc(std::int64_t seconds, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
#if defined(_WIN32)
  return gmtime_s(&out, &t) == 0;
#else
  return gmtime_r(&t, &out) != nullptr;
#endif
}

bool BreakDownLocal(std::time_t t, std::tm& out) {
#if defined(_WIN32)
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

// Seconds from 1970 of a calendar time read as UTC.
std::int64_t CalendarAsUtc(const std::tm& tm) {
  // Days from civil (proleptic Gregorian), after H. Hinnant's algorithm.
  std::int64_t y = tm.tm_year + 1900;
  // Shifts the year to start in March so the leap day falls last. For 2000-03-01: y=2000, era=5,
  // yoe=0, doy=0, doe=0, days=5*146097-719468=11017, which is 2000-01-01 (day 10957) plus 31+29.
  const int m = tm.tm_mon + 1;
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + tm.tm_mday - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// Uses symlink_status, so links are neither followed nor visited; entries whose status cannot be
// read are skipped. An iterator error ends the loop but still returns true; only a visitor
// returning false stops the whole walk.
bool WalkBelow(const std::filesystem::path& folder, const std::filesystem::path& relative,
               const FileVisitor& visit) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    // The relative path is built from file names alone, so the visitor gets both the real path and
    // the path below the starting folder.
    const std::filesystem::path inner = relative / it->path().filename();
    if (std::filesystem::is_directory(status)) {
      if (!WalkBelow(it->path(), inner, visit)) return false;
    } else if (std::filesystem::is_regular_file(status)) {
      if (!visit(it->path(), inner)) return false;
    }
  }
  return true;
}

// Dot-prefixed names count as hidden, apart from "." and "..".
bool IsHiddenName(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

std::uint32_t AttributesOf(bool folder, bool ownerWritable, const std::filesystem::path& path) {
  std::uint32_t attributes = folder ? kAttrFolder : kAttrArchive;
  if (!ownerWritable) attributes |= kAttrReadOnly;
  if (IsHiddenName(path)) attributes |= kAttrHidden;
  return attributes;
}

}  // namespace

#if defined(__linux__) && defined(STATX_BTIME)
// statx follows links (flags 0); the birth time is used only when the file system reports it in
// stx_mask, else the modification time stands in for it.
std::optional<FileInfo> ReadFileInfo(const std::filesystem::path& path) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return std::nullopt;
  }
  FileInfo info;
  info.size = sx.stx_size;
  info.times.modified = sx.stx_mtime.tv_sec;
  info.modifiedNanoseconds = sx.stx_mtime.tv_sec * 1000000000LL + sx.stx_mtime.tv_nsec;
  info.times.accessed = sx.stx_atime.tv_sec;
  info.times.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  info.regular = S_ISREG(sx.stx_mode);
  info.attributes = AttributesOf(S_ISDIR(sx.stx_mode), (sx.stx_mode & S_IWUSR) != 0, path);
  return info;
}
#elif defined(__unix__) || defined(__APPLE__)
// Plain stat gives whole seconds only, so modifiedNanoseconds is a multiple of 1e9 and the
// creation time copies the modification time.
std::optional<FileInfo> ReadFileInfo(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  FileInfo info;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.times.modified = st.st_mtime;
  info.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtime) * 1000000000LL;
  info.times.accessed = st.st_atime;
  info.times.created = st.st_mtime;
  info.regular = S_ISREG(st.st_mode);
  info.attributes = AttributesOf(S_ISDIR(st.st_mode), (st.st_mode & S_IWUSR) != 0, path);
  return info;
}
#else
// clock_cast moves the file clock's time onto the system clock's 1970 epoch; access and creation
// times copy the modification time.
std::optional<FileInfo> ReadFileInfo(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  FileInfo info;
  info.regular = std::filesystem::is_regular_file(status);
  if (info.regular) info.size = std::filesystem::file_size(path, ec);
  const auto written = std::filesystem::last_write_time(path, ec);
  const auto system = std::chrono::clock_cast<std::chrono::system_clock>(written);
  info.times.modified =
      std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
  info.modifiedNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
  info.times.accessed = info.times.modified;
  info.times.created = info.times.modified;
  const bool writable =
      (status.permissions() & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
  info.attributes = AttributesOf(std::filesystem::is_directory(status), writable, path);
  return info;
}
#endif

bool WalkFiles(const std::filesystem::path& folder, const FileVisitor& visit) {
  return WalkBelow(folder, {}, visit);
}

// Reading the local calendar time as UTC and subtracting now gives the offset: at UTC+2 the local
// reading is 7200 seconds ahead, so the result is 7200. It returns 0 when the local time cannot be
// read.
std::int64_t CurrentUtcOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!BreakDownLocal(now, local)) return 0;
  return CalendarAsUtc(local) - static_cast<std::int64_t>(now);
}

std::int64_t UtcToLocal(std::int64_t utc) { return utc + CurrentUtcOffset(); }

// Packs year-1980 into bits 9-15 of the date word, the month into 5-8 and the day into 0-4; the
// hour goes into bits 11-15 of the time word, the minute into 5-10, and the seconds halved into
// 0-4, so odd seconds round down. Years outside 1980-2107 clamp to the two limits. For 2000-03-01
// 12:30:46: date=(20<<9)|(3<<5)|1=0x2861, time=(12<<11)|(30<<5)|23=0x63D7.
std::uint32_t ToDosDateTime(std::int64_t local) {
  constexpr std::uint32_t kEarliest = 0x00210000;  // 1980-01-01 00:00:00
  constexpr std::uint32_t kLatest = 0xFF9FBF7D;    // 2107-12-31 23:59:58
  std::tm tm{};
  if (!BreakDownUtc(local, tm)) return local < 0 ? kEarliest : kLatest;
  const int year = tm.tm_year + 1900;
  if (year < 1980) return kEarliest;
  if (year > 2107) return kLatest;
  const std::uint32_t date =
      static_cast<std::uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  const std::uint32_t time =
      static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | time;
}

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<std::int64_t> DosDateTimeToLocal(std::uint16_t date, std::uint16_t time) {
  const int year = 1980 + (date >> 9);
  const unsigned month = (date >> 5) & 0x0F;
  const unsigned day = date & 0x1F;
  const unsigned hour = time >> 11;
  const unsigned minute = (time >> 5) & 0x3F;
  const unsigned second = (time & 0x1F) * 2;
  static constexpr unsigned kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDaysIn[month - 1] + (month == 2 && IsLeapYear(year) ? 1u : 0u)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Sets both the access and the modification time to the same whole second, following links (flags
// 0).
bool SetFileTimes(const std::filesystem::path& path, std::int64_t utc) {
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(utc);
  times[1].tv_sec = static_cast<time_t>(utc);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The year is clamped to 1970-2037 with the time of day kept, so even 2037-12-31 23:59:59 stays
// below the 32-bit limit reached in January 2038. mktime reads the tm as local time, which turns
// local seconds back into UTC.
std::int32_t ToClampedUnixTime(std::int64_t local) {
  std::tm tm{};
  if (!BreakDownUtc(local, tm)) {
    // Far outside any calendar the C library handles: treat as the nearer end.
    BreakDownUtc(local < 0 ? 0 : 2145830400, tm);  // 1970-01-01 or 2037-12-31
  }
  if (tm.tm_year < 70) {
    tm.tm_year = 70;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
  } else if (tm.tm_year > 137) {
    tm.tm_year = 137;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
  }
  // tm_isdst 0 makes mktime treat the time as standard time; weekday and year-day are ignored on
  // input and are recomputed.
  tm.tm_isdst = 0;
  tm.tm_wday = 0;
  tm.tm_yday = 0;
  const std::time_t t = std::mktime(&tm);
  return static_cast<std::int32_t>(t);
}

}  // namespace keelmend::platform
