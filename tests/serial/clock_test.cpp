/*
 * Runs the timers, the keyboard and the console text functions on a fake platform, so waits cost
 * no real time and can be measured exactly. Each test creates its FakePlatform before calling
 * anything, because the functions take no platform argument and work on the one in place.
 * Time-outs are given in tenths of a second, the time of day counts hundredths, and the fake clock
 * advances in milliseconds.
 */
#include "serial/clock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"

namespace otty {
namespace {

// A day has 8,640,000 hundredths. The deadline is 8,639,990 + 50 = 8,640,040, which wraps to 40.
// It counts as passed from the moment the time equals it, and stays so ten seconds later.
TEST(Clock, DeadlineAcrossMidnight) {
  FakePlatform fake;
  fake.clock = FakeClock(8'639'990);  // 23:59:59.90
  uint32_t deadline = timer_set(5);
  EXPECT_EQ(deadline, 40u);
  EXPECT_EQ(timer_expired(deadline), 0);
  fake.clock.advance(390);  // 00:00:00.29
  EXPECT_EQ(time_of_day(), 29u);
  EXPECT_EQ(timer_expired(deadline), 0);
  fake.clock.advance(110);  // 00:00:00.40
  EXPECT_EQ(timer_expired(deadline), 1);
  fake.clock.advance(10'000);
  EXPECT_EQ(timer_expired(deadline), 1);
}

// The time is now 50 and the deadline 8,639,950, so a plain comparison would call it still to
// come.
TEST(Clock, DeadlineJustBeforeMidnightIsPassedAfterIt) {
  FakePlatform fake;
  fake.clock = FakeClock(8'639'950);
  uint32_t deadline = timer_set(0);
  fake.clock.advance(1000);  // a little past midnight
  EXPECT_EQ(timer_expired(deadline), 1);
}

TEST(Clock, ZeroTimeOutHasPassedAtOnce) {
  FakePlatform fake;
  EXPECT_EQ(timer_expired(timer_set(0)), 1);
  EXPECT_EQ(timer_remaining_ms(timer_set(0)), 0);
  EXPECT_EQ(timer_remaining_ms(timer_set(3)), 300);
}

TEST(Clock, DelayWaitsItsTimeInShortSlices) {
  FakePlatform fake;
  int waits = 0;
  fake.line.on_wait = [&waits](FakeLine&) { ++waits; };
  delay(10);
  EXPECT_GE(fake.clock.now_ms(), 1000);
  EXPECT_LT(fake.clock.now_ms(), 1100);
  EXPECT_GE(waits, 10);  // no single wait longer than 100 ms
}

TEST(Keyboard, OperatorAbortSwallowsOtherKeysAndSeesEscape) {
  FakePlatform fake;
  EXPECT_EQ(operator_abort(), 0);
  fake.console.type("A");
  EXPECT_EQ(operator_abort(), 0);
  EXPECT_EQ(key_peek(), -1);
  fake.console.type("\x1B");
  EXPECT_EQ(operator_abort(), 1);
  // The low byte is the character and the high byte the scan code, so the test for Escape must
  // look at the low byte alone.
  fake.console.press(0x011B);  // Escape with its scan code
  EXPECT_EQ(operator_abort(), 1);
}

TEST(Keyboard, PeekLeavesTheKeyAndReadTakesIt) {
  FakePlatform fake;
  fake.console.press(0x4800);  // up arrow
  // A key without a character has a zero low byte, so the whole code is needed to tell such keys
  // apart.
  EXPECT_EQ(key_peek() & 0xFF, 0);
  EXPECT_EQ(key_peek(), 0x4800);
  EXPECT_EQ(key_read(), 0x4800);
  EXPECT_EQ(key_peek(), -1);
}

TEST(Keyboard, ReadWaitsForALateKeyAndEndsWhenInputHasEnded) {
  FakePlatform fake;
  fake.console.type("q", 700);
  EXPECT_EQ(key_read(), 'q');
  EXPECT_GE(fake.clock.now_ms(), 700);
  // Without this ending, a read with no key to come would wait for ever.
  fake.console.end_of_input = true;
  EXPECT_EQ(key_read(), -1);
}

TEST(ConsoleIo, PrintfFormatsLongTextsWhole) {
  FakePlatform fake;
  std::string name(2000, 'x');
  con_printf("Dialing %s at %d baud\n", name.c_str(), 2400);
  EXPECT_EQ(fake.console.screen, "Dialing " + name + " at 2400 baud\n");
  con_puts("Okay, Boss!\n");
  EXPECT_EQ(fake.console.take_screen(), "Dialing " + name + " at 2400 baud\nOkay, Boss!\n");
}

TEST(ConsoleIo, ReadLineGivesTheTypedLineWithoutItsLineFeed) {
  FakePlatform fake;
  fake.console.type("  *.TXT \n");
  std::string line;
  ASSERT_TRUE(con_read_line(&line));
  EXPECT_EQ(line, "  *.TXT ");
  EXPECT_FALSE(con_read_line(&line));
}

}  // namespace
}  // namespace otty
