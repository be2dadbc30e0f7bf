// The built-in modem on a scripted network: its answers to AT commands,
// dialing internet addresses, the escape to commands and hanging up.
#include <gtest/gtest.h>

#include <string>

#include "platform/fake_socket.h"
#include "platform/lines/line_modem.h"

namespace otty {
namespace {

// net comes before modem because the modem's environment points into it: it must be built first
// and destroyed last.
struct Modem : testing::Test {
  FakeNet net;
  ModemLine modem{net.environment()};
  void SetUp() override {
    ASSERT_TRUE(modem.open(0, nullptr));
    modem.set_speed(2400);
  }
  // Types a command and gives what the modem answers within a while.
  std::string send(const std::string& text) {
    modem.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return answer();
  }
  // Reads until nothing more comes, moves the clock on 50 ms and reads again until ms have passed.
  // With the default of 0 the clock stands still, so only what is ready now comes back.
  std::string answer(int64_t ms = 0) {
    std::string got;
    uint8_t buffer[256];
    for (int64_t waited = 0;; waited += 50) {
      for (size_t n; (n = modem.read(buffer, sizeof buffer)) > 0;) {
        got.append(reinterpret_cast<char*>(buffer), n);
      }
      if (waited >= ms) return got;
      net.now += 50;
    }
  }
  void connect() {
    // Only the echo comes at once: the fake socket opens when 10 ms have passed on its clock, and
    // that takes the timed answer below.
    ASSERT_EQ(send("ATDT127,0,0,1:2323\r"), "ATDT127,0,0,1:2323\r");
    EXPECT_EQ(answer(100), "\r\nCONNECT 2400\r\n");
    EXPECT_EQ(net.host, "127.0.0.1");
    EXPECT_EQ(net.port, 2323);
    EXPECT_TRUE(modem.carrier());
  }
};

TEST_F(Modem, AnswersCommandsAsAModemWithWordResults) {
  struct Case {
    const char* typed;
    const char* answer;
  } cases[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"at\r", "at\r\r\nOK\r\n"},
      {"ATX4M0L0&C1S0=0\r", "ATX4M0L0&C1S0=0\r\r\nOK\r\n"},
      {"ATJ\r", "ATJ\r\r\nERROR\r\n"},
      {"hello\r", "hello\r"},  // not a command: no answer
      {"AX\bT\r", "AX\b \bT\r\r\nOK\r\n"},
      {"ATV0\r", "ATV0\r0\r"},
      {"ATO\r", "ATO\r3\r"},  // no call to go back to
      {"ATV1E0\r", "ATV1E0\r\r\nOK\r\n"},
      {"AT\r", "\r\nOK\r\n"},
      {"ATZ\r", "\r\nOK\r\n"},
      {"AT\r", "AT\r\r\nOK\r\n"},  // ATZ brought the echo back
  };
  // One modem takes the cases in order, so settings carry over: after ATV0 results are digits
  // until ATV1, and after E0 the echo is gone until ATZ.
  for (const Case& c : cases) EXPECT_EQ(send(c.typed), c.answer) << c.typed;
  EXPECT_FALSE(modem.carrier());
}

TEST_F(Modem, ReadsCommasBetweenAddressCharactersAsDots) {
  struct Case {
    const char* dial;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"T127,0,0,1:2323", true, "127.0.0.1", 2323},
      {"Pbbs,example,org", true, "bbs.example.org", 23},
      {",,bbs.example.org,", true, "bbs.example.org", 23},
      {" T 10,1,2,3 : 99;", true, "10.1.2.3", 99},
      {"T       ", false, "", 0},  // a blanked number
      {"T555-0112", true, "555-0112", 23},
      {"Thost:http", false, "", 0},
      {"Tbad!host", false, "", 0},
  };
  // Commas at either end are dropped, not made into dots, so ",,bbs.example.org," gives
  // bbs.example.org; blanks go too, and without a port it is 23.
  for (const Case& c : cases) {
    NetAddress a;
    EXPECT_EQ(ModemLine::dial_address(c.dial, &a), c.ok) << c.dial;
    if (c.ok) {
      EXPECT_EQ(a.host, c.host) << c.dial;
      EXPECT_EQ(a.port, c.port) << c.dial;
    }
  }
}

