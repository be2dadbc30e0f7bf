#include "serial/clock.h"

#include "platform/platform.h"

namespace otty {

namespace {

constexpr int32_t kDay = static_cast<int32_t>(kHundredthsPerDay);

// Deadline minus now in hundredths. A deadline more than 12 hours behind lies
// beyond midnight, so it is a day ahead; one more than 12 hours ahead was
// set before midnight and has passed since, which a wait that wakes just
// after midnight must see rather than wait for a day.
int32_t hundredths_left(uint32_t deadline) {
  int32_t d = static_cast<int32_t>(deadline) - static_cast<int32_t>(time_of_day());
  if (d < -kDay / 2) d += kDay;
  if (d > kDay / 2) d -= kDay;
  return d;
}

}  // namespace

uint32_t time_of_day() { return platform().clock->time_of_day(); }

uint32_t timer_set(int timeout_tenths) {
  uint32_t tenths = timeout_tenths > 0 ? static_cast<uint32_t>(timeout_tenths) : 0;
  return (time_of_day() + 10 * tenths) % kHundredthsPerDay;
}

int timer_expired(uint32_t deadline) { return hundredths_left(deadline) <= 0 ? 1 : 0; }

int timer_remaining_ms(uint32_t deadline) {
  int32_t d = hundredths_left(deadline);
  return d > 0 ? d * 10 : 0;
}

void wait_until(uint32_t deadline) {
  int ms = timer_remaining_ms(deadline);
  if (ms > kWaitSliceMs) ms = kWaitSliceMs;
  wait_for_input(ms > 0 ? ms : 1);
}

void delay(int timeout_tenths) {
  uint32_t deadline = timer_set(timeout_tenths);
  while (!timer_expired(deadline)) wait_until(deadline);
}

}  // namespace otty
