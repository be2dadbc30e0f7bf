#include "transfer/rate.h"

#include "serial/clock.h"
#include "serial/console_io.h"

namespace otty {

uint32_t hundredths_since(uint32_t started_at, uint32_t now) {
  return (now + kHundredthsPerDay - started_at) % kHundredthsPerDay;
}

uint64_t characters_per_second(uint64_t bytes, uint32_t hundredths) {
  // Under a hundredth counts as one, so a tiny file gives no division by zero.
  return bytes * 100 / (hundredths == 0 ? 1 : hundredths);
}

void report_rate(uint64_t bytes, uint32_t started_at) {
  uint32_t elapsed = hundredths_since(started_at, time_of_day());
  con_printf("%llu bytes in %.1f seconds, %llu characters per second\n",
             static_cast<unsigned long long>(bytes), elapsed / 100.0,
             static_cast<unsigned long long>(characters_per_second(bytes, elapsed)));
}

}  // namespace otty
