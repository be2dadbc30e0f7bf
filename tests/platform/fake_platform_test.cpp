/*
 * Checks the fakes themselves: input that waits for the fake clock, the clock's wrap at midnight
 * and a peer that answers what is written.
 */
#include "platform/fake_platform.h"

#include <gtest/gtest.h>

namespace otty {
namespace {

TEST(FakePlatform, DelayedBytesArriveOnlyWhenTheClockReachesThem) {
  FakePlatform fake;
  fake.line.inject("AB", 500);
  uint8_t buffer[4];
  EXPECT_EQ(fake.line.read(buffer, 4), 0u);
  wait_for_input(499);
  EXPECT_EQ(fake.line.read(buffer, 4), 0u);
  wait_for_input(1);
  ASSERT_EQ(fake.line.read(buffer, 4), 2u);
  EXPECT_EQ(buffer[0], 'A');
}

TEST(FakePlatform, ClockWrapsAtMidnight) {
  FakeClock clock(8'639'990);
  // A day is 8,640,000 hundredths: 200 ms add 20 to 8,639,990, and 8,640,010 wraps to 10.
  clock.advance(200);
  EXPECT_EQ(clock.time_of_day(), 10u);
}

TEST(FakePlatform, PeerAnswersWhatTheProgramSends) {
  FakePlatform fake;
  fake.line.on_send = [](FakeLine& line, std::string_view chunk) {
    if (chunk == "AT\r") line.inject("OK\r\n", 100);
  };
  fake.line.write(reinterpret_cast<const uint8_t*>("AT\r"), 3);
  EXPECT_EQ(fake.line.pending_input(), 4u);
  EXPECT_EQ(fake.line.sent(), "AT\r");
}

}  // namespace
}  // namespace otty
