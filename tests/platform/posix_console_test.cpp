// The operator's terminal on a pseudo-terminal, and keys from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/console_posix.h"
#include "support/pty.h"

namespace otty {
namespace {

tcflag_t local_flags(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  return mode.c_lflag;
}

// Polls the key for up to a second: the keys written to the master arrive
// through the kernel, not at once.
int next_key(PosixConsole& console) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) {
    int key = console.key_take();
    if (key >= 0) return key;
    pollfd none{-1, 0, 0};
    poll(&none, 1, 1);
  }
  return -1;
}

struct PtyConsole : testing::Test {
  int master = -1;
  int slave = -1;
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("OTTY_CHARSET");
  }
  void TearDown() override {
    console_restore_terminal();
    close(master);
    close(slave);
    unsetenv("LC_ALL");
    unsetenv("OTTY_CHARSET");
  }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};

TEST_F(PtyConsole, KeysAreRawAndSequencesAreOneKey) {
  PosixConsole console(slave, slave);
  EXPECT_EQ(console.key_peek(), -1);
  EXPECT_EQ(local_flags(slave) & (ICANON | ECHO | ISIG), 0u);
  type("\x1b[Aq\x03\x1b");
  EXPECT_EQ(next_key(console), 0x4800);
  EXPECT_EQ(next_key(console), 'q');
  EXPECT_EQ(next_key(console), 3);   // Ctrl-C is a key
  EXPECT_EQ(next_key(console), 27);  // alone for 50 ms: the Escape key
  type("\xc3\xa9");
  EXPECT_EQ(next_key(console), 0x82);
  console_restore_terminal();
  EXPECT_NE(local_flags(slave) & ICANON, 0u);
}

TEST_F(PtyConsole, LineFeedsReachTheScreenAsCrLf) {
  PosixConsole console(slave, slave);
  console.key_peek();  // raw from here on
  console.write("Quit\n");
  EXPECT_EQ(read_some(master, 6), "Quit\r\n");
  const uint8_t received[] = {0x82, '\r', '\n', 0x1b, '[', 'm', 0x01};
  console.write_received(received, sizeof received);
  EXPECT_EQ(read_some(master, 11), "\xc3\xa9\r\r\n\x1b[m\xe2\x98\xba");
}

TEST_F(PtyConsole, RawCharsetWritesEveryByteUnchangedAndKeepsKeyConversion) {
  setenv("OTTY_CHARSET", "raw", 1);
  PosixConsole console(slave, slave);
  console.key_peek();
  const uint8_t received[] = {0x82, '\n', 0x01};
  console.write_received(received, sizeof received);
  EXPECT_EQ(read_some(master, 4), "\x82\r\n\x01");
  type("\xc3\xa9");
  EXPECT_EQ(next_key(console), 0x82);  // the screen setting leaves keys alone
}

TEST_F(PtyConsole, ReplyLinesAreTypedWithEchoThenRawReturns) {
  PosixConsole console(slave, slave);
  console.key_peek();
  type("ab");  // typed ahead of the prompt
  tcflag_t flags_while_typing = 0;
  std::thread typist([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((local_flags(slave) & ICANON) == 0 && std::chrono::steady_clock::now() < until) {
      pollfd none{-1, 0, 0};
      poll(&none, 1, 1);
    }
    flags_while_typing = local_flags(slave);
    type("cd\r");
  });
  std::string line;
  bool ok = console.read_line(&line);
  typist.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(line, "abcd");
  EXPECT_NE(flags_while_typing & ECHO, 0u);
  EXPECT_EQ(flags_while_typing & ISIG, 0u);
  EXPECT_EQ(local_flags(slave) & ICANON, 0u);
  EXPECT_NE(read_some(master, 4).find("abcd"), std::string::npos);
}

