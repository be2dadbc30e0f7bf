// Waiting on the line inside the block layer: a byte before a deadline,
// blocking between polls rather than spinning.
#pragma once

#include <cstdint>

namespace otty {

// The next byte from the line, or -1 once the deadline (timer_set) passed.
int line_byte_before(uint32_t deadline);

}  // namespace otty
