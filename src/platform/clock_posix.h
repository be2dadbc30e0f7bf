// The system's local time of day, a monotonic millisecond count, and waiting
// in poll() on what the line and the keyboard offer, so that nothing in the
// program spins.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace otty {

// Milliseconds on CLOCK_MONOTONIC: for measuring intervals only.
int64_t monotonic_ms();

class PosixClock : public Clock {
 public:
  uint32_t time_of_day() override;
  void wait(int milliseconds, std::span<Waitable* const> watched) override;
};

}  // namespace otty
