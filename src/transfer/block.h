// Waiting on the line inside the block layer: a byte before a deadline, or
// a pause until input may have come, never spinning.
#pragma once

#include <cstdint>

namespace otty {

// The next byte from the line, or -1 once the deadline (timer_set) passed.
int line_byte_before(uint32_t deadline);
// Blocks until line or keyboard input may be waiting, at most until the
// deadline and never longer than a tenth of a second (carrier is tested
// between waits).
void pause_for_input(uint32_t deadline);

constexpr int kEscapeKey = 27;
// Takes a waiting key; true when it was Escape. Other keys are dropped.
bool escape_pressed();

}  // namespace otty
