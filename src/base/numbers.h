// Decimal numbers as the shared text files and the operator write them.
#pragma once

#include <cstdint>
#include <optional>

namespace otty {

// A decimal integer after optional white space, with one optional sign;
// reading stops at the first character that cannot continue it ("12abc"
// gives 12). None when the text does not begin that way. Very long digit
// runs saturate far outside the 16-bit range instead of overflowing. *end,
// when given, is set to the first character after the number.
std::optional<int64_t> read_number(const char* text, const char** end = nullptr);

// read_number within 16 bits; none when out of range.
std::optional<int16_t> read_int16(const char* text, const char** end = nullptr);

// As a 16-bit machine reads a number: blanks and tabs, a sign, digits, the
// value kept in 16 bits however long the run (it wraps); no digits read as 0.
int16_t read_wrapped_int16(const char* text);

inline bool fits_int16(int64_t value) { return value >= -32768 && value <= 32767; }

// The low 16 bits, as a 16-bit machine holds a number that has overflowed.
inline int16_t wrap_int16(int64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF));
}

}  // namespace otty
