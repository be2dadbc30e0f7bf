// POSIX side of the file operations.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files.h"

namespace otty {

LocalTime local_time_of(int64_t epoch_seconds) {
  time_t t = static_cast<time_t>(epoch_seconds);
  struct tm parts {};
  localtime_r(&t, &parts);
  // struct tm counts years from 1900 and months from 0, so in UTC epoch 0 arrives as 70 and 0 and
  // leaves as 1970 and 1.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

int64_t epoch_of_local(const LocalTime& local) {
  struct tm parts {};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;  // let the zone decide, as the wall clock showed it
  // mktime() normalises fields that are out of range: month 13 of 2024 becomes January 2025. It
  // returns -1 for a time it cannot represent, which is also the value for one second before the
  // epoch.
  return static_cast<int64_t>(mktime(&parts));
}

namespace {

FileStatus status_of(const struct stat& st) {
  FileStatus s;
  s.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
           : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                 : FileKind::kOther;
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  s.writable = (st.st_mode & S_IWUSR) != 0;
  return s;
}

}  // namespace

int file_stat(const char* path, FileStatus* status) {
  struct stat st {};
  // On failure *status keeps its old contents.
  if (stat(path, &st) != 0) return errno;
  *status = status_of(st);
  return 0;
}

File::~File() { close(); }

// The source gives up the descriptor, or its destructor would close the file under the new owner.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed before the number is overwritten, or its descriptor would
    // leak.
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::open_read(const char* path) {
  // The old file goes first, so after a failed open the object holds no file at all.
  close();
  // Non-blocking so that a FIFO cannot hang the open; refused below anyway.
  int fd = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may change errno itself. If fstat() failed, st is still zero and
    // the result is EINVAL.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  // The flag was wanted only for the open itself; later reads should behave as on an ordinary
  // descriptor.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return true;
}

bool File::create(const char* path) {
  close();
  // Existing contents are lost as soon as this succeeds, before the first write. The mode 0666 is
  // reduced by the process's umask.
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool File::create_new(const char* path) {
  close();
  // O_EXCL makes the check for the name and the creation one step, so two processes cannot both
  // succeed.
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

// With O_APPEND the system puts each write at the current end of the file, wherever seek() has
// moved the offset.
bool File::open_append(const char* path) {
  close();
  // Non-blocking so that a FIFO without a reader cannot hang the open.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ENXIO is the answer for a FIFO without a reader; it is reported like the other files that
    // are not regular.
    if (errno == ENXIO) errno = EINVAL;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return true;
}

long File::read(void* buffer, size_t n) {
  size_t got = 0;
  auto* out = static_cast<char*>(buffer);
  while (got < n) {
    ssize_t r = ::read(fd_, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    // Bytes already read are not thrown away for an error: the caller gets a short count, and -1
    // only if nothing was read. A short count therefore does not prove the end of the file.
    if (r < 0) return got > 0 ? static_cast<long>(got) : -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

bool File::write(const void* bytes, size_t n) {
  auto* in = static_cast<const char*>(bytes);
  while (n > 0) {
    ssize_t w = ::write(fd_, in, n);
    if (w < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as failure, or the loop could spin forever. Earlier parts
    // of the block may already be in the file.
    if (w <= 0) return false;
    in += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool File::seek(uint64_t offset) {
  return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool File::sync() { return fsync(fd_) == 0; }

bool File::set_modified(int64_t epoch_seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = static_cast<time_t>(epoch_seconds);
  times[1].tv_nsec = 0;
  return futimens(fd_, times) == 0;
}

bool File::status(FileStatus* out) const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return false;
  *out = status_of(st);
  return true;
}

bool File::close() {
  // Closing twice is harmless, which the destructor and the open methods rely on.
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  // Forgotten even when close() reports an error: on Linux the number is free by then, and a
  // second close could hit a file opened since.
  fd_ = -1;
  return r == 0 || errno == EINTR;
}

bool file_rename(const char* from, const char* to) { return ::rename(from, to) == 0; }

// A hard link is made only where the name is free, in one step; file
// systems without links get the check and rename, which a race could beat.
bool file_rename_new(const char* from, const char* to) {
  // Between the two calls the file has both names, so it is never without one. ENOENT means that
  // the old name is already gone, which is the state wanted.
  if (::link(from, to) == 0) return ::unlink(from) == 0 || errno == ENOENT;
  if (errno == EEXIST) return false;
  struct stat st;
  // lstat() rather than stat(), so that a symbolic link whose target is missing still counts as a
  // taken name.
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

bool file_delete(const char* path) { return ::unlink(path) == 0 || errno == ENOENT; }

}  // namespace otty