TEST_F(Modem, DialOutcomesGiveTheModemsResultCodes) {
  struct Case {
    NetSocket::State outcome;
    NetSocket::Failure failure;
    const char* result;
  } cases[] = {
      {NetSocket::State::kFailed, NetSocket::Failure::kRefused, "\r\nBUSY\r\n"},
      {NetSocket::State::kFailed, NetSocket::Failure::kNotFound, "\r\nNO DIALTONE\r\n"},
      {NetSocket::State::kFailed, NetSocket::Failure::kOther, "\r\nNO CARRIER\r\n"},
      {NetSocket::State::kConnecting, NetSocket::Failure::kNone, "\r\nNO ANSWER\r\n"},
  };
  send("ATE0\r");
  for (const Case& c : cases) {
    net.outcome = c.outcome;
    net.failure = c.failure;
    int64_t start = net.now;
    EXPECT_EQ(send("ATDTsomewhere\r"), "");
    EXPECT_EQ(answer(kConnectTimeoutMs + 200), c.result);
    // answer alone uses up this allowance, so a modem that also waited on the socket itself would
    // overrun it.
    EXPECT_LE(net.now - start, kConnectTimeoutMs + 200);
    EXPECT_FALSE(modem.carrier());
  }
  EXPECT_EQ(send("ATDT\r"), "\r\nNO DIALTONE\r\n");
}

TEST_F(Modem, CarriesTelnetDataOnceConnected) {
  connect();
  // The two telnet commands vanish from the data, and the doubled 0xFF comes out as one.
  net.incoming = iac({255, 253, 0, 255, 251, 0}) + "welcome\xFF\xFF";
  EXPECT_EQ(answer(), "welcome\xFF");
  send("AT\xFF\r");  // online: data for the far end, not a command
  EXPECT_NE(net.sent.find("AT\xFF\xFF\r"), std::string::npos);
}

TEST_F(Modem, EscapeNeedsSilenceOnBothSidesAndKeepsTheCall) {
  connect();
  net.take_sent();
  send("x+++");  // no silence before: data
  net.now += 2000;
  EXPECT_EQ(answer(), "");
  net.now += 2000;
  // The silence before is long enough this time, but a plus 500 ms later falls inside the silence
  // needed after, so the escape is void.
  send("+++");
  net.now += 500;
  EXPECT_EQ(send("+"), "");  // a fourth plus: still data
  net.now += 2000;
  EXPECT_EQ(answer(), "");
  send("+++");
  EXPECT_EQ(answer(ModemLine::kGuardMs + 100), "\r\nOK\r\n");
  // 3 + 3 + 1 + 3 pluses: all reach the far end, even the three that worked as the escape.
  EXPECT_EQ(net.take_sent(), "x" + std::string(10, '+'));
  EXPECT_TRUE(modem.carrier());  // the call stays up while in commands
  EXPECT_EQ(send("ATO\r"), "ATO\r\r\nCONNECT 2400\r\n");
  net.now += 2000;
  send("+++");
  EXPECT_EQ(answer(1200), "\r\nOK\r\n");
  EXPECT_EQ(send("ATH\r"), "ATH\r\r\nOK\r\n");
  EXPECT_FALSE(modem.carrier());
  EXPECT_FALSE(net.open);
}

TEST_F(Modem, DtrDropEndsTheCallAndTheFarEndHangingUpIsNoCarrier) {
  connect();
  modem.set_dtr(false);
  // Raising DTR again does not bring the call back; a new dial is needed.
  modem.set_dtr(true);
  EXPECT_FALSE(modem.carrier());
  EXPECT_FALSE(net.open);
  connect();
  net.incoming = "bye";
  net.peer_closed = true;
  // The last bytes are delivered before the result code, since the fake socket counts as closed
  // only when they have been read.
  EXPECT_EQ(answer(), "bye\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem.carrier());
  EXPECT_EQ(send("AT\r"), "AT\r\r\nOK\r\n");
}

TEST_F(Modem, AKeyWhileDialingGivesUp) {
  net.outcome = NetSocket::State::kConnecting;
  send("ATE0\r");
  EXPECT_EQ(send("ATDT10,0,0,9\r"), "");
  net.now += 3000;
  // With the echo off, the blank itself is not sent back; it only ends the dial, long before the
  // time-out would.
  EXPECT_EQ(send(" "), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem.carrier());
}

}  // namespace
}  // namespace otty
