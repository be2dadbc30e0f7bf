// The tty line on a pseudo-terminal: what a virtual null-modem cable gives.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/lines/line_posix.h"
#include "platform/lines/tty_framing_linux.h"
#include "platform/lines/tty_speed_linux.h"
#include "support/pty.h"

namespace otty {
namespace {

// Waits up to a second for the line to become readable, then reads once. A result of 0 stands for
// a timeout as well as for an empty read. With a poll_fd() of -1, poll ignores the entry and the
// full second passes.
size_t read_line_within_a_second(PosixLine& line, uint8_t* buffer, size_t n) {
  pollfd p{line.poll_fd(), POLLIN, 0};
  if (poll(&p, 1, 1000) <= 0) return 0;
  return line.read(buffer, n);
}

// Each test gets a fresh pseudo-terminal whose slave path goes into OTTY_COM1, so open(0) reaches
// it. The fixture holds its own slave descriptor next to the one the line opens. OTTY_CARRIER and
// OTTY_FLOW are cleared at both ends, so neither the caller's environment nor an earlier test
// decides a result.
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
    unsetenv("OTTY_FLOW");
  }
  void TearDown() override {
    // A test that hangs up closes the master itself and sets it to -1, so that it isn't closed
    // twice.
    if (master >= 0) close(master);
    close(slave);
    unsetenv("OTTY_COM1");
    unsetenv("OTTY_CARRIER");
    unsetenv("OTTY_FLOW");
  }
  // Terminal settings belong to the device, not to a descriptor, so the fixture's slave shows what
  // the line set through its own.
  termios mode() const {
    termios m{};
    EXPECT_EQ(tcgetattr(slave, &m), 0);
    return m;
  }
};

TEST_F(PtyLine, CarriesBytesBothWaysRawAndLeavesHupclClear) {
  PosixLine line;
  std::string error;
  ASSERT_TRUE(line.open(0, &error)) << error;
  line.set_speed(2400);
  EXPECT_TRUE(line.carrier());  // auto: a pty has no modem lines
  EXPECT_FALSE(line.carrier_follows_signal());

  // Bytes that a cooked terminal would alter or act on: output processing can turn LF into CR LF,
  // and 0x13 is XOFF. The expected string needs its explicit length 5 because of the zero byte
  // inside it.
  const uint8_t out[] = {'A', '\n', 0x00, 0xFF, 0x13};
  EXPECT_EQ(line.write(out, sizeof out), sizeof out);
  EXPECT_EQ(read_some(master, 5), std::string("A\n\0\xFF\x13", 5));

  // Input mapping could turn the CR into LF, and 0x11 is XON, which IXON would swallow. All four
  // bytes must come through.
  ASSERT_EQ(::write(master, "x\r\x11y", 4), 4);
  uint8_t in[16];
  size_t got = read_line_within_a_second(line, in, sizeof in);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in), got), "x\r\x11y");
  EXPECT_EQ(line.read(in, sizeof in), 0u);  // nothing more: no wait

  termios mode{};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  // With HUPCL set, the last close of a serial port would drop its modem lines and so hang up a
  // call.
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
  // The result is left unchecked because "z" may or may not outlive the hangup; only the read
  // after it must give 0.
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
  // The same object opens again without a close() between. The new setting is picked up by that
  // open, and the line's own earlier hold on the device doesn't get in the way.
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

  // This path exists and can be opened, but it is no terminal, so it takes a different refusal
  // from the missing path above.
  setenv("OTTY_COM2", "/dev/null", 1);
  EXPECT_FALSE(line.open(1, &error));
  EXPECT_NE(error.find("not a serial device"), std::string::npos) << error;
  unsetenv("OTTY_COM2");
  EXPECT_FALSE(line.is_open());
}

