// File times: the 32-bit local-time seconds that travel in block 0, the DOS
// packed date and time they pass through, and the file's record.
#include "transfer/file_time.h"

#include <errno.h>

#include <cstring>

#include "base/text.h"
#include "platform/dir.h"
#include "platform/files.h"
#include "transfer/info_block.h"

namespace otty {

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
// A cycle is 1461 days and opens with its leap year, as 1980 does, so dividing a day count by it
// leaves a remainder within one known pattern of years.
constexpr int kDaysPerCycle = 4 * 365 + 1;
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Every fourth year from 1980; the calendar is right up to 2099.
bool leap(int full_year) { return full_year % 4 == 0; }

int month_days(int full_year, int month) {
  return month == 2 && leap(full_year) ? 29 : kMonthDays[month - 1];
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// The year must already lie in 1980 to 2107, since its field has seven bits; dos_range sees to
// that for both callers. 15 March 2024 packs to 44 << 9 | 3 << 5 | 15 = 0x586F. Halving the
// seconds loses an odd one.
DosStamp pack(const LocalTime& t) {
  DosStamp s;
  s.date = static_cast<uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  s.time = static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return s;
}

// The four month bits can hold 0 or 13 to 15, and month_days indexes a table with month - 1, so
// the month is clamped before it is used.
LocalTime unpack(DosStamp s) {
  LocalTime t;
  t.year = (s.date >> 9) + 1980;
  t.month = clamp((s.date >> 5) & 0x0F, 1, 12);
  t.day = clamp(s.date & 0x1F, 1, 31);
  t.hour = (s.time >> 11) & 0x1F;
  t.minute = (s.time >> 5) & 0x3F;
  t.second = 2 * (s.time & 0x1F);
  return t;
}

// Times outside what a DOS date can hold are pinned to its ends.
LocalTime dos_range(const LocalTime& t) {
  if (t.year < 1980) return LocalTime{1980, 1, 1, 0, 0, 0};
  if (t.year > 2107) return LocalTime{2107, 12, 31, 23, 59, 58};
  return t;
}

}  // namespace

FileTime file_time_from_dos(DosStamp stamp) {
  LocalTime t = unpack(stamp);
  uint32_t days = 365u * static_cast<uint32_t>(t.year - 1980);
  // Adding 3 before dividing counts only leap years already finished: 0 for 1980, 1 for 1981 to
  // 1984, 2 for 1985.
  days += static_cast<uint32_t>(t.year - 1980 + 3) / 4;  // leap years before this one
  for (int m = 1; m < t.month; ++m) days += static_cast<uint32_t>(month_days(t.year, m));
  // The day is added without taking 1 off, so midnight of 1 January 1980 gives 86400, not 0.
  days += static_cast<uint32_t>(t.day);
  return days * kSecondsPerDay + static_cast<uint32_t>(t.hour * 3600 + t.minute * 60 + t.second);
}

DosStamp dos_from_file_time(FileTime value) {
  // Takes off that extra day; smaller values are pinned to 0 because the unsigned subtraction
  // would wrap.
  uint32_t seconds = value < kSecondsPerDay ? 0 : value - kSecondsPerDay;
  uint32_t days = seconds / kSecondsPerDay;
  uint32_t of_day = seconds % kSecondsPerDay;
  LocalTime t;
  t.year = 1980 + 4 * static_cast<int>(days / kDaysPerCycle);
  int rest = static_cast<int>(days % kDaysPerCycle);
  // Only the first year of a cycle has 366 days. A remainder of 400 leaves 34 in 1981, which the
  // month loop turns into 4 February.
  for (int length = 366; rest >= length; length = 365) {
    rest -= length;
    ++t.year;
  }
  t.month = 1;
  while (rest >= month_days(t.year, t.month)) rest -= month_days(t.year, t.month++);
  t.day = rest + 1;
  t.hour = static_cast<int>(of_day / 3600);
  t.minute = static_cast<int>(of_day / 60 % 60);
  t.second = static_cast<int>(of_day % 60);
  // 32 bits of seconds reach into 2116, past the last DOS year, hence the pinning.
  return pack(dos_range(t));
}

int find_file_info(const char* name, FileInfo* info) {
  FileStatus status;
  if (int error = file_stat(name, &status); error != 0) return error;
  if (status.kind != FileKind::kRegular) {
    errno = ENOENT;  // as a directory search, which lists only files
    return ENOENT;
  }
  // The time goes through the DOS form first, so that the separate fields and file_time agree to
  // the same even second.
  DosStamp stamp = pack(dos_range(local_time_of(status.modified)));
  LocalTime t = unpack(stamp);
  FileInfo record;
  const char* base = name + file_name_offset(name);
  record.attributes = static_cast<uint8_t>(kAttrArchive | (status.writable ? 0 : kAttrReadOnly) |
                                           (base[0] == '.' ? kAttrHidden : 0));
  copy_text(record.name, sizeof record.name, base);
  record.full_size = status.size;
  record.size = status.size > kMaxFileLength ? 0xFFFFFFFFu : static_cast<uint32_t>(status.size);
  record.second = static_cast<uint16_t>(t.second);
  record.minute = static_cast<uint16_t>(t.minute);
  record.hour = static_cast<uint16_t>(t.hour);
  record.day = static_cast<uint16_t>(t.day);
  record.month = static_cast<uint16_t>(t.month);
  record.year = static_cast<uint16_t>(t.year - 1900);
  record.file_time = file_time_from_dos(stamp);
  *info = record;
  return 0;
}

void set_file_time(File& file, FileTime value) {
  // Data still waiting to be written could move the modification time again, so it goes out before
  // the time is set.
  file.sync();
  LocalTime t = unpack(dos_from_file_time(value));
  file.set_modified(epoch_of_local(t));
}

}  // namespace otty
