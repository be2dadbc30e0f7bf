// The Modem7 filename exchange against scripted peers on the fake line.
#include "transfer/modem7.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "transfer/modem7_peer.h"

namespace otty {
namespace {

// Eleven characters as sent on the line: eight for the name, three for the extension, both padded
// with spaces. The tests below compare against this exact spacing.
const std::string kAB = "A       B  ";

size_t count(const std::string& s, char c) { return std::count(s.begin(), s.end(), c); }

// The path or drive prefix goes first, then the name splits at its first dot, so "a.b.c" keeps
// ".C" inside the extension. Each part is cut to its width: "longfilename.text" gives LONGFILE and
// TEX.
TEST(Modem7Field, NamesBecomeElevenUpperCaseCharacters) {
  struct Case {
    const char* name;
    const char* field;
  };
  const Case cases[] = {
      {"A.B", "A       B  "},         {"read.me", "READ    ME "},
      {"NOEXT", "NOEXT      "},       {"C:\\FILES\\X.TXT", "X       TXT"},
      {"dir/sub/y.c", "Y       C  "}, {"dir\\x/y.c", "Y       C  "},
      {"B:Z.DOC", "Z       DOC"},     {"longfilename.text", "LONGFILETEX"},
      {"a.b.c", "A       B.C"},
  };
  for (const Case& c : cases) EXPECT_EQ(modem7_field(c.name), c.field) << c.name;
  // The sum starts at 26 (0x1A) and keeps the low byte: 26 + 65 + 66 + 9 spaces of 32 = 445, and
  // 445 - 256 = 189.
  EXPECT_EQ(modem7_checksum(kAB), 189);
}

TEST(Modem7Name, BuiltFromTheFieldAndRefusedWhenUnsafe) {
  struct Case {
    std::string collected;
    const char* name;  // "" = refused
  };
  // Separators count within the eight name characters: "AB/CD   " leaves "CD", and a field whose
  // last separator has nothing after it leaves no name. The "A\x01" literal is split from "B"
  // because B is a hex digit and would be read as part of the escape.
  const Case cases[] = {
      {kAB, "A.B"},
      {"README     ", "README"},  // a blank extension means none
      {"README  TXT", "README.TXT"},
      {"READ", "READ"},  // a short field
      {"README  TXTGARBAGE", "README.TXT"},
      {"AB/CD   TXT", "CD.TXT"},  // reduced to the file-name part
      {"X:\\EVIL EXE", "EVIL.EXE"},
      {"AB\\CD/EF   ", "EF"},  // the last separator of any kind counts
      {"HT\\/       ", ""},
      {"..         ", ""},
      {".          ", ""},
      {"        BAT", ""},  // no name part: would be hidden
      {"           ", ""},
      {"../../     ", ""},
      {std::string("A\x01") + "B     TXT", ""},
      {std::string("AB\x7F") + "     TXT", ""},
      {"AB      T\nT", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(modem7_name(c.collected), c.name) << c.collected;
}

TEST(ControlName, EveryByteHasItsText) {
  const char* const controls[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                  "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                  "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  for (int v = 0; v < 256; ++v) {
    std::string expected;
    if (v < 32) {
      expected = controls[v];
    } else if (v == 32) {
      // Space needs its own branch; the printable range below would expect a bare " ", which can't
      // be seen on the screen.
      expected = "SP";
    } else if (v < 127) {
      expected = std::string(1, static_cast<char>(v));
    } else if (v == 127) {
      expected = "DEL";
    } else {
      // Two hex digits, the "h" and the terminator take four bytes, so eight are ample for values
      // up to 255.
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02xh", v);
      expected = hex;
    }
    EXPECT_EQ(control_name(v), expected) << v;
  }
  EXPECT_STREQ(control_name(0x1C3), "c3h");  // only the low 8 bits count
}

class ReceiveFilename : public ::testing::Test {
 protected:
  FakePlatform fake;
  Modem7SenderPeer peer;
  // The line's callback keeps a pointer to the peer, so a test can still set the peer's fields
  // after this has run. Tests that need another far end replace on_send.
  void SetUp() override {
    com_open(0);
    peer.attach(fake.line);
  }
};

TEST_F(ReceiveFilename, TakesTheFieldAndAnswersItsChecksum) {
  peer.field = kAB;
  const char* name = receive_filename();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "A.B");
  EXPECT_TRUE(peer.confirmed);
  // One NAK asks for the field and one ACK answers each of its 11 characters. The ACK for the last
  // one draws SUB from the peer, and the checksum byte 0xBD replies to that.
  EXPECT_EQ(fake.line.sent(), "\x15" + std::string(11, '\x06') + "\xBD");  // 189
  EXPECT_EQ(fake.console.screen, "Waiting for filename: " + kAB + " -- Good filename\n");
}

TEST_F(ReceiveFilename, RestartsOnU) {
  peer.field = "README  TXT";
  // The peer sends R, E and A, then answers the third ACK with "u". Its restart applies to the
  // first offer alone, so the second NAK gets the whole field.
  peer.restart_after = 3;
  const char* name = receive_filename();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "README.TXT");
  EXPECT_EQ(peer.offers, 2);
  EXPECT_EQ(fake.console.screen,
            "Waiting for filename: REA -- Restarting\n"
            "Waiting for filename: README  TXT -- Good filename\n");
}

TEST_F(ReceiveFilename, BadFilenameWhenTheSenderRejectsTheChecksum) {
  peer.field = kAB;
  // The checksum is right both times; the peer rejects it on its first offer to force a second
  // round.
  peer.nak_first_sum = true;
  ASSERT_NE(receive_filename(), nullptr);
  EXPECT_EQ(peer.offers, 2);
  EXPECT_NE(fake.console.screen.find(" -- Bad filename\nWaiting for filename: "),
            std::string::npos);
}

TEST_F(ReceiveFilename, ReportsLineNoiseByName) {
  // Each stray byte makes the receiver ask again, so counting NAKs steps through the script: a
  // high byte, a control character, then EOT to end the loop. The noise lines end in "\r", not a
  // newline.
  int naks = 0;
  fake.line.on_send = [&](FakeLine& l, std::string_view chunk) {
    if (chunk.find('\x15') == std::string_view::npos) return;
    ++naks;
    if (naks == 1) l.inject("\xC3", 10);
    if (naks == 2) l.inject("\r", 10);
    if (naks == 3) l.inject("\x04", 10);
  };
  EXPECT_EQ(receive_filename(), nullptr);
  EXPECT_EQ(fake.console.screen,
            "Waiting for filename: Line noise: c3h \r"
            "Waiting for filename: Line noise: CR \r"
            "Waiting for filename: All files received\n");
}

TEST_F(ReceiveFilename, EotAtOnceEndsTheBatch) {
  fake.line.on_send = [](FakeLine& l, std::string_view) { l.inject("\x04", 10); };
  EXPECT_EQ(receive_filename(), nullptr);
  EXPECT_EQ(fake.console.screen, "Waiting for filename: All files received\n");
}

TEST_F(ReceiveFilename, SilentLineGetsANakEveryFiveSecondsForAMinute) {
  fake.line.on_send = nullptr;
  EXPECT_EQ(receive_filename(), nullptr);
  // One NAK per 5 s wait over 60 s makes 12.
  EXPECT_EQ(fake.line.sent(), std::string(12, '\x15'));
  EXPECT_EQ(count(fake.console.screen, '\n'), 13u);  // 12 time-outs and the verdict
  EXPECT_NE(fake.console.screen.find("Timeout\nUnable to get filename\n"), std::string::npos);
}

TEST_F(ReceiveFilename, StoresNoMoreThanItsBufferButCountsEveryCharacter) {
  // The peer confirms a sum over its whole field: 26 + 834 + 300 * 90 = 27860, low byte 212.
  // Summing just the first 11 characters would give 92 and be rejected.
  peer.field = "LONGNAMEEXT" + std::string(300, 'Z');
  const char* name = receive_filename();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "LONGNAME.EXT");
  EXPECT_TRUE(peer.confirmed);  // the checksum covered all 311 characters
}

TEST_F(ReceiveFilename, EndlessFieldEndsWithTheOverallDeadline) {
  // Each ACK draws another character a second later, well inside the 5 s wait, so no single wait
  // times out and the overall limit has to stop the loop.
  fake.line.on_send = [](FakeLine& l, std::string_view chunk) {
    for (char c : chunk) {
      if (c == '\x15') l.inject("\x06X", 10);
      if (c == '\x06') l.inject("X", 1000);
    }
  };
  EXPECT_EQ(receive_filename(), nullptr);
  EXPECT_LE(fake.clock.now_ms(), 62'000);
  EXPECT_NE(fake.console.screen.find("Unable to get filename\n"), std::string::npos);
}

TEST_F(ReceiveFilename, UnsafeNameIsRefusedAfterAGoodExchange) {
  peer.field = "..         ";
  EXPECT_EQ(receive_filename(), nullptr);
  // The peer judges the checksum alone, so it sees success; the refusal comes afterwards, on the
  // receiver's side.
  EXPECT_TRUE(peer.confirmed);
  EXPECT_NE(fake.console.screen.find("Good filename\nFilename refused"), std::string::npos);
}

TEST_F(ReceiveFilename, EscapeAndLostCarrierEndTheExchange) {
  fake.line.on_send = nullptr;
  // Escape at 7 s falls in the second 5 s wait, hence one time-out on the screen before the abort.
  fake.console.press(27, 7000);
  EXPECT_EQ(receive_filename(), nullptr);
  EXPECT_EQ(fake.console.screen,
            "Waiting for filename: Timeout\nWaiting for filename:  -- Aborted by operator\n");

  // Empties the screen so that the next comparison sees the second call's output alone.
  fake.console.take_screen();
  fake.line.set_carrier(false);
  EXPECT_EQ(receive_filename(), nullptr);
  EXPECT_EQ(fake.console.screen, "Waiting for filename:  -- Lost carrier\n");
}

class SendFilename : public ::testing::Test {
 protected:
  FakePlatform fake;
  Modem7ReceiverPeer peer;
  void SetUp() override {
    com_open(0);
    peer.attach(fake.line);
    // The sender waits for a NAK before it sends anything, so the first request is queued here. It
    // also makes requests 1, which the peer's first-offer faults depend on.
    peer.request(fake.line);
  }
};

TEST_F(SendFilename, SendsTheFieldAndTheChecksumIsConfirmed) {
  EXPECT_EQ(send_filename("some/dir/a.b"), 1);
  EXPECT_EQ(peer.got, kAB);
  EXPECT_TRUE(peer.done);
  // ACK accepts the request, SUB ends the field, and the last ACK confirms the peer's checksum.
  EXPECT_EQ(fake.line.sent(), "\x06" + kAB + "\x1A\x06");
  EXPECT_EQ(fake.console.screen, "Sending filename: " + kAB + " -- Good checksum\n");
}

TEST_F(SendFilename, RestartsWithUWhenACharacterIsRejected) {
  // The peer rejects the fourth character, the D of READ. Its count of requests rises again only
  // when it receives "u", so 2 shows that the sender asked for the restart.
  peer.nak_at = 4;
  EXPECT_EQ(send_filename("READ.ME"), 1);
  EXPECT_EQ(peer.requests, 2);
  EXPECT_EQ(peer.got, "READ    ME ");
  EXPECT_EQ(fake.console.screen,
            "Sending filename: READ -- Restarting\n"
            "Sending filename: READ    ME  -- Good checksum\n");
}

TEST_F(SendFilename, BadChecksumStartsAgain) {
  // The first reply is 190 instead of 189; the second is correct.
  peer.wrong_first_sum = true;
  EXPECT_EQ(send_filename("A.B"), 1);
  EXPECT_EQ(peer.requests, 2);
  EXPECT_NE(fake.console.screen.find(" -- Bad checksum\nSending filename: "), std::string::npos);
}

// Uses no fixture, since its SetUp would queue the NAK that must be absent here.
TEST(SendFilenameAlone, NoiseAndSilenceInsteadOfARequestFailAfterAMinute) {
  FakePlatform fake;
  com_open(0);
  fake.line.inject("\xC3", 10);
  EXPECT_EQ(send_filename("A.B"), 0);
  EXPECT_EQ(fake.line.sent(), "");
  const std::string& screen = fake.console.screen;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(screen.rfind("Line noise\nTimeout\nTimeout\n", 0), 0u) << screen;
  EXPECT_NE(screen.find("Timeout\nFailed to send name\n"), std::string::npos);
}

TEST_F(SendFilename, GivesUpAfterTwentyCountedRestarts) {
  fake.line.on_send = [](FakeLine& l, std::string_view chunk) {
    for (char c : chunk) {
      if (c == 'u')
        l.inject("\x15", 10);
      else if (c != '\x06')
        l.inject("\x15", 10);  // every character rejected
    }
  };
  EXPECT_EQ(send_filename("A.B"), 0);
  // Twenty restarts are allowed; the one that exceeds the limit still sends its "u" before the
  // sender gives up, which makes 21.
  EXPECT_EQ(count(fake.line.sent(), 'u'), 21u);
  EXPECT_NE(fake.console.screen.find(" -- Restarting\nFailed to send name\n"), std::string::npos);
}

TEST(SendBatchEnd, AnswersTheRequestWithEot) {
  FakePlatform fake;
  com_open(0);
  // The two bytes before the NAK must be skipped without an answer.
  fake.line.inject("xy\x15", 3000);
  send_batch_end();
  EXPECT_EQ(fake.line.sent(), "\x04");
  EXPECT_EQ(fake.console.screen, "Final end marker sent\n");
}

TEST(SendBatchEnd, GivesUpSilentlyAfterTenSeconds) {
  FakePlatform fake;
  com_open(0);
  // The request comes a second after the 10 s limit, so an EOT on the line or a clock at 11 s
  // would mean the wait ran too long.
  fake.line.inject("\x15", 11'000);
  send_batch_end();
  EXPECT_EQ(fake.line.sent(), "");
  EXPECT_EQ(fake.console.screen, "");
  EXPECT_LT(fake.clock.now_ms(), 11'000);
}

}  // namespace
}  // namespace otty

namespace otty {
namespace {

// Whatever a peer sends, each side of the exchange ends within its minute.
TEST(Modem7Noise, RandomBytesNeverHoldEitherSide) {
  // Fixed seeds make a failure repeatable. Both sides draw from one generator, so replaying side 1
  // of a seed means running side 0 first.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    // Bytes the protocol reacts to are likelier than others.
    const char favourites[] = {'\x04', '\x06', '\x15', '\x1A', 'u', 'A', ' ', '\xBD'};
    auto noise = [&random, &favourites](FakeLine& l, std::string_view) {
      const int n = static_cast<int>(random() % 4);
      for (int i = 0; i < n; ++i) {
        const char c = random() % 2 ? favourites[random() % sizeof favourites]
                                    : static_cast<char>(random() & 0xFF);
        l.inject(std::string(1, c), static_cast<int64_t>(random() % 6000));
      }
    };
    for (int side = 0; side < 2; ++side) {
      FakePlatform fake;
      com_open(0);
      fake.line.on_send = noise;
      // Replies alone would dry up whenever a side stops sending, so about one wait in 50 brings
      // noise unprompted.
      fake.line.on_wait = [&](FakeLine& l) {
        if (random() % 50 == 0) noise(l, {});
      };
      // The receiver checks its minute before every wait; the sender only
      // before each attempt, which may then take 12 waits of 5 s.
      int64_t limit = 66'000;
      if (side == 0) {
        const char* name = receive_filename();
        if (name != nullptr) {
          // Noise may happen to form a valid exchange; a name that results must still pass the
          // name check.
          EXPECT_FALSE(modem7_name(name).empty());
        }
      } else {
        // A request up front takes the sender past its first wait and into the field, where noise
        // can reach more of its states.
        fake.line.inject("\x15");
        send_filename("A.B");
        // 60 s of attempts, plus a last one of 12 * 5 = 60 s, plus 6 s of slack.
        limit = 126'000;
      }
      EXPECT_LE(fake.clock.now_ms(), limit) << "seed " << seed << " side " << side;
    }
  }
}

}  // namespace
}  // namespace otty
