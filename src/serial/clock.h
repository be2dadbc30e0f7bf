// Time of day, deadlines that survive midnight, delays, keys and Escape.
#pragma once

#include <cstdint>

namespace otty {

constexpr uint32_t kHundredthsPerDay = 8'640'000;

uint32_t time_of_day();
uint32_t timer_set(int timeout_tenths);
int timer_expired(uint32_t deadline);
void delay(int timeout_tenths);

int key_peek();
// Waits for a key; -1 only when the keyboard input has ended.
int key_read();
int operator_abort();

}  // namespace otty
