// Waiting on the line inside the block layer: a byte before a deadline,
// blocking between polls rather than spinning.
#pragma once

#include <cstddef>
#include <cstdint>

namespace otty {

// The next byte from the line, or -1 once the deadline (timer_set) passed.
int line_byte_before(uint32_t deadline);

// Copies text into out (size bytes), cut to fit, always NUL-terminated.
void copy_text(char* out, size_t size, const char* text);

}  // namespace otty
