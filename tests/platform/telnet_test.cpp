// The telnet engine alone: option negotiation that cannot loop, escaping,
// CR NUL, subnegotiations, split input.
#include "platform/lines/telnet.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_socket.h"

namespace otty {
namespace {

using namespace telnet;

// Returns only the data bytes the engine passes up; its answers to the server stay queued inside
// it until take_control collects them. The engine keeps its state between calls, so a sequence may
// be spread over several feeds.
std::string feed(TelnetEngine& e, const std::string& in) {
  std::string data;
  e.receive(reinterpret_cast<const uint8_t*>(in.data()), in.size(), &data);
  return data;
}

// An engine past its opening, with the server's usual answers taken in.
struct Engine : testing::Test {
  TelnetEngine e;
  void SetUp() override { e.start(); }
};

TEST_F(Engine, OffersBinaryGoAheadAndWindowSizeAtStart) {
  EXPECT_EQ(e.take_control(),
            iac({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kDo,
                 kSuppressGoAhead, kIac, kWill, kWindowSize}));
}

TEST_F(Engine, AnswersEachOptionOnceAndNeverEchoesAnAgreement) {
  // Empties the queue of opening offers, so that what is taken later is purely the answer to what
  // was fed.
  e.take_control();
  struct Case {
    std::string in, answer;
  } cases[] = {
      {iac({kIac, kDo, kBinary, kIac, kWill, kBinary}), ""},  // our own offers agreed
      {iac({kIac, kDo, kBinary}), ""},                        // again: already so
      {iac({kIac, kWill, kEcho}), iac({kIac, kDo, kEcho})},
      {iac({kIac, kWill, kEcho}), ""},
      {iac({kIac, kDo, kEcho}), iac({kIac, kWont, kEcho})},  // we never echo
      {iac({kIac, kDo, kEcho}), iac({kIac, kWont, kEcho})},  // a refusal is no state change
      {iac({kIac, kDo, kTerminalType}), iac({kIac, kWill, kTerminalType})},
      {iac({kIac, kWill, 5}), iac({kIac, kDont, 5})},
      {iac({kIac, kDo, 39}), iac({kIac, kWont, 39})},
      {iac({kIac, kDo, kComPort}), iac({kIac, kWont, kComPort})},  // not a serial port line
      {iac({kIac, kWont, kEcho}), iac({kIac, kDont, kEcho})},
      {iac({kIac, kWont, kEcho}), ""},
  };
  // The cases share one engine and depend on their order: the second DO BINARY is silent because
  // the first settled the option, and the last WONT ECHO because the one before it switched echo
  // off.
  for (const Case& c : cases) {
    EXPECT_EQ(feed(e, c.in), "");
    EXPECT_EQ(e.take_control(), c.answer) << testing::PrintToString(c.in);
  }
  EXPECT_TRUE(e.binary_in());
  EXPECT_TRUE(e.binary_out());
}

// DONT and WONT here reply to offers the engine made itself in start(), so answering them would be
// one message too many.
TEST_F(Engine, ARefusedOfferIsNotAnsweredAndLeavesTheOptionOff) {
  e.take_control();
  feed(e, iac({kIac, kDont, kBinary, kIac, kWont, kBinary}));
  EXPECT_EQ(e.take_control(), "");
  EXPECT_EQ(e.us(kBinary), TelnetEngine::Q::kNo);
  EXPECT_EQ(e.him(kBinary), TelnetEngine::Q::kNo);
  // A later change of mind is agreed to once.
  feed(e, iac({kIac, kDo, kBinary, kIac, kDo, kBinary}));
  EXPECT_EQ(e.take_control(), iac({kIac, kWill, kBinary}));
}

TEST_F(Engine, ServerFlippingAnOptionForeverGetsOneAnswerPerFlip) {
  e.take_control();
  std::string flips;
  for (int i = 0; i < 1000; ++i) flips += iac({kIac, kWill, kEcho, kIac, kWont, kEcho});
  feed(e, flips);
  // Each flip is two three-byte commands in and two three-byte answers out, so 1000 flips give
  // 6000 bytes.
  EXPECT_EQ(e.take_control().size(), 1000u * 6);  // DO, DONT: never more than it sent
}

// Without binary a CR gets a NUL after it, while LF passes as it is. Once DO BINARY accepts our
// offer, the CR goes out alone: the 0 at the end of the second result is the third byte encoded,
// not padding. IAC is doubled in both modes.
TEST_F(Engine, EscapesIacAlwaysAndCrOnlyWithoutBinary) {
  std::string out;
  for (uint8_t b : {uint8_t{'a'}, uint8_t{0xFF}, uint8_t{'\r'}, uint8_t{'\n'}}) e.encode(b, &out);
  EXPECT_EQ(out, iac({'a', kIac, kIac, '\r', 0, '\n'}));
  feed(e, iac({kIac, kDo, kBinary}));
  out.clear();
  for (uint8_t b : {uint8_t{0xFF}, uint8_t{'\r'}, uint8_t{0}}) e.encode(b, &out);
  EXPECT_EQ(out, iac({kIac, kIac, '\r', 0}));
}

// For input it is the server's WILL BINARY that counts. Until then the NUL after a CR is dropped
// and CR LF is left whole; afterwards CR NUL is two data bytes. The CR that ends the first read is
// delivered at once, so the engine must remember it to drop a NUL that opens the next.
TEST_F(Engine, UndoesCrNulUntilTheServerIsBinary) {
  EXPECT_EQ(feed(e, iac({'a', '\r', 0, 'b', '\r', '\n', kIac, kIac, '\r'})),
            iac({'a', '\r', 'b', '\r', '\n', kIac, '\r'}));
  EXPECT_EQ(feed(e, iac({0, 'c'})), "c");  // the NUL of a CR split across reads
  feed(e, iac({kIac, kWill, kBinary}));
  EXPECT_EQ(feed(e, iac({'\r', 0, kIac, kIac})), iac({'\r', 0, kIac}));
}

// The stream asks for the terminal type once before the option is agreed and once after. Neither
// engine's opening offers are taken, so they are part of both control strings compared at the end.
TEST_F(Engine, ByteByByteInputGivesWhatWholeInputGives) {
  std::string stream =
      iac({'x',       kIac, kWill, kEcho, kIac, kIac,          kIac, kSb, kTerminalType,
           kTypeSend, kIac, kSe,   kIac,  kDo,  kTerminalType, kIac, kSb, kTerminalType,
           kTypeSend, kIac, kSe,   'y',   kIac, 241,           'z'});
  TelnetEngine whole;
  whole.start();
  std::string whole_data = feed(whole, stream);
  std::string split_data;
  for (char c : stream) split_data += feed(e, std::string(1, c));
  EXPECT_EQ(split_data, iac({'x', kIac, 'y', 'z'}));
  EXPECT_EQ(whole_data, split_data);
  EXPECT_EQ(whole.take_control(), e.take_control());
}

// A request before DO TERMINAL-TYPE is ignored, not saved up; once agreed, each request gets its
// own reply.
TEST_F(Engine, AnswersTerminalTypeWithAnsiOnlyOnceAgreed) {
  e.take_control();
  std::string send = iac({kIac, kSb, kTerminalType, kTypeSend, kIac, kSe});
  feed(e, send);
  EXPECT_EQ(e.take_control(), "");
  feed(e, iac({kIac, kDo, kTerminalType}) + send + send);
  std::string is = iac({kIac, kSb, kTerminalType, kTypeIs}) + "ANSI" + iac({kIac, kSe});
  EXPECT_EQ(e.take_control(), iac({kIac, kWill, kTerminalType}) + is + is);
}

TEST_F(Engine, SendsTheWindowSizeWhenAgreedAndWhenItChanges) {
  e.take_control();
  e.set_window(132, 43);
  EXPECT_EQ(e.take_control(), "");  // not agreed yet
  feed(e, iac({kIac, kDo, kWindowSize}));
  // Width then height, two bytes each with the high byte first: 132 is 0 132 and 43 is 0 43. For
  // the later 255 by 511 the bytes are 0 255 and 1 255, and each 255 is sent twice.
  EXPECT_EQ(e.take_control(), iac({kIac, kSb, kWindowSize, 0, 132, 0, 43, kIac, kSe}));
  e.set_window(132, 43);
  EXPECT_EQ(e.take_control(), "");
  e.set_window(255, 511);  // 0xFF inside is doubled
  EXPECT_EQ(e.take_control(),
            iac({kIac, kSb, kWindowSize, 0, kIac, kIac, 1, kIac, kIac, kIac, kSe}));
}

TEST_F(Engine, EndlessSubnegotiationIsBoundedAndDropped) {
  e.take_control();
  feed(e, iac({kIac, kDo, kTerminalType}));
  e.take_control();
  std::string flood = iac({kIac, kSb, kTerminalType, kTypeSend});
  flood += std::string(100000, 'x');
  EXPECT_EQ(feed(e, flood), "");
  // The engine is still inside the subnegotiation from the previous feed, so IAC SE closes it and
  // only the 'a' after it is data.
  EXPECT_EQ(feed(e, iac({kIac, kSe, 'a'})), "a");
  EXPECT_EQ(e.take_control(), "");  // too long to be a request: ignored
  // A subnegotiation cut short by a command: the command counts.
  EXPECT_EQ(feed(e, iac({kIac, kSb, kTerminalType, kTypeSend, kIac, kWill, kEcho, 'b'})), "b");
  EXPECT_EQ(e.take_control(), iac({kIac, kDo, kEcho}));
}

// The constructor's true makes the engine offer the com port option; by default it refuses it.
// Before the server's DO, send_com_port returns false. Afterwards on_com_port_ready fires once,
// and a report arrives without its option byte and with the doubled IAC made single.
TEST(EngineComPort, OffersTheOptionAndPassesItsReportsOn) {
  TelnetEngine e(true);
  std::string reports;
  int ready = 0;
  e.on_com_port = [&](const std::string& p) { reports += p; };
  e.on_com_port_ready = [&] { ++ready; };
  e.start();
  EXPECT_NE(e.take_control().find(iac({kIac, kWill, kComPort})), std::string::npos);
  EXPECT_FALSE(e.send_com_port(1, "x"));
  feed(e, iac({kIac, kDo, kComPort, kIac, kSb, kComPort, 107, kIac, kIac, kIac, kSe}));
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(reports, iac({107, kIac}));
  EXPECT_TRUE(e.send_com_port(1, iac({0, 0, 0x25, 0x80})));
  EXPECT_EQ(e.take_control(), iac({kIac, kSb, kComPort, 1, 0, 0, 0x25, 0x80, kIac, kSe}));
}

}  // namespace
}  // namespace otty
