// The network lines on a scripted socket: connecting and its failures,
// telnet data both ways, the remote serial port's commands, carrier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "platform/fake_socket.h"
#include "platform/lines/line_net.h"
#include "platform/lines/line_port.h"
#include "platform/platform.h"

namespace otty {
namespace {

using namespace telnet;

// The server's answer that accepts binary and suppressed go-ahead in both directions. Until it has
// been read, a telnet line holds its data back.
const std::string kAgreed = iac({kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo,
                                 kSuppressGoAhead, kIac, kWill, kSuppressGoAhead});

// Reading is also what makes the line act on negotiation and status reports, so many tests call
// this for that effect and ignore the text.
std::string read_all(Line& line) {
  std::string got;
  uint8_t buffer[300];
  for (size_t n; (n = line.read(buffer, sizeof buffer)) > 0;) {
    got.append(reinterpret_cast<char*>(buffer), n);
  }
  return got;
}

void write(Line& line, const std::string& s) {
  ASSERT_EQ(line.write(reinterpret_cast<const uint8_t*>(s.data()), s.size()), s.size());
}

// What a server reads from escaped binary data.
std::string undouble(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    // Skips the second byte of a pair: FF FF 41 becomes FF 41. Text that still holds telnet
    // commands would come out wrong, so callers cut those away first.
    if (static_cast<uint8_t>(s[i]) == kIac) ++i;
  }
  return out;
}

// Both variables are cleared before and after each test, so neither the tester's shell nor an
// earlier test decides flow control or carrier.
struct NetLineTest : testing::Test {
  FakeNet net;
  void SetUp() override {
    unsetenv("OTTY_CARRIER");
    unsetenv("OTTY_FLOW");
  }
  void TearDown() override {
    unsetenv("OTTY_CARRIER");
    unsetenv("OTTY_FLOW");
  }
  NetAddress address(NetAddress::Kind kind, int port = 2323) {
    NetAddress a;
    a.kind = kind;
    a.host = "127.0.0.1";
    a.port = port;
    return a;
  }
};

TEST(NetAddressParse, TakesTheThreeKindsAndRefusesMalformedOnes) {
  struct Case {
    const char* name;
    int result;
    const char* host;
    int port;
  } cases[] = {
      {"/dev/ttyUSB0", 0, "", 0},
      {"telnet://bbs.example.org", 1, "bbs.example.org", 23},
      {"telnet://bbs.example.org:2323/", 1, "bbs.example.org", 2323},
      {"rfc2217://10.0.0.5:7001", 1, "10.0.0.5", 7001},
      {"tcp://[::1]:4000", 1, "::1", 4000},
      {"rfc2217://10.0.0.5", -1, "", 0},
      {"tcp://host:0", -1, "", 0},
      {"telnet://host:99999", -1, "", 0},
      {"telnet://", -1, "", 0},
      {"telnet://bad host", -1, "", 0},
  };
  // The result is 1 for a network address, 0 for a name that is not one, such as a device path,
  // and -1 for a malformed one. telnet falls back to port 23, but rfc2217 without a port is
  // refused.
  for (const Case& c : cases) {
    NetAddress a;
    std::string error;
    EXPECT_EQ(parse_net_address(c.name, &a, &error), c.result) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(a.host, c.host);
      EXPECT_EQ(a.port, c.port);
    }
    if (c.result < 0) {
      EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
  }
}

TEST_F(NetLineTest, ConnectFailuresNameTheAddressAndTheTimeOutHolds) {
  struct Case {
    NetSocket::State outcome;
    const char* message;
  } cases[] = {
      {NetSocket::State::kFailed,
       "Cannot connect to 127.0.0.1:2323: Connection refused. Check the address in OTTY_COM1."},
      {NetSocket::State::kConnecting,
       "Cannot connect to 127.0.0.1:2323: no answer within 30 seconds. Check the address in "
       "OTTY_COM1."},
  };
  for (const Case& c : cases) {
    net.now = 0;
    net.outcome = c.outcome;
    NetLine line(address(NetAddress::Kind::kTelnet), net.environment());
    std::string error;
    EXPECT_FALSE(line.open(0, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_FALSE(line.carrier());
    // The fake clock moves only while open waits, so it measures the wait itself; 100 ms are left
    // for the last step.
    EXPECT_LE(net.now, kConnectTimeoutMs + 100);
  }
}

TEST_F(NetLineTest, ConnectingGivesUpWhenTheWaitIsInterrupted) {
  static FakeNet* at = nullptr;
  // The callback captures nothing, so it reaches this test's net through a static pointer.
  at = &net;
  set_wait_interrupt([] { return at->now >= 300; });  // Escape at 300 ms
  net.outcome = NetSocket::State::kConnecting;
  NetLine line(address(NetAddress::Kind::kTcp), net.environment());
  std::string error;
  EXPECT_FALSE(line.open(0, &error));
  // The interrupt is not tied to the line, and its callback would go on pointing at net after the
  // test has ended.
  set_wait_interrupt(nullptr);
  EXPECT_EQ(error, "Cannot connect to 127.0.0.1:2323: given up");
  EXPECT_LE(net.now, 400);
  EXPECT_FALSE(line.is_open());
}

TEST_F(NetLineTest, TelnetCarriesEveryByteValueBothWays) {
  NetLine line(address(NetAddress::Kind::kTelnet), net.environment());
  std::string error;
  ASSERT_TRUE(line.open(0, &error)) << error;
  EXPECT_EQ(net.host, "127.0.0.1");
  EXPECT_EQ(net.port, 2323);
  EXPECT_TRUE(line.carrier());
  net.take_sent();  // our offers

  // Until the server answers BINARY, data waits rather than go out escaped
  // for the wrong mode.
  std::string data;
  std::mt19937 random(7);
  // Two bytes in three are 0xFF, so doubled pairs are likely to straddle buffer edges, and the
  // fixed seed repeats the same data on each run.
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>(i % 3 ? 0xFF : random()));
  data += "\r\n\r";
  write(line, data);
  EXPECT_EQ(net.sent, "");
  net.incoming = kAgreed + iac({kIac, kWill, kEcho});
  EXPECT_EQ(read_all(line), "");
  std::string sent = net.take_sent();
  // kAgreed only confirms what the line offered, so the one new answer is to ECHO. It goes ahead
  // of the 3,003 held bytes, and its three bytes are cut off before undoubling.
  ASSERT_EQ(sent.substr(0, 3), iac({kIac, kDo, kEcho}));
  EXPECT_EQ(undouble(sent.substr(3)), data);

  std::string from_server;
  // Five bytes a round make 15,000, far more than the 300 that read_all takes at a time, so the
  // decoder must keep its place from read to read.
  for (int i = 0; i < 3000; ++i) from_server += iac({kIac, kIac, '\r', 0, 'x'});
  net.incoming = from_server;
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += iac({kIac, '\r', 0, 'x'});
  EXPECT_EQ(read_all(line), expected);  // binary: CR NUL is two bytes of data
}

TEST_F(NetLineTest, WindowSizeGoesOutWhenAgreedAndAgainAfterAChange) {
  net.columns = 100;
  net.rows = 30;
  NetLine line(address(NetAddress::Kind::kTelnet), net.environment());
  ASSERT_TRUE(line.open(0, nullptr));
  net.incoming = iac({kIac, kDo, kWindowSize});
  read_all(line);
  // Each size is two bytes, high byte first: 100 columns are 0, 100. The offers from opening are
  // in sent too, hence the search.
  EXPECT_NE(net.take_sent().find(iac({kIac, kSb, kWindowSize, 0, 100, 0, 30, kIac, kSe})),
            std::string::npos);
  net.columns = 120;
  // The fake reports a size once and then clears this flag; carrier is the call that asks again
  // and sends the change.
  net.window_new = true;
  EXPECT_TRUE(line.carrier());
  EXPECT_EQ(net.take_sent(), iac({kIac, kSb, kWindowSize, 0, 120, 0, 30, kIac, kSe}));
}

TEST_F(NetLineTest, HangUpClosesAndAClosedConnectionIsLostCarrier) {
  for (bool far_end_closes : {false, true}) {
    NetLine line(address(NetAddress::Kind::kTcp), net.environment());
    ASSERT_TRUE(line.open(0, nullptr));
    EXPECT_TRUE(line.carrier());
    if (far_end_closes) {
      net.incoming = "bye";
      net.peer_closed = true;
      EXPECT_EQ(read_all(line), "bye");  // what came before the end is kept
    } else {
      line.set_dtr(false);
      EXPECT_FALSE(net.open);
    }
    EXPECT_FALSE(line.carrier());
    // The address is given only when the far end closed, so a hang-up of our own is not reported
    // as a loss.
    EXPECT_EQ(line.closed_by_far_end(), far_end_closes ? line.address().text() : "");
    line.set_dtr(true);
    EXPECT_FALSE(line.carrier());                                         // no redial of its own
    EXPECT_EQ(line.write(reinterpret_cast<const uint8_t*>("x"), 1), 1u);  // dropped, not stuck
  }
}

// A long subnegotiation is read through in one read, not one buffer per
// wait: text behind a megabyte of it comes at once.
TEST_F(NetLineTest, TextBehindALongSubnegotiationComesInOneRead) {
  NetLine line(address(NetAddress::Kind::kTelnet), net.environment());
  ASSERT_TRUE(line.open(0, nullptr));
  net.incoming = iac({kIac, kSb, 99}) + std::string(1 << 20, 'z') + iac({kIac, kSe}) + "text";
  uint8_t buffer[4096];
  // A single read, with a subnegotiation 256 times the buffer's size, so the line must go on
  // reading until it has text to give.
  const size_t got = line.read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "text");
}

TEST_F(NetLineTest, TcpIsRawBytes) {
  NetLine line(address(NetAddress::Kind::kTcp), net.environment());
  ASSERT_TRUE(line.open(0, nullptr));
  EXPECT_EQ(net.sent, "");  // no negotiation
  write(line, iac({kIac, '\r', 0}));
  EXPECT_EQ(net.take_sent(), iac({kIac, '\r', 0}));
  net.incoming = iac({kIac, kDo, kBinary});
  EXPECT_EQ(read_all(line), iac({kIac, kDo, kBinary}));
  EXPECT_EQ(net.sent, "");
}

TEST_F(NetLineTest, AFullSocketHoldsDataWithoutLosingOrSplittingIt) {
  NetLine line(address(NetAddress::Kind::kTelnet), net.environment());
  ASSERT_TRUE(line.open(0, nullptr));
  net.incoming = kAgreed;
  read_all(line);
  net.take_sent();
  net.room = 3;  // takes IAC IAC and half of the next pair
  std::string data(10000, '\xFF');
  size_t taken = line.write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, data.size());             // the rest is the caller's to retry
  net.incoming = iac({kIac, kWill, kEcho});  // an answer must wait for the pair to end
  read_all(line);
  // If the answer went now, its own IAC would complete the half pair, and DO ECHO would arrive as
  // data.
  EXPECT_EQ(net.sent, iac({kIac, kIac, kIac}));
  // Room for one byte ends the second pair; with more room the answer follows, then the remaining
  // data.
  net.room = 1;
  EXPECT_TRUE(line.carrier());
  net.room = SIZE_MAX;
  EXPECT_TRUE(line.carrier());
  std::string sent = net.take_sent();
  // Four bytes of data, then the answer, whose IAC is the fifth. The check below cuts those three
  // bytes out, leaving the taken bytes doubled.
  EXPECT_EQ(sent.substr(0, 7), iac({kIac, kIac, kIac, kIac, kIac, kDo, kEcho}));
  EXPECT_EQ(undouble(sent.substr(0, 4) + sent.substr(7)), std::string(taken, '\xFF'));
}

