/*
 * Reads decimal numbers digit by digit, so that overlong runs have a defined result: read_number
 * saturates, read_int16 refuses what does not fit, and read_wrapped_int16 wraps.
 */
#include "base/numbers.h"

#include "base/ascii.h"

namespace otty {

namespace {

constexpr int64_t kSaturated = int64_t{1} << 40;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> read_number(const char* text, const char** end) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!is_digit(*p)) return std::nullopt;
  int64_t value = 0;
  for (; is_digit(*p); ++p) {
    // From 2^40 on, further digits are passed over but not added: value stays below 10 * 2^40, and
    // *end still lands after the whole run.
    if (value < kSaturated) value = value * 10 + (*p - '0');
  }
  if (end != nullptr) *end = p;
  return negative ? -value : value;
}

std::optional<int16_t> read_int16(const char* text, const char** end) {
  const char* after = nullptr;
  std::optional<int64_t> n = read_number(text, &after);
  if (!n || !fits_int16(*n)) return std::nullopt;
  if (end != nullptr) *end = after;
  return static_cast<int16_t>(*n);
}

int16_t read_wrapped_int16(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint16_t value = 0;
  for (; is_digit(*p); ++p)
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
  // Negating in 16 unsigned bits keeps the wrap: 65537 is held as 1, so -65537 becomes 0xFFFF,
  // which is -1.
  return static_cast<int16_t>(negative ? static_cast<uint16_t>(0u - value) : value);
}

}  // namespace otty
