/*
 * Drives the terminal loop against a scripted line, keyboard and clock, and checks what reaches
 * the screen, the line and the log. Most tests queue input with its arrival times, then run passes
 * of the loop until a chosen fake time and compare the complete output. The tests of run_terminal
 * close the fixture's line first, because that call opens the line itself. Configuration,
 * environment variables and the log belong to the whole process, so the tests that change them set
 * them back or close them.
 */
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "config/config.h"
#include "config/directories.h"
#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "support/temp_dir.h"
#include "terminal/session_log.h"
#include "terminal/startup.h"

namespace otty {
namespace {

// Each test begins with default settings and a line open at 1200 baud, whose output from the
// opening has been discarded.
struct TerminalTest : testing::Test {
  FakePlatform fake;
  std::string here = current_directory();
  void SetUp() override {
    config = Config{};
    config.start_directory = here;
    remote_enabled = true;
    ASSERT_TRUE(com_open(0));
    com_set_baud(1200);
    fake.line.take_sent();
  }
  void TearDown() override {
    com_close();
    // Goes back to where the test began, since a changed directory would carry over to the next
    // test.
    change_dir(here.c_str());
  }
  // Runs the loop until the fake time reaches ms; false if it quit.
  bool steps_until(int64_t ms) {
    // The loop's own waits move the fake clock, so a pass that did not wait when idle would keep
    // this from ending.
    while (fake.clock.now_ms() < ms) {
      if (!terminal_step()) return false;
    }
    return true;
  }
};

TEST_F(TerminalTest, LineBytesGoToTheScreenUnchangedButEnqIsNeverShown) {
  // The ENQ makes the loop try an answer; the "x" a second later shows that ordinary display goes
  // on afterwards.
  fake.line.inject("hello\r\n\x82\x01\x1b[m\x05");
  fake.line.inject("x", 1000);
  ASSERT_TRUE(steps_until(2000));
  EXPECT_EQ(fake.console.received, "hello\r\n\x82\x01\x1b[mx");
}

TEST_F(TerminalTest, KeysGoToTheLineWithoutEcho) {
  fake.console.type("at\r");
  fake.console.press(0x4800);  // an arrow key sends one NUL
  fake.console.type("\x03");   // Ctrl-C is a key like any other
  ASSERT_TRUE(steps_until(1000));
  // The length is given because the NUL in the middle would otherwise end the string after "at\r".
  EXPECT_EQ(fake.line.sent(), std::string("at\r\0\x03", 5));
  EXPECT_EQ(fake.console.screen, "");
}

// A network line the far end closed is said once; keys typed into it bring
// a reminder at most every 5 s and go nowhere.
TEST_F(TerminalTest, AClosedConnectionIsSaidOnceAndKeysAreAnswered) {
  fake.line.closed_by = "bbs.example:23";
  // "a" brings the first reminder, "b" comes 100 ms later and gets none, and "c" comes 5.9 s after
  // "a" and gets the second.
  fake.console.type("a", 100);
  fake.console.type("b", 200);
  fake.console.type("c", 6000);
  ASSERT_TRUE(steps_until(7000));
  const std::string closed = "\nConnection closed by bbs.example:23\n";
  const std::string reminder = "\nThe line is closed: Escape N connects again, Escape Q quits\n";
  EXPECT_EQ(fake.console.screen, closed + reminder + reminder);
  EXPECT_EQ(fake.line.sent(), "");
}

TEST_F(TerminalTest, EscapeOpensCommandModeAndEscapeEscapeSendsOne) {
  // The first Escape opens command mode and the second is the command itself, which puts a single
  // Escape on the line.
  fake.console.type("\x1b\x1b");
  ASSERT_TRUE(steps_until(1000));
  EXPECT_EQ(fake.line.sent(), "\x1b");
  EXPECT_EQ(fake.console.screen, "\nYes, Boss? Escape\n");
}

TEST_F(TerminalTest, IdleLoopBlocksInsteadOfSpinning) {
  int steps = 0;
  while (fake.clock.now_ms() < 10'000) {
    ASSERT_TRUE(terminal_step());
    ++steps;
  }
  // 10,000 ms at 100 ms a pass make 100 passes, with one to spare for the boundary.
  EXPECT_LE(steps, 101);  // each idle pass waits for input, 100 ms at most
}

TEST_F(TerminalTest, ALostLineIsLookedForOnceASecondAndComesBackAtItsSpeed) {
  // Differs from the fixture's 1200, so the check after the return proves that the speed in use
  // was restored.
  com_set_baud(115200);
  fake.line.vanished = true;
  fake.line.fail_open = true;
  int opens_before = fake.line.opens;
  int steps = 0;
  while (fake.clock.now_ms() < 10'000) {
    ASSERT_TRUE(terminal_step());
    ++steps;
  }
  EXPECT_LE(steps, 101);  // still waits for input, never spins
  EXPECT_EQ(fake.console.take_screen(),
            "\nLine lost: /dev/ttyFAKE (No such device); waiting for it to come back\n");
  // One attempt a second gives about ten in 10 s; the range leaves room for where the first one
  // falls.
  EXPECT_GE(fake.line.opens - opens_before, 8);
  EXPECT_LE(fake.line.opens - opens_before, 10);

  fake.line.fail_open = false;
  // The device comes back with its settings lost, so the speed and DTR found below must have been
  // set again by the reopening.
  fake.line.speed = 0;
  fake.line.dtr = false;
  // Slightly more than a second, so that at least one more attempt falls into this time.
  ASSERT_TRUE(steps_until(11'100));
  EXPECT_EQ(fake.console.take_screen(), "Line back: /dev/ttyFAKE\n");
  EXPECT_EQ(fake.line.speed, 115200);
  EXPECT_TRUE(fake.line.dtr);
  fake.line.inject("again");
  ASSERT_TRUE(steps_until(12'000));
  EXPECT_EQ(fake.console.received, "again");
  EXPECT_EQ(fake.console.screen, "");
}

// Another program's terminal gets a lost pseudo-terminal's number: it is
// never opened again, so that its keys are not read here.
TEST_F(TerminalTest, ALostPseudoTerminalIsNotLookedForAndNConnectsALine) {
  fake.line.device_name = "/dev/pts/7";
  fake.line.vanished = true;
  const int opens_before = fake.line.opens;
  ASSERT_TRUE(steps_until(5'000));
  EXPECT_EQ(fake.console.take_screen(),
            "\nLine lost: /dev/pts/7 (No such device); a pseudo-terminal does not come back: "
            "Escape N connects a line\n");
  EXPECT_EQ(fake.line.opens, opens_before);
  // The empty reply after "n" is enough to connect; the open counter then shows exactly one
  // opening, the one asked for.
  fake.console.type("\x1bn\n");
  ASSERT_TRUE(steps_until(6'000));
  EXPECT_EQ(fake.line.opens, opens_before + 1);
  EXPECT_NE(fake.console.take_screen().find("Connected to"), std::string::npos);
  fake.line.inject("again");
  ASSERT_TRUE(steps_until(7'000));
  EXPECT_EQ(fake.console.received, "again");
}

TEST_F(TerminalTest, QuitWorksAtOnceWhileTheLineIsLost) {
  fake.line.vanished = true;
  fake.line.fail_open = true;
  ASSERT_TRUE(steps_until(3'000));
  fake.console.type("\x1bq");
  // Measured in fake time from the key press: leaving must not wait for the next attempt to open
  // the line.
  int64_t asked = fake.clock.now_ms();
  while (terminal_step()) ASSERT_LT(fake.clock.now_ms() - asked, 200);
}

TEST_F(TerminalTest, StartsWithTheBannerAndRunsUntilQuit) {
  com_close();
  config.baud = 5'000'000;  // beyond the table: the line runs at 1200, and says so
  fake.console.type("x\x1bQ");
  EXPECT_EQ(run_terminal(), 0);
  EXPECT_EQ(fake.line.speed, 1200);
  EXPECT_TRUE(fake.line.dtr);
  EXPECT_EQ(fake.line.sent(), "x");
  std::string screen = fake.console.screen;
  // The date and time vary with the build, so only their form is checked; everything else has to
  // match exactly, including the order of the messages.
  EXPECT_TRUE(std::regex_match(
      screen, std::regex("Port refused 5000000 baud; running at 1200\n"
                         "Orv TTY; Version 1\\.02, created on \\d\\d/\\d\\d/\\d\\d at "
                         "\\d\\d:\\d\\d:\\d\\d\n\nOn line at 1200 baud, Boss!\n\n"
                         "\nYes, Boss\\? Quit\n")))
      << screen;
}

TEST_F(TerminalTest, APortThatCannotOpenIsAClearErrorAndAFailure) {
  com_close();
  fake.line.fail_open = true;
  // The failed opening returns 1 without entering the loop, and the reason is all that the screen
  // shows.
  EXPECT_EQ(run_terminal(), 1);
  EXPECT_EQ(fake.console.screen, "fake line refuses to open\n");
}

TEST(BuildStamp, ComesFromTheCompilerOrTheSourceDateEpoch) {
  // The compiler pads a one-digit day with a space, hence the two spaces; the result has a zero
  // instead.
  EXPECT_EQ(build_stamp_of("Jan  5 2024", "13:04:05"), "01/05/24 at 13:04:05");
  EXPECT_EQ(build_stamp_of("Dec 31 1999", "23:59:59"), "12/31/99 at 23:59:59");
  EXPECT_EQ(build_stamp_of(int64_t{0}), "01/01/70 at 00:00:00");
  // A leap day in a year divisible by 400, which a calendar with only the 100-year rule would turn
  // into March 1.
  EXPECT_EQ(build_stamp_of(int64_t{951782400}), "02/29/00 at 00:00:00");
  EXPECT_EQ(build_stamp_of(int64_t{1700000000}), "11/14/23 at 22:13:20");
  EXPECT_TRUE(std::regex_match(banner_first_line(),
                               std::regex("Orv TTY; Version 1\\.02, created on "
                                          "\\d\\d/\\d\\d/\\d\\d at \\d\\d:\\d\\d:\\d\\d\n")));
}

// A ZMODEM sender's start (sz on the far end) begins a receive without a
// key, also when it comes in pieces; with auto-start off it is only shown.
TEST_F(TerminalTest, ZmodemStartSplitAcrossReadsBeginsAReceive) {
  // The literal is split after \x18 because a hex escape takes in all hex digits that follow, and
  // "B01" would become part of it.
  const std::string hex_rinit =
      "**\x18"
      "B0100000023be50\r\x8a\x11";
  // Plays the sender: it answers the receiver's invitation by finishing at once, and the
  // receiver's own finish with the closing "OO".
  fake.line.on_send = [&](FakeLine& line, std::string_view chunk) {
    if (chunk.find(hex_rinit) != std::string_view::npos) {
      line.inject(
          "**\x18"
          "B0800000000022d\r\x8a");  // ZFIN: an empty batch
    } else if (chunk.find("B08") != std::string_view::npos) {
      line.inject("OO");
    }
  };
  for (const char* setting : {"off", "on"}) {
    SCOPED_TRACE(setting);
    setenv("OTTY_ZMODEM_AUTO", setting, 1);
    fake.line.take_sent();
    fake.console.screen.clear();
    const int64_t at = fake.clock.now_ms();
    // The header is cut between its two asterisks, before its type and inside its digits, so it is
    // recognised only if the state is kept from one read to the next.
    fake.line.inject("rz\r*", 10);
    fake.line.inject("*\x18", 200);
    fake.line.inject("B00", 400);
    fake.line.inject("000000000000\r\x8a\x11", 600);
    ASSERT_TRUE(steps_until(at + 3000));
    // Both outcomes are compared with the setting: with "off" the same bytes must cause neither an
    // invitation on the line nor a receive.
    const bool on = std::string(setting) == "on";
    EXPECT_EQ(fake.line.sent().find(hex_rinit) != std::string::npos, on);
    EXPECT_EQ(fake.console.screen.find("No files received.") != std::string::npos, on);
  }
  unsetenv("OTTY_ZMODEM_AUTO");
}

// The far end is waiting to receive, and only the operator can choose a file, so nothing is sent
// and the screen names the key.
TEST_F(TerminalTest, ZmodemReceiverInvitationOnlySuggestsEscapeT) {
  fake.line.inject(
      "**\x18"
      "B0100000023be50\r\x8a\x11");
  fake.line.inject(
      "**\x18"
      "B0100000023be50\r\x8a\x11",
      1000);
  ASSERT_TRUE(steps_until(3000));
  EXPECT_EQ(fake.line.sent(), "");
  const std::string& screen = fake.console.screen;
  const size_t hint = screen.find("Escape T");
  EXPECT_NE(hint, std::string::npos);
  EXPECT_EQ(screen.find("Escape T", hint + 1), std::string::npos);  // once, not per repeat
}

// Whoever starts a transfer, the log says where it took place and keeps
// none of its bytes: here the far end starts each one.
TEST_F(TerminalTest, TransfersTheFarEndStartsAreNotedInTheLog) {
  struct Case {
    const char* started_by;
    std::string start;  // after "hello\r\n"
    // A start is known only once enough of it has come, so its first bytes can already be on the
    // screen and in the log: for ZMODEM these are the two asterisks, the 0x18 and "B00".
    std::string shown;  // of the start, before the note
    std::string note;
  };
  const Case cases[] = {
      {"a ZMODEM sender", "**\x18" "B00000000000000\r\x8a\x11", "**\x18" "B00",
       "ZMODEM file transfer"},
      {"a Kermit sender", "\x01+ S~* @-#N1V\r", "", "Kermit file transfer"},
      {"an OTTY asking to give", "\x05\x05R", "", "file transfer"},
      {"an OTTY asking for a file", "\x05\x05Tnone.txt\r", "", "file transfer"},
  };
  setenv("OTTY_ZMODEM_AUTO", "on", 1);
  setenv("OTTY_KERMIT_AUTO", "on", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started_by);
    TempDir dir;
    ASSERT_TRUE(log_open("s.log", nullptr));
    fake.line.inject("hello\r\n" + c.start);
    ASSERT_TRUE(steps_until(fake.clock.now_ms() + 100));
    // The far end says nothing after the start, so the transfer has to run through its own
    // timeouts; the fake clock's limit is moved 600 s ahead to leave time for them.
    fake.clock.set_limit_ms(fake.clock.now_ms() + 600'000);
    ASSERT_TRUE(steps_until(fake.clock.now_ms() + 1000));
    log_close();
    // The whole file is compared, so any byte of the transfer after the note would fail the test.
    EXPECT_EQ(dir.read("s.log"), "hello\r\n" + c.shown + "\n--- " + c.note + " ---\n");
  }
  unsetenv("OTTY_ZMODEM_AUTO");
  unsetenv("OTTY_KERMIT_AUTO");
}

}  // namespace
}  // namespace otty