struct ComPort : NetLineTest {
  std::unique_ptr<NetLine> line;
  // Opens a line, sets it before the server agrees and then lets it agree, so the held settings
  // are left in net.sent for the test to check or drop. A null argument leaves its variable alone:
  // a value from an earlier call in the same test stays in force.
  void open_agreed(const char* carrier = nullptr, const char* flow = nullptr) {
    if (carrier != nullptr) setenv("OTTY_CARRIER", carrier, 1);
    if (flow != nullptr) setenv("OTTY_FLOW", flow, 1);
    line = std::make_unique<NetLine>(address(NetAddress::Kind::kRfc2217), net.environment());
    std::string error;
    ASSERT_TRUE(line->open(0, &error)) << error;
    line->set_dtr(true);
    line->set_speed(9600);  // what the driver does right after opening
    EXPECT_NE(net.take_sent().find(iac({kIac, kWill, kComPort})), std::string::npos);
    net.incoming = kAgreed + iac({kIac, kDo, kComPort});
    read_all(*line);
  }
  // Wraps bytes as a serial port command of RFC 2217. Nothing is doubled here, so 255 must not be
  // among them.
  static std::string command(std::initializer_list<int> bytes) {
    return iac({kIac, kSb, kComPort}) + iac(bytes) + iac({kIac, kSe});
  }
};

