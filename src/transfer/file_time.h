// File dates and times: the 32-bit file time that block 0 carries, DOS
// dates, a file's directory record, and stamping a received file.
#pragma once

#include <cstdint>

namespace otty {

class File;

// Seconds since 31 December 1979 00:00:00 local time, every fourth year a
// leap year: (days since 1 January 1980 + 1) * 86400 + seconds of the day.
using FileTime = uint32_t;

// DOS packed date (day | month << 5 | (year - 1980) << 9) and time
// (second / 2 | minute << 5 | hour << 11).
struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

FileTime file_time_from_dos(DosStamp stamp);
// Values below 86400 stand for 1 January 1980 00:00:00.
DosStamp dos_from_file_time(FileTime value);

// DOS directory attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrArchive = 0x20;

struct FileInfo {
  uint8_t attributes = 0;
  char name[256] = {};  // as the directory holds it, no directory part
  uint32_t size = 0;    // a longer file reads as 0xFFFFFFFF
  uint64_t full_size = 0;
  uint16_t second = 0;  // even, 0 .. 58
  uint16_t minute = 0;
  uint16_t hour = 0;
  uint16_t day = 0;
  uint16_t month = 0;
  uint16_t year = 0;  // since 1900
  FileTime file_time = 0;
};

// Fills *info for the file (not a directory or device). 0 on success, else
// the system's error code (also left in errno) and *info untouched.
int find_file_info(const char* name, FileInfo* info);
// Flushes and syncs the open file, then sets its modification time.
void set_file_time(File& file, FileTime value);

}  // namespace otty
