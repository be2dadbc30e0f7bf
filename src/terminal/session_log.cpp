/*
 * Keeps the one session log: an open file together with its name and the bytes written so far.
 * Opening a log and failing to write both go through log_close, so the file and its summary are
 * reset together.
 */
#include "terminal/session_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/platform.h"

namespace otty {

namespace {

struct SessionLog {
  File file;
  LogSummary summary;
};

SessionLog& session_log() {
  static SessionLog log;
  return log;
}

}  // namespace

std::string default_log_name() {
  const LocalTime t = local_time_of(platform().clock->epoch_seconds());
  char name[40];
  std::snprintf(name, sizeof name, "otty-%04d%02d%02d-%02d%02d%02d.log", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return name;
}

bool log_open(const std::string& path, std::string* error) {
  log_close();
  SessionLog& log = session_log();
  bool opened = log.file.open_append(path.c_str());
  // A new file is tried only when the path does not exist. Other failures keep their errno for the
  // message below.
  if (!opened && errno == ENOENT) opened = log.file.create_new(path.c_str());
  if (!opened) {
    if (error != nullptr) *error = "Cannot log to " + path + ": " + std::strerror(errno);
    return false;
  }
  log.summary = LogSummary{path, 0};
  return true;
}

LogSummary log_close() {
  SessionLog& log = session_log();
  // Copied before the reset, since the caller wants the name and count of the log just closed.
  LogSummary was = log.summary;
  if (log.file.is_open()) log.file.close();
  log.summary = LogSummary{};
  return was;
}

bool log_is_open() { return session_log().file.is_open(); }

LogSummary log_status() { return session_log().summary; }

bool log_write(const uint8_t* bytes, size_t n, std::string* error) {
  SessionLog& log = session_log();
  // No open log counts as success, so callers need not ask first.
  if (!log.file.is_open() || n == 0) return true;
  if (log.file.write(bytes, n)) {
    log.summary.bytes += n;
    return true;
  }
  // The reason is taken before log_close, whose own calls may change errno. An errno of 0 is
  // reported as EIO.
  const std::string why = std::strerror(errno != 0 ? errno : EIO);
  const LogSummary was = log_close();
  if (error != nullptr) {
    *error = "Log closed: " + was.name + ": " + why + " (" + std::to_string(was.bytes) + " bytes)";
  }
  return false;
}

}  // namespace otty
