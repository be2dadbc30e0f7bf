/*
 * Checks the way of received bytes to the screen: line-end mapping, hex view, timestamps and the
 * copy kept in the log. A table gives options, timed chunks and the exact bytes expected on the
 * console and in the file. The options are one object shared by the whole process, and the filters
 * keep state between chunks, so the table test sets the options first, calls screen_resume, and
 * undoes both after each row. Further tests cover a change of view in mid-line, a log that can no
 * longer be written, and the time format.
 */
#include "terminal/screen_path.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "support/temp_dir.h"
#include "terminal/options.h"
#include "terminal/screen_filters.h"
#include "terminal/session_log.h"

namespace otty {
namespace {

// The waits add up: in the rows with pauses a hex line is still open 499 ms after its last byte,
// and has been ended by 600 ms.
struct Chunk {
  int64_t after_ms;   // since the chunk before
  std::string bytes;  // none: the loop idles
};

struct Case {
  const char* what;
  bool hex, stamps, log;
  IncomingEnds ends;
  std::vector<Chunk> chunks;
  std::string screen;
  std::string logged;
};

// "Hello\r\n" fills 7 of the 16 columns; the 9 missing ones take three spaces each and one more
// separates the text, 28 in all. CR and LF show as dots.
const std::string kHello =
    "48 65 6C 6C 6F 0D 0A " + std::string(9 * 3 + 1, ' ') + "Hello..\n";

// The fake clock starts at noon.
const Case kCases[] = {
    {"all off: bytes as they came", false, false, false, IncomingEnds::kAsSent,
     {{0, "a\r\nb\x1b[1m\xB0\n"}}, "a\r\nb\x1b[1m\xB0\n", ""},
    {"CR as CR LF", false, false, false, IncomingEnds::kCrToCrLf,
     {{0, "a\rb\r\n"}}, "a\r\nb\r\n\n", ""},
    {"LF as CR LF", false, false, false, IncomingEnds::kLfToCrLf,
     {{0, "a\nb\n"}}, "a\r\nb\r\n", ""},
    {"hex: a full line, then a pause ends the next", true, false, false, IncomingEnds::kAsSent,
     {{0, "0123456789ABCDEF\x01"}, {100, ""}, {500, ""}},
     "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  0123456789ABCDEF\n01 " +
         std::string(15 * 3 + 1, ' ') + ".\n",
     ""},
    {"hex: bytes after a pause begin a line", true, false, false, IncomingEnds::kAsSent,
     {{0, "Hello\r\n"}, {600, "\xFF"}}, kHello + "FF ", ""},
    {"hex: no pause, one line", true, false, false, IncomingEnds::kAsSent,
     {{0, "Hel"}, {400, "lo\r\n"}, {499, ""}}, "48 65 6C 6C 6F 0D 0A ", ""},
    {"timestamps begin each line with the time it began", false, true, false,
     IncomingEnds::kAsSent, {{0, "ab\r\nc"}, {1234, "d\ne"}},
     "12:00:00.000 ab\r\n12:00:00.000 cd\n12:00:01.234 e", ""},
    {"timestamps on hex lines", true, true, false, IncomingEnds::kAsSent,
     {{0, "Hello\r\n"}, {600, ""}}, "12:00:00.000 " + kHello, ""},
    {"the log takes the screen's bytes before the code page", false, true, true,
     IncomingEnds::kCrToCrLf, {{0, "x\r\xB0"}},
     "12:00:00.000 x\r\n12:00:00.000 \xB0", "12:00:00.000 x\r\n12:00:00.000 \xB0"},
    {"log alone: every byte as it came", false, false, true, IncomingEnds::kAsSent,
     {{0, std::string("\0\x1b[6n\xFF", 6)}}, std::string("\0\x1b[6n\xFF", 6),
     std::string("\0\x1b[6n\xFF", 6)},
};

TEST(ScreenPath, EachFilterAndTheirChainOnByteTables) {
  for (const Case& c : kCases) {
    FakePlatform fake;
    TempDir dir;
    TerminalOptions& o = terminal_options();
    // This is a reference, so the assignment resets the shared options themselves, not a copy.
    o = TerminalOptions{};
    o.hex_view = c.hex;
    o.timestamps = c.stamps;
    o.incoming = c.ends;
    screen_resume();
    std::string error;
    if (c.log) {
      ASSERT_TRUE(log_open("session.log", &error)) << error;
    }
    for (const Chunk& chunk : c.chunks) {
      fake.clock.advance(chunk.after_ms);
      // An empty chunk stands for a pass without input; the idle call is what ends a hex line when
      // no further byte comes.
      if (chunk.bytes.empty()) screen_idle();
      screen_show(reinterpret_cast<const uint8_t*>(chunk.bytes.data()), chunk.bytes.size());
    }
    EXPECT_EQ(fake.console.received, c.screen) << c.what;
    if (c.log) {
      log_close();
      EXPECT_EQ(dir.read("session.log"), c.logged) << c.what;
    }
    o = TerminalOptions{};
    screen_resume();
  }
}

// The open hex line is padded and ended by screen_resume, so "B" starts a line of its own. The
// note appears in the file but not on the console.
TEST(ScreenPath, TurningHexOffEndsItsLineAndTransferNotesGoToTheLogOnly) {
  FakePlatform fake;
  TempDir dir;
  TerminalOptions& o = terminal_options();
  o = TerminalOptions{};
  o.hex_view = true;
  ASSERT_TRUE(log_open("session.log", nullptr));
  screen_show(reinterpret_cast<const uint8_t*>("A"), 1);
  o.hex_view = false;
  screen_resume();
  screen_log_note("file transfer");
  screen_show(reinterpret_cast<const uint8_t*>("B"), 1);
  const std::string shown = "41 " + std::string(15 * 3 + 1, ' ') + "A\n";
  EXPECT_EQ(fake.console.received, shown + "B");
  log_close();
  EXPECT_EQ(dir.read("session.log"), shown + "\n--- file transfer ---\nB");
  o = TerminalOptions{};
}

// A full disk (here a file-size limit) closes the log with one message; the
// screen loses nothing.
TEST(ScreenPath, ALogThatCannotBeWrittenClosesOnceAndTheScreenGoesOn) {
  FakePlatform fake;
  TempDir dir;
  terminal_options() = TerminalOptions{};
  // The file already holds 10 bytes, exactly the limit set below, so the very first write fails
  // and the summary reports 0 bytes.
  dir.write("s.log", "0123456789");
  ASSERT_TRUE(log_open("s.log", nullptr));
  rlimit was{};
  getrlimit(RLIMIT_FSIZE, &was);
  rlimit full = was;
  full.rlim_cur = 10;
  // By default this signal ends the process; while it is ignored, the write fails with "File too
  // large" instead.
  void (*before)(int) = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &full);
  screen_show(reinterpret_cast<const uint8_t*>("one\r\n"), 5);
  screen_show(reinterpret_cast<const uint8_t*>("two"), 3);
  // The limit holds for the whole process, so it is lifted before anything else has to write a
  // file.
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, before);
  EXPECT_FALSE(log_is_open());
  EXPECT_EQ(fake.console.received, "one\r\ntwo");
  EXPECT_EQ(fake.console.screen, "\nLog closed: s.log: File too large (0 bytes)\n");  // once
  EXPECT_EQ(dir.read("s.log"), "0123456789");
}

TEST(TimeStamp, CoversTheDay) {
  EXPECT_EQ(time_stamp(0), "00:00:00.000");
  EXPECT_EQ(time_stamp(86'399'999), "23:59:59.999");
  // 12 h, 34 min and 56 s make 45,296 seconds; the last three digits are the milliseconds, padded
  // with zeros.
  EXPECT_EQ(time_stamp(45'296'007), "12:34:56.007");
}

}  // namespace
}  // namespace otty
