// The line after each file moved, so the operator sees how the line did.
#pragma once

#include <cstdint>

namespace otty {

// "%llu bytes in %.1f seconds, %llu characters per second\n", timed from a
// time of day taken when the file began (midnight in between is allowed).
void report_rate(uint64_t bytes, uint32_t started_at);

// The same figures, for tests: hundredths elapsed and characters a second.
uint32_t hundredths_since(uint32_t started_at, uint32_t now);
uint64_t characters_per_second(uint64_t bytes, uint32_t hundredths);

}  // namespace otty