TEST_F(ComPort, SetsTheFarPortOnceAgreedThenOnEveryChange) {
  open_agreed(nullptr, "rtscts");
  // The speed is four bytes, high first: 0x2580 is 9600. Then come 8 data bits, no parity, 1 stop
  // bit, hardware flow control, DTR on, and a mask of 0x88 that asks for reports about DCD.
  EXPECT_EQ(net.take_sent(), command({1, 0, 0, 0x25, 0x80}) + command({2, 8}) + command({3, 1}) +
                                 command({4, 1}) + command({5, 3}) + command({5, 8}) +
                                 command({11, 0x88}));
  line->set_speed(115200);
  // 115200 is 0x1C200, so the bytes are 0, 1, 0xC2, 0. Command 12 with 3 clears both of the far
  // port's buffers before the speed changes.
  EXPECT_EQ(net.take_sent(), command({12, 3}) + command({1, 0, 1, 0xC2, 0}));
  line->set_dtr(false);
  EXPECT_EQ(net.take_sent(), command({5, 9}));
  EXPECT_TRUE(line->carrier());  // a hang-up keeps the connection
  line->set_dtr(true);
  line->discard_output();
  line->discard_input();
  EXPECT_EQ(net.take_sent(), command({5, 8}) + command({12, 2}) + command({12, 1}));
}

