// Files for transfers and the shared data files: raw reads and writes,
// created without following symbolic links, replaced by one rename, and
// local-time conversions for modification times.
#pragma once

#include <cstddef>
#include <cstdint>

namespace otty {

// A broken-down local time; year in full (1980), month 1 .. 12.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds since the Unix epoch to local time and back (daylight saving as
// the system's time zone says).
LocalTime local_time_of(int64_t epoch_seconds);
int64_t epoch_of_local(const LocalTime& local);

enum class FileKind { kRegular, kDirectory, kOther };

struct FileStatus {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  int64_t modified = 0;   // seconds since the Unix epoch
  bool writable = false;  // by its owner
};

// 0 on success, else errno (left in errno too). Follows symbolic links.
int file_stat(const char* path, FileStatus* status);

// An open file; closed when it goes out of scope. Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file for reading (not a directory, device or
  // FIFO). False with errno set otherwise.
  bool open_read(const char* path);
  // Creates or truncates a file for writing; a symbolic link in the last
  // component is refused rather than followed.
  bool create(const char* path);
  // Creates a file that does not exist yet; false (errno EEXIST) when the
  // name is taken, by anything, a symbolic link included.
  bool create_new(const char* path);
  // Opens an existing regular file for writing at its end (a partial file
  // resumed); symbolic links are refused as for create.
  bool open_append(const char* path);
  bool is_open() const { return fd_ >= 0; }

  // Bytes read (0 at the end), -1 on error; retries interrupted calls.
  long read(void* buffer, size_t n);
  // All n bytes, or false.
  bool write(const void* bytes, size_t n);
  bool seek(uint64_t offset);
  bool sync();
  bool set_modified(int64_t epoch_seconds);
  bool status(FileStatus* out) const;
  // False when the last writes could not be completed.
  bool close();

 private:
  int fd_ = -1;
};

// Replaces to by from in one step (the old file stays until then).
bool file_rename(const char* from, const char* to);
// As file_rename, but never replaces: false (errno EEXIST) when to exists.
bool file_rename_new(const char* from, const char* to);
// Missing files are no error.
bool file_delete(const char* path);

}  // namespace otty
