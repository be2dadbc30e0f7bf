// The clock seam: the local time of day, and the one place that waits.
#pragma once

#include <cstdint>

namespace otty {

class Line;
class Console;

class Clock {
 public:
  virtual ~Clock() = default;

  // Hundredths of a second since local midnight, 0 .. 8,639,999.
  virtual uint32_t time_of_day() = 0;

  // Blocks until the line or the console may have input, or milliseconds
  // have passed. Either may be null. A fake clock advances instead.
  virtual void wait(int milliseconds, Line* line, Console* console) = 0;
};

}  // namespace otty