// A transfer's data holds XON and XOFF bytes: the far port's software flow
// control is off while it runs; hardware flow control stays.
TEST_F(ComPort, SoftwareFlowControlIsOffDuringATransfer) {
  open_agreed(nullptr, "xonxoff");
  EXPECT_NE(net.take_sent().find(command({5, 2})), std::string::npos);
  line->set_binary(true);
  EXPECT_EQ(net.take_sent(), command({5, 1}));
  line->set_binary(false);
  EXPECT_EQ(net.take_sent(), command({5, 2}));

  open_agreed(nullptr, "rtscts");
  net.take_sent();
  line->set_binary(true);
  line->set_binary(false);
  EXPECT_EQ(net.take_sent(), "");
}

TEST_F(ComPort, CarrierFollowsTheFarDcdOnlyWhenAskedTo) {
  struct Case {
    const char* carrier;
    bool before_report, after_on, after_off;
  } cases[] = {{"dcd", false, true, false}, {"auto", true, true, true}, {"on", true, true, true}};
  for (const Case& c : cases) {
    open_agreed(c.carrier);
    // Only a carrier that follows DCD is one that a hang-up should bring down.
    EXPECT_EQ(line->carrier_follows_signal(), std::string(c.carrier) == "dcd");
    EXPECT_EQ(line->carrier(), c.before_report) << c.carrier;
    // In a 107 report 0x80 is DCD itself and 0x08 says that it changed. With "dcd", carrier is
    // down until a report has 0x80; with "auto" and "on" it stays up through both reports.
    net.incoming = command({107, 0x80 | 0x08 | 0x20});
    read_all(*line);
    EXPECT_EQ(line->carrier(), c.after_on) << c.carrier;
    net.incoming = command({107, 0x08});
    read_all(*line);
    EXPECT_EQ(line->carrier(), c.after_off) << c.carrier;
  }
}

// A drop whose return came in the same read is shown for a while, then
// carrier is back without another report.
TEST_F(ComPort, ADropReturnedAtOnceIsShownForAWhile) {
  open_agreed("dcd");
  net.incoming = command({107, 0x80 | 0x08});
  read_all(*line);
  EXPECT_TRUE(line->carrier());
  // After both reports DCD is up again, so only the remembered drop can make carrier false here.
  net.incoming = command({107, 0x08}) + command({107, 0x80 | 0x08});
  read_all(*line);
  EXPECT_FALSE(line->carrier());
  net.now += NetLine::kDropShownMs;
  EXPECT_TRUE(line->carrier());
}

