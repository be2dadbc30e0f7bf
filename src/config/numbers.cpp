/*
 * Reads a decimal number from the front of a text: white space, one optional sign, then digits up
 * to the first other character, whose position is handed back through end on success only.
 */
#include "config/numbers.h"

namespace otty {

namespace {
constexpr int64_t kSaturated = int64_t{1} << 40;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::optional<int64_t> read_number(const char* text, const char** end) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return std::nullopt;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // From 2^40 on, further digits are passed over without being added. No length of input
    // overflows, and the result still fails the callers' 16-bit and 32-bit range checks.
    if (value < kSaturated) value = value * 10 + (*p - '0');
  }
  if (end != nullptr) *end = p;
  return negative ? -value : value;
}

}  // namespace otty