// A reply typed whole while the terminal was still raw keeps its CR unmapped;
// it must still end the line, not leave read_line waiting for another.
TEST_F(PtyConsole, AReplyTypedBeforeTheSwitchToCookedEndsAtItsCr) {
  PosixConsole console(slave, slave);
  console.key_peek();
  type("*.txt\rQ");
  pollfd p{slave, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);  // waiting in the kernel, not yet read
  std::string line;
  ASSERT_TRUE(console.read_line(&line));
  EXPECT_EQ(line, "*.txt");
  EXPECT_EQ(local_flags(slave) & ICANON, 0u);
  EXPECT_NE(read_some(master, 7).find("*.txt\r\n"), std::string::npos);
  EXPECT_EQ(next_key(console), 'Q');  // what came after the line is a key
}

// The same with Escape, which ends a reply unchanged: still shown as typed.
TEST_F(PtyConsole, AReplyEscapedBeforeTheSwitchToCookedIsShownAsTyped) {
  PosixConsole console(slave, slave);
  console.key_peek();
  type("96\x1b");
  pollfd p{slave, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  std::string line;
  ASSERT_TRUE(console.read_line(&line));
  EXPECT_EQ(line, "96\x1b");
  EXPECT_NE(read_some(master, 4).find("96^["), std::string::npos);
}

TEST(PipeConsole, BytesAreKeysAndTheEndNeverWaits) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  int screen = open("/dev/null", O_WRONLY);
  const char input[] = "\x1b[AL1\nL2";
  ASSERT_EQ(::write(keys[1], input, sizeof input - 1), static_cast<ssize_t>(sizeof input - 1));
  close(keys[1]);
  PosixConsole console(keys[0], screen);
  EXPECT_EQ(console.key_take(), 27);
  EXPECT_EQ(console.key_take(), '[');
  EXPECT_EQ(console.key_take(), 'A');
  std::string line;
  ASSERT_TRUE(console.read_line(&line));
  EXPECT_EQ(line, "L1");
  ASSERT_TRUE(console.read_line(&line));
  EXPECT_EQ(line, "L2");
  EXPECT_FALSE(console.read_line(&line));
  EXPECT_EQ(console.key_peek(), -1);
  EXPECT_TRUE(console.input_ended());
  EXPECT_EQ(console.poll_fd(), -1);  // nothing left to wake a wait
  close(keys[0]);
  close(screen);
}

// A screen nobody reads during a transfer: every write returns at once,
// messages are kept in order, status text is merged, and leaving the mode
// writes what was kept.
TEST_F(PtyConsole, DuringATransferWritesNeverWaitForTheScreen) {
  PosixConsole console(slave, slave);
  std::atomic<bool> written{false};
  bool writes_waited = false;
  std::string screen;
  std::thread reader([&] {
    for (int i = 0; i < 500 && !written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    writes_waited = !written;  // only reading let them go on
    while (screen.find("Summary") == std::string::npos) {
      std::string more = read_some(master, 1 << 20);
      if (more.empty()) break;
      screen += more;
    }
  });
  console.set_never_wait(true);
  size_t sent = 0;
  for (int block = 0; block < 20000; ++block) {
    std::string status = "Sent block #" + std::to_string(block) + "  \r";
    console.write(status);
    sent += status.size();
    if (block % 100 == 0) console.write("Message " + std::to_string(block) + "\n");
  }
  console.write("Summary\n");
  written = true;
  console.set_never_wait(false);
  reader.join();
  EXPECT_FALSE(writes_waited);
  size_t at = 0;
  for (int block = 0; block < 20000; block += 100) {
    at = screen.find("Message " + std::to_string(block) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << block;
  }
  EXPECT_LT(screen.size(), sent / 2);
  EXPECT_NE(screen.find("Sent block #19999  \rSummary\r\n"), std::string::npos);
}

// A run without a keyboard: nothing to poll, no key, no reply line, and
// the screen still written.
TEST_F(PtyConsole, NoKeyboardHasEndedInputAndStillWrites) {
  PosixConsole console(-1, slave);
  EXPECT_EQ(console.key_peek(), -1);
  EXPECT_TRUE(console.input_ended());
  EXPECT_EQ(console.poll_fd(), -1);
  std::string line;
  EXPECT_FALSE(console.read_line(&line));
  console.write("shown");
  char got[16] = {};
  EXPECT_EQ(::read(master, got, sizeof got), 5);
  EXPECT_STREQ(got, "shown");
}

}  // namespace
}  // namespace otty