// Framing before the server agrees goes out with the rest; after, at once.
// A break is held for kBreakMs and released by a later call.
TEST_F(ComPort, FramingBreakAndSignalsReachTheFarPort) {
  line = std::make_unique<NetLine>(address(NetAddress::Kind::kRfc2217), net.environment());
  ASSERT_TRUE(line->open(0, nullptr));
  std::string why;
  EXPECT_TRUE(line->set_framing(Framing{7, 'E', 1}, &why));
  // Unlike framing, a break is not kept for later: before the agreement it fails.
  EXPECT_FALSE(line->send_break(&why));  // not agreed yet
  net.take_sent();
  net.incoming = kAgreed + iac({kIac, kDo, kComPort});
  read_all(*line);
  std::string sent = net.take_sent();
  // Parity goes by number: 1 is none, 3 even, 4 mark and 5 space, so 7E1 becomes 7, 3, 1.
  EXPECT_NE(sent.find(command({2, 7}) + command({3, 3}) + command({4, 1})), std::string::npos);

  EXPECT_TRUE(line->set_framing(Framing{8, 'M', 2}, &why));
  EXPECT_EQ(net.take_sent(), command({2, 8}) + command({3, 4}) + command({4, 2}));
  EXPECT_TRUE(line->set_framing(Framing{5, 'S', 1}, &why));
  EXPECT_EQ(net.take_sent(), command({2, 5}) + command({3, 5}) + command({4, 1}));

  EXPECT_TRUE(line->set_signal(kSignalRts, false, &why));
  EXPECT_TRUE(line->set_signal(kSignalDtr, false, &why));
  EXPECT_EQ(net.take_sent(), command({5, 12}) + command({5, 9}));
  // At first known holds just the two signals this side drives; DCD shows in on once the far port
  // has reported it.
  EXPECT_EQ(line->modem_lines().known, unsigned{kSignalDtr | kSignalRts});
  EXPECT_EQ(line->modem_lines().on, 0u);
  net.incoming = command({107, 0x80});
  read_all(*line);
  EXPECT_EQ(line->modem_lines().on, unsigned{kSignalDcd});

  EXPECT_TRUE(line->send_break(&why));
  EXPECT_EQ(net.take_sent(), command({5, 5}));
  EXPECT_TRUE(line->carrier());
  EXPECT_EQ(net.take_sent(), "");  // still held
  net.now += NetLine::kBreakMs;
  EXPECT_TRUE(line->carrier());
  EXPECT_EQ(net.take_sent(), command({5, 6}));
}

TEST_F(NetLineTest, TelnetSendsIacBrkAndTcpSaysWhatItCannot) {
  NetLine telnet_line(address(NetAddress::Kind::kTelnet), net.environment());
  ASSERT_TRUE(telnet_line.open(0, nullptr));
  net.incoming = kAgreed;
  read_all(telnet_line);
  net.take_sent();
  std::string why;
  write(telnet_line, "ab");
  EXPECT_TRUE(telnet_line.send_break(&why));
  // The break follows the data written before it, as 243 after an IAC.
  EXPECT_EQ(net.take_sent(), iac({'a', 'b', kIac, 243}));
  EXPECT_FALSE(telnet_line.set_framing(Framing{7, 'E', 1}, &why));
  EXPECT_EQ(why, "telnet://127.0.0.1:2323 cannot use 7E1");
  EXPECT_TRUE(telnet_line.set_framing(Framing{}, &why));  // 8N1 is what it speaks

  NetLine tcp_line(address(NetAddress::Kind::kTcp), net.environment());
  ASSERT_TRUE(tcp_line.open(0, nullptr));
  EXPECT_FALSE(tcp_line.send_break(&why));
  EXPECT_EQ(why, "tcp://127.0.0.1:2323 cannot send a BREAK");
  EXPECT_FALSE(tcp_line.set_signal(kSignalRts, false, &why));
  EXPECT_EQ(why, "tcp://127.0.0.1:2323 cannot set RTS");
  EXPECT_EQ(net.take_sent(), "");
}

TEST_F(ComPort, WrongSettingsAreRefusedAtOpen) {
  setenv("OTTY_FLOW", "maybe", 1);
  NetLine l(address(NetAddress::Kind::kRfc2217), net.environment());
  std::string error;
  EXPECT_FALSE(l.open(0, &error));
  EXPECT_EQ(error, "OTTY_FLOW is \"maybe\"; it must be none, rtscts or xonxoff.");
  // The variable is checked before the connection is made, so a wrong setting never reaches the
  // far end.
  EXPECT_EQ(net.connects, 0);
}

TEST(PortLineChoice, AMalformedNetworkNameIsAClearError) {
  // Port numbers start at 0, so open(1) goes by OTTY_COM2.
  setenv("OTTY_COM2", "rfc2217://somewhere", 1);
  FakeNet net;
  PortLine line(net.environment());
  std::string error;
  EXPECT_FALSE(line.open(1, &error));
  EXPECT_EQ(error,
            "OTTY_COM2: \"rfc2217://somewhere\" is not a network address of the form "
            "rfc2217://HOST:PORT.");
  setenv("OTTY_COM2", "tcp://localhost:7", 1);
  // A failed open leaves the line usable: the same object reads the new name and connects.
  EXPECT_TRUE(line.open(1, &error)) << error;
  EXPECT_EQ(net.host, "localhost");
  EXPECT_NE(dynamic_cast<NetLine*>(line.active()), nullptr);
  unsetenv("OTTY_COM2");
}

}  // namespace
}  // namespace otty
