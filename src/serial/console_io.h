// Console streams: formatted messages out, reply lines in.
#pragma once

#include <cstddef>
#include <string>

namespace otty {

// printf-style message on the console; "\n" reaches a terminal as CR LF.
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_puts(const char* text);
// A transfer's running status (block numbers, replies, line errors), text
// without a line feed: on the screen at most ten times a second. Between,
// the newest text is held and goes out with the next message, so that the
// screen never costs the line more than those few writes.
void con_progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While one lives (a transfer runs), no write to the console waits for the
// screen; at its end what the screen has not taken yet is written.
class ScreenNeverWaits {
 public:
  ScreenNeverWaits();
  ~ScreenNeverWaits();
  ScreenNeverWaits(const ScreenNeverWaits&) = delete;
  ScreenNeverWaits& operator=(const ScreenNeverWaits&) = delete;
};

// A typed reply line without its line feed (the whole line: callers cut it
// to their buffers). False when the operator's input has ended, and when he
// pressed Escape: a reply so left changes nothing.
bool con_read_line(std::string* line);

}  // namespace otty
