/*
 * Checks the conversion between packed DOS date and time stamps and a count of seconds in which 1
 * January 1980 is 86400, then how that count reaches a file and comes back in its directory
 * record. The calendar tests are pure arithmetic on stamps built by one helper; the record tests
 * write real files through the fixture and look them up again.
 */
#include "transfer/file_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

// Packs year since 1980, month and day as 7, 4 and 5 bits, and the time as 5, 6 and 5. Seconds are
// halved, so an odd second is lost: 31 packs as 15 and reads back as 30.
DosStamp stamp(int year, int month, int day, int hour, int minute, int second) {
  return DosStamp{static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day),
                  static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2)};
}

TEST(FileTime, ExamplesFromTheCalendar) {
  // The count is (days since 1 January 1980 + 1) * 86400 plus the time of day. For 2 January 1981
  // that is 366 + 1 = 367 days, so 368 * 86400 = 31795200.
  struct Case {
    DosStamp when;
    FileTime expected;
  } cases[] = {
      {stamp(1980, 1, 1, 0, 0, 0), 86400},
      {stamp(1980, 1, 1, 0, 0, 2), 86402},
      {stamp(1981, 1, 2, 0, 0, 0), 31795200},
      {stamp(1984, 3, 1, 12, 0, 0), 131544000},
  };
  for (const Case& c : cases) EXPECT_EQ(file_time_from_dos(c.when), c.expected);
  EXPECT_EQ(file_time_from_dos(stamp(1987, 1, 1, 0, 0, 0)) -
                file_time_from_dos(stamp(1986, 12, 31, 23, 59, 58)),
            2u);
}

TEST(FileTime, SmallValuesMeanTheFirstMomentOf1980) {
  for (FileTime v : {0u, 1u, 86399u, 86400u}) {
    DosStamp s = dos_from_file_time(v);
    EXPECT_EQ(s.date, stamp(1980, 1, 1, 0, 0, 0).date) << v;
    EXPECT_EQ(s.time, 0) << v;
  }
}

TEST(FileTime, WholeDaysGiveMidnight) {
  // The days sit on calendar edges: 59 is 29 February 1980, 366 is 1 January 1981, 1461 is 1
  // January 1984 and 43829 is 31 December 2099.
  for (uint32_t d : {0u, 59u, 365u, 366u, 1460u, 1461u, 10000u, 43829u}) {
    DosStamp s = dos_from_file_time(86400u * (d + 1));
    EXPECT_EQ(s.time, 0) << d;
    EXPECT_EQ(file_time_from_dos(s), 86400u * (d + 1)) << d;
  }
}

TEST(FileTime, RoundTripOverEveryDayFrom1980To2099) {
  for (int year = 1980; year <= 2099; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // Year % 4 is enough here: 2000 is a leap year and 2100 lies past the range.
      int days = month == 2 ? (year % 4 == 0 ? 29 : 28)
                 : (month == 4 || month == 6 || month == 9 || month == 11) ? 30
                                                                           : 31;
      for (int day = 1; day <= days; ++day) {
        // Seconds stay even, since the stamp could not return an odd one.
        DosStamp s = stamp(year, month, day, (day * 7) % 24, (day * 13) % 60, (day * 2) % 60);
        DosStamp back = dos_from_file_time(file_time_from_dos(s));
        ASSERT_EQ(back.date, s.date) << year << "-" << month << "-" << day;
        ASSERT_EQ(back.time, s.time) << year << "-" << month << "-" << day;
      }
    }
  }
  // Consecutive days are one day apart, across every year end.
  for (int year = 1980; year < 2099; ++year) {
    EXPECT_EQ(file_time_from_dos(stamp(year + 1, 1, 1, 0, 0, 0)) -
                  file_time_from_dos(stamp(year, 12, 31, 0, 0, 0)),
              86400u);
  }
}

class FileInfoTest : public TempDirTest {};

TEST_F(FileInfoTest, RecordOfAFileAndTheStampRoundTrip) {
  write_file("data.bin", std::string(300, 'x'));
  File file;
  ASSERT_TRUE(file.create("stamped"));
  FileTime when = file_time_from_dos(stamp(2001, 7, 15, 13, 45, 30));
  set_file_time(file, when);
  file.close();

  FileInfo info;
  ASSERT_EQ(find_file_info("stamped", &info), 0);
  EXPECT_EQ(info.file_time, when);
  // Years count from 1900, while months count from 1.
  EXPECT_EQ(info.year, 101);
  EXPECT_EQ(info.month, 7);
  EXPECT_EQ(info.day, 15);
  EXPECT_EQ(info.hour, 13);
  EXPECT_EQ(info.minute, 45);
  EXPECT_EQ(info.second, 30);

  ASSERT_EQ(find_file_info((dir() + "/data.bin").c_str(), &info), 0);
  // Looked up by full path, yet the record holds the bare name.
  EXPECT_STREQ(info.name, "data.bin");
  EXPECT_EQ(info.size, 300u);
  EXPECT_TRUE(info.attributes & kAttrArchive);
}

TEST_F(FileInfoTest, HiddenFilesAreFoundMissingOnesLeaveTheRecord) {
  write_file(".hidden", "h");
  FileInfo info;
  ASSERT_EQ(find_file_info(".hidden", &info), 0);
  EXPECT_TRUE(info.attributes & kAttrHidden);

  FileInfo untouched;
  // A marker value, to show that a failed lookup writes nothing here.
  untouched.size = 4242;
  EXPECT_NE(find_file_info("missing.txt", &untouched), 0);
  EXPECT_EQ(untouched.size, 4242u);
  EXPECT_NE(find_file_info(".", &untouched), 0);  // directories are not listed
}

}  // namespace
}  // namespace otty
