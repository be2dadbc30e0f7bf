// The clock seam: the local time of day, and how time passes in a wait.
#pragma once

#include <cstdint>
#include <span>

#include "platform/waitable.h"

namespace otty {

class Clock {
 public:
  virtual ~Clock() = default;

  // Hundredths of a second since local midnight, 0 .. 8,639,999.
  virtual uint32_t time_of_day() = 0;
  // Milliseconds since local midnight, for timestamps.
  virtual uint32_t ms_of_day() { return time_of_day() * 10; }
  // Seconds since the Unix epoch, for names that carry the date.
  virtual int64_t epoch_seconds() { return 0; }

  // Blocks until one of watched (null entries are skipped) may be ready, or
  // milliseconds have passed, then tells each what happened. A fake clock
  // advances instead.
  virtual void wait(int milliseconds, std::span<Waitable* const> watched) = 0;
};

}  // namespace otty
