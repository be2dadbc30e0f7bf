// The tty line on a pseudo-terminal: what a virtual null-modem cable gives.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/line_posix.h"

namespace otty {
namespace {

// Reads what arrives within a second (polls; never sleeps).
std::string read_some(int fd, size_t want) {
  std::string got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

size_t read_line_within_a_second(PosixLine& line, uint8_t* buffer, size_t n) {
  pollfd p{line.poll_fd(), POLLIN, 0};
  if (poll(&p, 1, 1000) <= 0) return 0;
  return line.read(buffer, n);
}

struct PtyLine : testing::Test {
  int master = -1;
  int slave = -1;
  std::string path;
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
    setenv("OTTY_COM1", path.c_str(), 1);
    unsetenv("OTTY_CARRIER");
  }
  void TearDown() override {
    if (master >= 0) close(master);
    close(slave);
    unsetenv("OTTY_COM1");
    unsetenv("OTTY_CARRIER");
  }
};

TEST_F(PtyLine, CarriesBytesBothWaysRawAndLeavesHupclClear) {
  PosixLine line;
  std::string error;
  ASSERT_TRUE(line.open(0, &error)) << error;
  line.set_speed(2400);
  EXPECT_TRUE(line.carrier());  // auto: a pty has no modem lines
  EXPECT_FALSE(line.carrier_follows_signal());

  const uint8_t out[] = {'A', '\n', 0x00, 0xFF, 0x13};
  EXPECT_EQ(line.write(out, sizeof out), sizeof out);
  EXPECT_EQ(read_some(master, 5), std::string("A\n\0\xFF\x13", 5));

  ASSERT_EQ(::write(master, "x\r\x11y", 4), 4);
  uint8_t in[16];
  size_t got = read_line_within_a_second(line, in, sizeof in);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in), got), "x\r\x11y");
  EXPECT_EQ(line.read(in, sizeof in), 0u);  // nothing more: no wait

  termios mode{};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_EQ(mode.c_cflag & HUPCL, 0u);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B2400));
}

TEST_F(PtyLine, FarEndGoneMeansNoCarrierAndNothingToPoll) {
  PosixLine line;
  ASSERT_TRUE(line.open(0, nullptr));
  ASSERT_EQ(::write(master, "z", 1), 1);
  close(master);
  master = -1;
  uint8_t in[4];
  EXPECT_FALSE(line.carrier());
  EXPECT_EQ(line.poll_fd(), -1);
  line.read(in, sizeof in);  // whatever was left, then the end
  EXPECT_EQ(line.read(in, sizeof in), 0u);
  const uint8_t out[] = {'q'};
  EXPECT_EQ(line.write(out, 1), 1u);  // dropped, never waited for
}

TEST_F(PtyLine, CarrierModeDcdReadsNoCarrierWhereThereIsNoDcd) {
  setenv("OTTY_CARRIER", "dcd", 1);
  PosixLine line;
  ASSERT_TRUE(line.open(0, nullptr));
  EXPECT_FALSE(line.carrier());
  EXPECT_TRUE(line.carrier_follows_signal());
  setenv("OTTY_CARRIER", "on", 1);
  ASSERT_TRUE(line.open(0, nullptr));
  EXPECT_TRUE(line.carrier());
  EXPECT_FALSE(line.carrier_follows_signal());
}

TEST_F(PtyLine, BadSettingsAreClearErrors) {
  PosixLine line;
  std::string error;
  setenv("OTTY_CARRIER", "maybe", 1);
  EXPECT_FALSE(line.open(0, &error));
  EXPECT_NE(error.find("OTTY_CARRIER"), std::string::npos) << error;
  unsetenv("OTTY_CARRIER");

  setenv("OTTY_COM2", "/nonexistent/ttyX", 1);
  EXPECT_FALSE(line.open(1, &error));
  EXPECT_NE(error.find("/nonexistent/ttyX"), std::string::npos) << error;
  EXPECT_NE(error.find("OTTY_COM2"), std::string::npos) << error;

  setenv("OTTY_COM2", "/dev/null", 1);
  EXPECT_FALSE(line.open(1, &error));
  EXPECT_NE(error.find("not a serial device"), std::string::npos) << error;
  unsetenv("OTTY_COM2");
  EXPECT_FALSE(line.is_open());
}

TEST(PosixLineDevice, DefaultsToTheFirstTwoSerialPorts) {
  unsetenv("OTTY_COM1");
  unsetenv("OTTY_COM2");
  EXPECT_EQ(PosixLine::device_of(0), "/dev/ttyS0");
  EXPECT_EQ(PosixLine::device_of(1), "/dev/ttyS1");
}

}  // namespace
}  // namespace otty
