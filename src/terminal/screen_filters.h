// The small filters of the screen path, each a pure step from bytes to
// bytes (time comes in as a number), so that each is tested alone:
// line ends, hex view and timestamps. The log and the code page follow
// them (screen_path.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/options.h"

namespace otty {

// CR or LF as CR LF, as ends asks; appends to *out.
void map_line_ends(IncomingEnds ends, const uint8_t* in, size_t n, std::string* out);

// Each byte as two hex digits, 16 to a line with their printable
// characters beside them; a pause of kPauseMs ends a line early. Times are
// milliseconds of the day.
class HexView {
 public:
  static constexpr int64_t kPauseMs = 500;
  static constexpr int kPerLine = 16;

  void feed(const uint8_t* in, size_t n, int64_t now_ms, std::string* out);
  // Ends a line that has paused for kPauseMs; false when nothing was due.
  bool tick(int64_t now_ms, std::string* out);
  // Ends the line now (the view is turned off).
  void finish(std::string* out);

 private:
  char text_[kPerLine] = {};
  int count_ = 0;
  int64_t last_ms_ = 0;
};

// Each line begins with the local time "HH:MM:SS.mmm ".
class Timestamps {
 public:
  void feed(const char* in, size_t n, uint32_t ms_of_day, std::string* out);
  // The next byte begins a line (after a message of our own).
  void restart() { at_line_start_ = true; }

 private:
  bool at_line_start_ = true;
};

// "HH:MM:SS.mmm" of milliseconds since midnight.
std::string time_stamp(uint32_t ms_of_day);

}  // namespace otty
