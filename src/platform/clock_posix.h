// The system's local time of day, and waiting in poll() on what the line and
// the keyboard offer, so that nothing in the program spins.
#pragma once

#include "platform/clock.h"

namespace otty {

class PosixClock : public Clock {
 public:
  uint32_t time_of_day() override;
  void wait(int milliseconds, std::span<Waitable* const> watched) override;
};

}  // namespace otty
