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
  uint32_t ms_of_day() override;
  int64_t epoch_seconds() override;
  void wait(int milliseconds, std::span<Waitable* const> watched) override;

 private:
  // The local second last converted, so that a flood of timestamps (and a
  // transfer's clock checks) costs one localtime_r a second.
  uint32_t second_of_day(int64_t epoch_second);
  int64_t cached_second_ = -1;
  uint32_t cached_second_of_day_ = 0;
};

}  // namespace otty