// A pseudo-terminal keeps whatever speed it is given (it has no divisor to
// round to), so every one reads back as set; refusals come from real ports.
TEST_F(PtyLine, EveryStandardSpeedGoesByItsCodeAndAnyOtherByNumber) {
  PosixLine line;
  ASSERT_TRUE(line.open(0, nullptr));
  const struct {
    int bits_per_second;
    speed_t code;
  } standard[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& s : standard) {
    line.set_speed(s.bits_per_second);
    EXPECT_EQ(line.actual_speed(), s.bits_per_second);
    termios now = mode();
    // The number alone would match however the rate was set; comparing the code shows that a
    // standard rate is stored as its own constant, in both directions.
    EXPECT_EQ(cfgetospeed(&now), s.code) << s.bits_per_second;
    EXPECT_EQ(cfgetispeed(&now), s.code) << s.bits_per_second;
  }
  for (int arbitrary : {250000, 31250, 3686400}) {
    line.set_speed(arbitrary);
    EXPECT_EQ(line.actual_speed(), arbitrary);
    EXPECT_EQ(tty_speed(master), arbitrary);  // read back through the other end
  }
  EXPECT_EQ(mode().c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(PtyLine, FlowControlIsSetAsAskedAndXonXoffRestsDuringTransfers) {
  const struct {
    const char* setting;
    bool rts_cts;
    bool xon_xoff;
  } cases[] = {{nullptr, false, false},
               {"none", false, false},
               {"rtscts", true, false},
               {"xonxoff", false, true}};
  // The null case has to come first: it relies on OTTY_FLOW still being unset from SetUp, and
  // later rounds only overwrite the variable.
  for (const auto& c : cases) {
    if (c.setting != nullptr) setenv("OTTY_FLOW", c.setting, 1);
    // Declared inside the loop so that it is gone before the next round; a second line on a device
    // still held would be refused.
    PosixLine line;
    std::string error;
    ASSERT_TRUE(line.open(0, &error)) << error;
    // A rate with no B constant, so a later change of mode that wrote back only standard codes
    // would lose it.
    line.set_speed(250000);
    EXPECT_EQ((mode().c_cflag & CRTSCTS) != 0, c.rts_cts) << c.setting;
    EXPECT_EQ((mode().c_iflag & IXON) != 0, c.xon_xoff) << c.setting;
    EXPECT_EQ((mode().c_iflag & IXOFF) != 0, c.xon_xoff) << c.setting;
    // Transferred data may contain 0x11 and 0x13, which XON/XOFF would take as flow control.
    // RTS/CTS uses wires of its own and stays as set.
    line.set_binary(true);
    EXPECT_EQ(mode().c_iflag & (IXON | IXOFF), 0u) << c.setting;
    EXPECT_EQ((mode().c_cflag & CRTSCTS) != 0, c.rts_cts) << c.setting;
    line.set_binary(false);
    EXPECT_EQ((mode().c_iflag & IXON) != 0, c.xon_xoff) << c.setting;
    EXPECT_EQ(tty_speed(master), 250000) << c.setting;  // the speed survives
  }
  // set_flow gives the same, from whatever was there.
  for (const auto& c : cases) {
    if (c.setting == nullptr) continue;
    // Starting from xonxoff makes set_flow clear old bits as well as set new ones: for "none",
    // both IXON and IXOFF have to go.
    setenv("OTTY_FLOW", "xonxoff", 1);
    PosixLine line;
    std::string error;
    ASSERT_TRUE(line.open(0, &error)) << error;
    ASSERT_TRUE(line.set_flow(c.setting, &error)) << error;
    EXPECT_EQ((mode().c_cflag & CRTSCTS) != 0, c.rts_cts) << c.setting;
    EXPECT_EQ((mode().c_iflag & (IXON | IXOFF)) != 0, c.xon_xoff) << c.setting;
    line.set_binary(true);
    EXPECT_EQ(mode().c_iflag & (IXON | IXOFF), 0u) << c.setting;
  }
  setenv("OTTY_FLOW", "hardware", 1);
  PosixLine line;
  std::string error;
  EXPECT_FALSE(line.open(0, &error));
  EXPECT_EQ(error, "OTTY_FLOW is \"hardware\"; it must be none, rtscts or xonxoff.");
}

TEST_F(PtyLine, ASecondOpenOfTheDeviceFindsItInUse) {
  PosixLine first;
  ASSERT_TRUE(first.open(0, nullptr));
  PosixLine second;
  std::string error;
  EXPECT_FALSE(second.open(0, &error));
  EXPECT_EQ(error, "COM1 (" + path + ") is in use by another program");
  const uint8_t out[] = {'k'};
  EXPECT_EQ(first.write(out, 1), 1u);  // the first goes on
  EXPECT_EQ(read_some(master, 1), "k");
  // Closing releases the hold, and an object whose open was refused can be used for another try.
  first.close();
  EXPECT_TRUE(second.open(0, &error)) << error;
}

TEST_F(PtyLine, AVanishedDeviceIsLostWithItsPathAndLetGo) {
  PosixLine line;
  ASSERT_TRUE(line.open(0, nullptr));
  std::string device, reason;
  EXPECT_FALSE(line.lost(&device, &reason));
  close(master);  // the pty's node goes with its master
  master = -1;
  uint8_t in[4];
  // This read is what meets the hangup; lost() was still false before it.
  line.read(in, sizeof in);
  EXPECT_TRUE(line.lost(&device, &reason));
  EXPECT_EQ(device, path);
  EXPECT_EQ(reason, "No such device");
  EXPECT_FALSE(line.is_open());
  // The fixture's slave descriptor is still open, but the path no longer leads to a device. The
  // failed retry leaves the line lost, and lost() accepts null for both outputs.
  EXPECT_FALSE(line.open(0, nullptr));  // not back yet
  EXPECT_TRUE(line.lost(nullptr, nullptr));
}

TEST(PosixLineDevice, DefaultsToTheFirstTwoSerialPorts) {
  // Both variables must be absent, since a value from the environment would take the place of the
  // default.
  unsetenv("OTTY_COM1");
  unsetenv("OTTY_COM2");
  EXPECT_EQ(PosixLine::device_of(0), "/dev/ttyS0");
  EXPECT_EQ(PosixLine::device_of(1), "/dev/ttyS1");
}

TEST(TtyFraming, EachFramingSetsItsBitsAndLeavesTheOthers) {
  struct Case {
    Framing framing;
    tcflag_t bits;
  } cases[] = {
      {{7, 'E', 1}, CS7 | PARENB},
      {{8, 'O', 2}, CS8 | PARENB | PARODD | CSTOPB},
      {{7, 'M', 1}, CS7 | PARENB | PARODD | CMSPAR},
      {{5, 'S', 1}, CS5 | PARENB | CMSPAR},
      {{6, 'N', 1}, CS6},
  };
  const tcflag_t kFramingBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  for (const Case& c : cases) {
    termios m{};
    // Every framing flag starts out set, so each case must also clear what it doesn't want: 7E1
    // has to drop PARODD, CMSPAR and CSTOPB and go from CS8 to CS7. Mark parity is PARODD with
    // CMSPAR, space parity CMSPAR alone. CREAD and CLOCAL stand for the unrelated flags that must
    // survive.
    m.c_cflag = CREAD | CLOCAL | CS8 | PARENB | PARODD | CMSPAR | CSTOPB;
    frame_termios(c.framing, &m);
    EXPECT_EQ(m.c_cflag & kFramingBits, c.bits) << framing_name(c.framing);
    EXPECT_EQ(m.c_cflag & ~kFramingBits, tcflag_t{CREAD | CLOCAL}) << framing_name(c.framing);
  }
}

// The framing is the device's termios and outlives a change of speed. Some
// kernels' pseudo-terminals take no parity or data size but 8: that is
// refused with the reason and the framing stays as it was.
TEST_F(PtyLine, FramingReachesTheDeviceOrIsRefusedWithItsReason) {
  PosixLine line;
  ASSERT_TRUE(line.open(0, nullptr));
  std::string why;
  ASSERT_TRUE(line.set_framing(Framing{8, 'N', 2}, &why)) << why;
  line.set_speed(19200);
  EXPECT_NE(mode().c_cflag & CSTOPB, 0u);
  // Either outcome passes, depending on the kernel. If accepted, the mask includes CSTOPB, so the
  // second stop bit of 8N2 must be gone even after the speed change.
  if (line.set_framing(Framing{7, 'E', 1}, &why)) {
    line.set_speed(9600);
    EXPECT_EQ(mode().c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS7 | PARENB});
  } else {
    EXPECT_EQ(why, "serial port " + path + " refused 7E1: Invalid argument");
    EXPECT_NE(mode().c_cflag & CSTOPB, 0u);  // 8N2 as before
  }
  EXPECT_TRUE(line.send_break(&why)) << why;
  EXPECT_FALSE(line.set_signal(kSignalDtr, false, &why));
  EXPECT_EQ(why, "serial port " + path + " has no DTR line to set");
  // A pseudo-terminal reports no modem signals, so no bit is marked as known, and a signal that is
  // off can be told from one that can't be read.
  EXPECT_EQ(line.modem_lines().known, 0u);
}

}  // namespace
}  // namespace otty
