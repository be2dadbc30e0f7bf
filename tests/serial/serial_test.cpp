/*
 * Checks the com_ functions, which work on one open line at a time, against fakes for the port,
 * the console and the clock. Bytes go from the fake line into a ring inside the serial code, and
 * com_getc, com_gets and com_read_waiting take them out from there. Both fixtures open the line
 * before each test and close it afterwards, while their fakes still exist. Time-outs are in tenths
 * of a second, and since the clock is fake, tests can assert how long a call waited.
 */
#include "serial/serial.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "serial/clock.h"

namespace otty {
namespace {

// A line whose output queue can be full, and drains only when told.
class BusyLine : public FakeLine {
 public:
  using FakeLine::FakeLine;
  // Returning 0 means that no byte was taken, and the caller has to try again. With full_until_ms
  // at its default of -1 the queue is never full.
  size_t write(const uint8_t* bytes, size_t n) override {
    if (full_until_ms >= 0 && clock()->now_ms() < full_until_ms) return 0;
    return FakeLine::write(bytes, n);
  }
  size_t output_pending() override { return pending; }
  int64_t full_until_ms = -1;
  size_t pending = 0;
};

struct SerialTest : testing::Test {
  FakePlatform fake;
  void SetUp() override {
    ASSERT_TRUE(com_open(0));
    com_set_baud(1200);
  }
  void TearDown() override { com_close(); }
  int64_t now() const { return fake.clock.now_ms(); }
};

// The bounds are inclusive: 50 and 4000000 are set, 49 and 4000001 are not. A refused speed
// returns false, leaves the line at 1200 and prints one message; an accepted one prints nothing.
TEST_F(SerialTest, SpeedsFrom50To4000000GoToThePortAndOthersRunAt1200) {
  const struct {
    int requested;
    int runs_at;
  } cases[] = {{50, 50},         {2400, 2400},       {19200, 19200},  {115200, 115200},
               {250000, 250000}, {4000000, 4000000}, {4000001, 1200}, {49, 1200},
               {0, 1200},        {-300, 1200}};
  for (const auto& c : cases) {
    fake.console.take_screen();
    EXPECT_EQ(com_set_baud(c.requested), c.runs_at == c.requested) << c.requested;
    EXPECT_EQ(fake.line.speed, c.runs_at) << c.requested;
    EXPECT_EQ(com_current_baud(), c.runs_at) << c.requested;
    std::string said = c.runs_at == c.requested ? ""
                                                : "Port refused " + std::to_string(c.requested) +
                                                      " baud; running at 1200\n";
    EXPECT_EQ(fake.console.take_screen(), said) << c.requested;
  }
}

TEST_F(SerialTest, ThePortHasTheLastWordOnItsSpeed) {
  fake.line.highest_speed = 115200;  // reports what it clamped to, as a UART does
  EXPECT_TRUE(com_set_baud(115200));
  EXPECT_FALSE(com_set_baud(921600));
  EXPECT_EQ(com_current_baud(), 1200);
  EXPECT_EQ(fake.console.take_screen(), "Port refused 921600 baud; running at 1200\n");
  // 113000 is 2200 below 115200, about 1.9 %, so the request counts as met. Above, 115200 for a
  // requested 921600 is far outside that and falls back to 1200.
  fake.line.highest_speed = 113000;  // within 2 %: it runs, and says at what
  EXPECT_TRUE(com_set_baud(115200));
  EXPECT_EQ(com_current_baud(), 113000);
}

// Without carrier there is nothing to wait for, so the 5 s time-out is skipped, but bytes that
// already arrived must not be lost.
TEST_F(SerialTest, GetcWithoutCarrierReturnsAtOnceButStillDeliversWaitingBytes) {
  fake.line.set_carrier(false);
  EXPECT_EQ(com_getc(50), -1);
  EXPECT_EQ(now(), 0);
  fake.line.inject("ab");
  EXPECT_EQ(com_getc(50), 'a');
  EXPECT_EQ(com_getc(50), 'b');
  EXPECT_EQ(com_getc(50), -1);
  EXPECT_EQ(now(), 0);
}

TEST_F(SerialTest, GetcWaitsForItsTimeOutAndNoLonger) {
  EXPECT_EQ(com_getc(50), -1);
  EXPECT_GE(now(), 5000);
  EXPECT_LT(now(), 5100);

  int64_t start = now();
  // 0xE9 must come back as 233: as a signed char it would be negative and look like the -1 of a
  // time-out.
  fake.line.inject_byte(0xE9, 3000);
  EXPECT_EQ(com_getc(50), 0xE9);  // all 8 bits
  EXPECT_LE(now() - start, 3100);
}

TEST_F(SerialTest, GetcStopsWaitingWhenCarrierDrops) {
  fake.line.on_wait = [](FakeLine& line) {
    if (line.clock()->now_ms() >= 1000) line.set_carrier(false);
  };
  EXPECT_EQ(com_getc(100), -1);
  EXPECT_LT(now(), 1200);
}

// The CR ends the line, so the LF is still waiting. The next call turns it into a CR and returns
// it as a line of its own without letting time pass; callers have to expect such empty lines.
TEST_F(SerialTest, GetsKeepsTheCrAndLeavesTheLfAsAnEmptyLine) {
  fake.line.inject("OK\r\n");
  char buffer[101];
  ASSERT_NE(com_gets(buffer, 100, 10), nullptr);
  EXPECT_STREQ(buffer, "OK\r");
  int64_t before = now();
  ASSERT_NE(com_gets(buffer, 100, 10), nullptr);
  EXPECT_STREQ(buffer, "\r");
  EXPECT_EQ(now(), before);
}

TEST_F(SerialTest, GetsStripsTheTopBitAndTurnsLfIntoCr) {
  // 0xC1 and 0xCB without their top bit are 0x41 and 0x4B, the letters A and K.
  fake.line.inject("\xC1\xCB\n");
  char buffer[101];
  ASSERT_NE(com_gets(buffer, 100, 10), nullptr);
  EXPECT_STREQ(buffer, "AK\r");
}

TEST_F(SerialTest, GetsStopsAtTheCountAndLeavesTheRest) {
  fake.line.inject("ABCDEF\r");
  // The count leaves out the closing NUL: three characters need a buffer of four.
  char buffer[4];
  ASSERT_NE(com_gets(buffer, 3, 10), nullptr);
  EXPECT_STREQ(buffer, "ABC");
  char rest[101];
  ASSERT_NE(com_gets(rest, 100, 10), nullptr);
  EXPECT_STREQ(rest, "DEF\r");
}

// The limit runs from the call and does not start again with each byte. Nothing received gives
// nullptr, but a partial line is returned without a CR, so callers can tell it from a complete
// one.
TEST_F(SerialTest, GetsDeadlineCoversTheWholeLine) {
  char buffer[101];
  EXPECT_EQ(com_gets(buffer, 100, 10), nullptr);
  EXPECT_GE(now(), 1000);
  EXPECT_LT(now(), 1200);

  fake.line.inject("AB", 500);
  fake.line.inject("C\r", 1000);  // after the deadline
  ASSERT_NE(com_gets(buffer, 100, 10), nullptr);
  EXPECT_STREQ(buffer, "AB");
}

// Unlike com_getc, com_gets keeps waiting without carrier, since replies such as BUSY come when
// there is none.
TEST_F(SerialTest, GetsWaitsEvenWithoutCarrierUntilItsDeadline) {
  fake.line.set_carrier(false);
  fake.line.inject("BUSY\r", 400);
  char buffer[101];
  ASSERT_NE(com_gets(buffer, 100, 10), nullptr);
  EXPECT_STREQ(buffer, "BUSY\r");
}

TEST_F(SerialTest, AFullRingNeverLooksEmpty) {
  std::string burst;
  // Multiplying by 7 runs through all 256 byte values, zero and 0xFF included, so a lost or
  // reordered byte shows in the comparison.
  for (int i = 0; i < 10000; ++i) burst.push_back(static_cast<char>(i * 7));
  fake.line.inject(burst);
  std::string got;
  for (int c; (c = com_getc(0)) >= 0;) got.push_back(static_cast<char>(c));
  EXPECT_EQ(got, burst);
}

// The burst is larger than the buffer and needs several reads. The stop byte is at index 5000, so
// 5001 bytes are taken, and it is the last byte of its piece; what follows must stay for the next
// reader.
TEST_F(SerialTest, ReadWaitingTakesABurstAndStopsAfterTheStopByte) {
  std::string burst(9000, 'x');
  burst[5000] = '\x05';
  fake.line.inject(burst + "tail");
  unsigned char buffer[4096];
  std::string got;
  for (size_t n; (n = com_read_waiting(buffer, sizeof buffer, 0x05)) > 0;) {
    got.append(reinterpret_cast<char*>(buffer), n);
    if (buffer[n - 1] == 0x05) break;
  }
  EXPECT_EQ(got, burst.substr(0, 5001));
  EXPECT_EQ(com_getc(0), 'x');  // the rest is still there for its reader
  // com_getc above already took this byte, so it is put back in front before the comparison.
  got = "x";
  for (size_t n; (n = com_read_waiting(buffer, sizeof buffer)) > 0;) {
    got.append(reinterpret_cast<char*>(buffer), n);
  }
  EXPECT_EQ(got, burst.substr(5001) + "tail");
  EXPECT_EQ(now(), 0);
}

// The Y is still unread when the line closes; the next connection must not see it.
TEST_F(SerialTest, ReopeningOnCom2StartsWithAnEmptyRing) {
  fake.line.inject("XY");
  EXPECT_EQ(com_getc(0), 'X');
  com_close();
  ASSERT_TRUE(com_open(1));
  EXPECT_EQ(fake.line.port_index, 1);
  EXPECT_EQ(com_getc(0), -1);
}

TEST_F(SerialTest, OpenRaisesDtrAndCloseLeavesItUp) {
  EXPECT_TRUE(fake.line.dtr);
  com_set_dtr(false);
  EXPECT_FALSE(fake.line.dtr);
  com_set_dtr(true);
  com_close();
  EXPECT_TRUE(fake.line.dtr);
  EXPECT_FALSE(fake.line.is_open());
  com_close();  // safe when closed
}

TEST_F(SerialTest, OpenFailureIsReported) {
  com_close();
  fake.line.fail_open = true;
  std::string error;
  EXPECT_FALSE(com_open(0, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(com_carrier(), 0);
}

TEST_F(SerialTest, PutsSendsEveryByte) {
  com_puts("ATDT123\r");
  com_putc(0);
  com_putc(0xFF);
  EXPECT_EQ(fake.line.sent(), std::string("ATDT123\r\0\xFF", 10));
}

// Sets up the platform by hand, because FakePlatform brings its own plain FakeLine where these
// tests need a BusyLine. All three fakes share one clock.
struct BusyLineTest : testing::Test {
  FakeClock clock;
  BusyLine line{&clock};
  FakeConsole console{&clock};
  void SetUp() override {
    set_platform(Platform{&line, &console, &clock});
    ASSERT_TRUE(com_open(0));
  }
  void TearDown() override { com_close(); }
};

// The queue stays full far longer than the wait, so com_putc gives up after 200 ms and the byte is
// lost without an error to the caller.
TEST_F(BusyLineTest, PutcWaitsUpToATenthsPairForRoomThenDropsTheByte) {
  line.full_until_ms = 1'000'000;
  com_putc('x');
  EXPECT_GE(clock.now_ms(), 200);
  EXPECT_LT(clock.now_ms(), 300);
  EXPECT_EQ(line.sent(), "");
}

TEST_F(BusyLineTest, PutcSendsOnceRoomComesWithinTheWait) {
  // Room comes at 150 ms, inside the 200 ms wait: the a goes out late and the b follows without a
  // wait of its own.
  line.full_until_ms = 150;
  com_puts("ab");
  EXPECT_EQ(line.sent(), "ab");
  EXPECT_LT(clock.now_ms(), 200);
}

// pending never changes here, so the drain runs into its limit and then has the line discard the
// rest, once.
TEST_F(BusyLineTest, DrainGivesUpAfterFifteenSecondsAndDiscards) {
  line.pending = 10;
  com_drain_output();
  EXPECT_GE(clock.now_ms(), 15000);
  EXPECT_LT(clock.now_ms(), 15200);
  EXPECT_EQ(line.output_discards, 1);
}

TEST_F(BusyLineTest, DrainReturnsOnceTheOutputHasLeft) {
  line.pending = 10;
  // Empties the queue from inside a wait, as a real port would while the caller is blocked; the
  // drain has to ask again after each wait to notice.
  line.on_wait = [this](FakeLine&) {
    if (clock.now_ms() >= 2000) line.pending = 0;
  };
  com_drain_output();
  EXPECT_LT(clock.now_ms(), 2200);
  // A drained queue is not flushed: on a pseudo-terminal that would throw
  // away bytes the far end has not read yet.
  EXPECT_EQ(line.output_discards, 0);
}

}  // namespace
}  // namespace otty
