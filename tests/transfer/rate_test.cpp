/*
 * Checks the elapsed-time and rate arithmetic directly, then the printed report against a fake
 * clock.
 */
#include "transfer/rate.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "serial/clock.h"

namespace otty {
namespace {

TEST(Rate, ElapsedAcrossMidnightAndTinyTimes) {
  // A day has 8'640'000 hundredths: 10 before midnight plus 40 after make 50.
  EXPECT_EQ(hundredths_since(8'639'990, 40), 50u);
  EXPECT_EQ(hundredths_since(100, 100), 0u);
  EXPECT_EQ(characters_per_second(9600, 1000), 960u);
  // Zero elapsed time gives the rate for one hundredth, 128 * 100, not a division by zero.
  EXPECT_EQ(characters_per_second(128, 0), 12800u);
}

TEST(Rate, LineGivesBytesSecondsAndCharactersPerSecond) {
  FakePlatform fake;
  uint32_t started = time_of_day();
  fake.clock.advance(12'500);
  report_rate(100'000, started);
  EXPECT_EQ(fake.console.screen, "100000 bytes in 12.5 seconds, 8000 characters per second\n");
}

}  // namespace
}  // namespace otty
