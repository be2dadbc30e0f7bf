// The system's local time of day, and waiting in poll() on the line and the
// keyboard, so that nothing in the program spins.
#pragma once

#include "platform/clock.h"

namespace otty {

class PosixClock : public Clock {
 public:
  uint32_t time_of_day() override;
  void wait(int milliseconds, Line* line, Console* console) override;
};

}  // namespace otty
