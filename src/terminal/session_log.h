// The session log: what arrives from the line, as the screen path gives it
// before the code page, appended to a file. Errors come back as values; a
// log that cannot be written is closed, and the terminal goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace otty {

// otty-YYYYMMDD-HHMMSS.log, the local time now.
std::string default_log_name();

// Opens path for appending, creating it if need be (never through a
// symbolic link); an open log is closed first. False, with *error ("Cannot
// log to NAME: reason"), and no log open.
bool log_open(const std::string& path, std::string* error);

struct LogSummary {
  std::string name;
  uint64_t bytes = 0;  // written since it was opened
};
// Closes the log; what it was. An empty name when none was open.
LogSummary log_close();

bool log_is_open();
LogSummary log_status();

// Appends n bytes. False once a write fails: the log is then closed and
// *error says so ("Log closed: NAME: reason").
bool log_write(const uint8_t* bytes, size_t n, std::string* error);

}  // namespace otty
