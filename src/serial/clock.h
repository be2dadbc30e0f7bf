// Time of day, deadlines that survive midnight, and delays.
//
// Deadlines are times of day in hundredths of a second; time-outs are given
// in tenths. Every wait blocks in wait_for_input() for at most 100 ms at a
// time, so nothing spins and carrier is tested often enough.
#pragma once

#include <cstdint>

namespace otty {

constexpr uint32_t kHundredthsPerDay = 8'640'000;
// The longest single wait of a waiting loop.
constexpr int kWaitSliceMs = 100;

uint32_t time_of_day();
uint32_t timer_set(int timeout_tenths);
int timer_expired(uint32_t deadline);
// Milliseconds until the deadline; 0 once it has passed.
int timer_remaining_ms(uint32_t deadline);
// One step of a waiting loop: until input may be waiting, the deadline, or
// 100 ms, whichever comes first.
void wait_until(uint32_t deadline);
void delay(int timeout_tenths);

}  // namespace otty
