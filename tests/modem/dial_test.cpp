/*
 * Drives dial and hang_up against a fake line that plays the modem, and checks the outcome code,
 * the screen, the bytes sent and the changes of DTR. A test sets the answer and the delays before
 * it dials. The send hook notes the time of the command and queues the answer; the wait hook
 * raises carrier when it is due and drops it while DTR is off. Both delays therefore count from
 * the moment the command is sent.
 */
#include "modem/dial.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "config/system_state.h"
#include "modem/hang_up.h"
#include "platform/fake_platform.h"
#include "serial/serial.h"

namespace otty {
namespace {

// A modem that answers the dial command with scripted lines and raises
// carrier at a given time after it.
struct DialTest : testing::Test {
  FakePlatform fake;
  std::string answer;  // what the modem sends after the command
  int64_t answer_after_ms = 500;
  int64_t carrier_after_ms = -1;  // -1: never
  int64_t dialed_at_ms = -1;

  void SetUp() override {
    config = Config{};
    system_state = SystemState{};
    fake.line.set_carrier(false);
    ASSERT_TRUE(com_open(0));
    com_set_baud(1200);
    fake.line.on_send = [this](FakeLine& line, std::string_view chunk) {
      // Only the first command is answered. A test that dials more than once must set dialed_at_ms
      // back to -1 before each call.
      if (chunk.find('\r') == std::string_view::npos || dialed_at_ms >= 0) return;
      dialed_at_ms = line.clock()->now_ms();
      line.inject(answer, answer_after_ms);
    };
    fake.line.on_wait = [this](FakeLine& line) {
      if (line.dtr && carrier_after_ms >= 0 && dialed_at_ms >= 0 &&
          line.clock()->now_ms() >= dialed_at_ms + carrier_after_ms) {
        line.set_carrier(true);
      }
      // Runs after the raise above, so with DTR off the line never keeps its carrier.
      if (!line.dtr) line.set_carrier(false);
    };
    // Clears what opening the port and setting its speed may have recorded, so that tests see only
    // what dial or hang_up did.
    fake.line.take_sent();
    fake.line.dtr_history.clear();
  }
  void TearDown() override { com_close(); }
  // A hang-up shows as DTR having been off at some time, even though it is on again by the end.
  bool hung_up() const {
    for (bool on : fake.line.dtr_history) {
      if (!on) return true;
    }
    return false;
  }
};

TEST_F(DialTest, TranslationRulesFirstMatchWins) {
  const struct {
    const char* number;
    const char* dialed;
  } cases[] = {
      {"1-999-123", "9-123"},
      {"1-998-123", "1-998-123"},
      {"1-406-555-1", "555-1"},
      {"12.34", "12,34"},
      {"", ""},
  };
  // 1-406-555-1 fits the second and the third rule; the second comes first and gives 555-1, where
  // the third would give X555-1. A number that fits no rule is dialed unchanged, apart from a
  // period, which becomes a comma.
  config.dial = {{"1-999-", "9-", ""}, {"1-406-555-", "555-", ""}, {"1-406-", "X", ""}};
  for (const auto& c : cases) {
    dialed_at_ms = -1;
    answer = "BUSY\r";
    fake.console.take_screen();
    fake.line.take_sent();
    EXPECT_EQ(dial(c.number, 1200), kDialBusy);
    EXPECT_EQ(fake.console.screen.rfind(std::string("Dialing ") + c.dialed + " at 1200 baud\n", 0),
              0u)
        << fake.console.screen;
    EXPECT_EQ(fake.line.sent(), std::string("ATDT") + c.dialed + "\r");
  }
}

TEST_F(DialTest, EmptyMatchPrefixTakesEveryNumberAndSuffixIsAppended) {
  // An empty prefix removes nothing, so the result is 9, then 555,0100, then #.
  config.dial = {{"", "9,", "#"}};
  answer = "NO CARRIER\r";
  EXPECT_EQ(dial("555.0100", 1200), kDialNoAnswer);
  EXPECT_EQ(fake.line.sent(), "ATDT9,555,0100#\r");
}

TEST_F(DialTest, BlankingSendsBlanksAfterPrintingTheNumber) {
  system_state.dial_blanking = 1;
  answer = "BUSY\r";
  EXPECT_EQ(dial("5550123", 2400), kDialBusy);
  EXPECT_EQ(fake.console.screen.rfind("Dialing 5550123 at 2400 baud\n", 0), 0u);
  // One blank for each of the seven digits: the screen shows the number, but the modem does not
  // get it.
  EXPECT_EQ(fake.line.sent(), "ATDT       \r");
  EXPECT_EQ(fake.line.speed, 2400);
}

TEST_F(DialTest, EachFinalReplyGivesItsOutcomeAndHangsUp) {
  // Blank lines and the echoed command in front of a reply must be skipped, and three wordings of
  // a missing dial tone count as one outcome.
  const struct {
    const char* reply;
    int outcome;
  } cases[] = {
      {"NO TONE\r", kDialNoTone},
      {"NO DIALTONE\r", kDialNoTone},
      {"NO DIAL TONE\r\n", kDialNoTone},
      {"\r\nBUSY\r\n", kDialBusy},
      {"ATDT555\rNO CARRIER\r", kDialNoAnswer},
      {"\r\nNO ANSWER\r\n", kDialNoAnswer},
  };
  for (const auto& c : cases) {
    dialed_at_ms = -1;
    fake.line.dtr_history.clear();
    answer = c.reply;
    fake.console.take_screen();
    EXPECT_EQ(dial("555", 1200), c.outcome) << c.reply;
    EXPECT_TRUE(hung_up()) << c.reply;
    // dial prints nothing about a failure; the caller finds the words in dial_result_text by the
    // outcome code.
    EXPECT_EQ(fake.console.screen, "Dialing 555 at 1200 baud\n") << c.reply;
  }
  EXPECT_STREQ(dial_result_text[kDialNoTone], "No dial tone");
  EXPECT_STREQ(dial_result_text[kDialNoResponse], "No response from modem");
}

TEST_F(DialTest, NoReplyAndNoCarrierForTwoMinutesIsNoResponse) {
  EXPECT_EQ(dial("555", 1200), kDialNoResponse);
  EXPECT_GE(fake.clock.now_ms(), 120'000);
  EXPECT_LT(fake.clock.now_ms(), 130'000);  // the hang-up's 3 s included
  EXPECT_TRUE(hung_up());
}

TEST_F(DialTest, Connect1200At2400DropsTheSpeedAndCarrierConnects) {
  answer = "CONNECT 1200\r\n";
  // The reply comes at 500 ms and lowers the speed; carrier follows at 2000 ms, and only then is
  // the connection announced, at the new speed.
  carrier_after_ms = 2000;
  EXPECT_EQ(dial("555", 2400), kDialConnected);
  EXPECT_EQ(fake.console.screen,
            "Dialing 555 at 2400 baud\nDropped to 1200 baud\n\aConnected at 1200 baud\n");
  EXPECT_EQ(fake.line.speed, 1200);
  EXPECT_FALSE(hung_up());
}

TEST_F(DialTest, Connect1200At1200ChangesNothing) {
  answer = "CONNECT 1200\r";
  carrier_after_ms = 2000;
  EXPECT_EQ(dial("555", 1200), kDialConnected);
  EXPECT_EQ(fake.console.screen, "Dialing 555 at 1200 baud\n\aConnected at 1200 baud\n");
}

TEST_F(DialTest, CarrierAtTheEndWinsOverNoCarrier) {
  answer = "NO CARRIER\r";
  // The same 500 ms as the answer, so both are there together and carrier has to decide.
  carrier_after_ms = 500;  // up by the time the reply is read
  EXPECT_EQ(dial("555", 1200), kDialConnected);
  EXPECT_NE(fake.console.screen.find("\aConnected at 1200 baud\n"), std::string::npos);
  EXPECT_FALSE(hung_up());
}

TEST_F(DialTest, DialingDuringACallReportsTheConnectionAtOnce) {
  fake.line.set_carrier(true);
  carrier_after_ms = 0;
  EXPECT_EQ(dial("555", 1200), kDialConnected);
  EXPECT_EQ(fake.line.sent(), "ATDT555\r");
  // Far below the 500 ms of the answer, so dial cannot have waited for a reply.
  EXPECT_LT(fake.clock.now_ms(), 100);
}

TEST_F(DialTest, VoiceReturnsAtOnceWithoutHangingUp) {
  answer = "VOICE\r";
  // VOICE counts as connected although carrier never rises; the line stays up for the person who
  // takes over.
  EXPECT_EQ(dial("555", 1200), kDialConnected);
  EXPECT_EQ(fake.console.screen, "Dialing 555 at 1200 baud\nModem reports voice connection\n");
  EXPECT_FALSE(hung_up());
}

TEST_F(DialTest, EscapeAbortsAndHangsUpButOtherKeysAreDropped) {
  // The x comes first and must neither end the call nor reach the modem, so the run lasts until
  // Escape at 3000 ms.
  fake.console.type("x", 1000);
  fake.console.type("\x1b", 3000);
  EXPECT_EQ(dial("555", 1200), kDialAborted);
  EXPECT_GE(fake.clock.now_ms(), 3000);
  EXPECT_TRUE(hung_up());
  EXPECT_EQ(fake.line.sent(), "ATDT555\r");
}

TEST_F(DialTest, ANumberTooLongForTheModemIsNotDialed) {
  // The rule turns 5 into 98 + 1 + 2 = 101 characters. The outcome is the same as for Escape, but
  // no byte is sent.
  config.dial = {{"", std::string(98, '1'), "99"}};
  EXPECT_EQ(dial("5", 1200), kDialAborted);
  EXPECT_EQ(fake.line.sent(), "");
}

TEST_F(DialTest, HangUpWarnsWhenCarrierStaysAndDiscardsWhatArrived) {
  // Without the hook nothing drops carrier when DTR goes off, which plays a modem that ignores
  // DTR.
  fake.line.on_wait = nullptr;
  fake.line.set_carrier(true);
  // Arrives halfway through the 3 s wait, so it must be thrown away at the end and not just at the
  // start.
  fake.line.inject("junk", 1500);
  hang_up();
  EXPECT_EQ(fake.console.screen, "- \aUnable to force carrier off\a\n");
  ASSERT_EQ(fake.line.dtr_history.size(), 2u);
  EXPECT_FALSE(fake.line.dtr_history[0]);
  EXPECT_TRUE(fake.line.dtr_history[1]);
  EXPECT_GE(fake.clock.now_ms(), 3000);
  EXPECT_EQ(com_getc(0), -1);
}

TEST_F(DialTest, HangUpIsQuietWhenCarrierGoes) {
  fake.line.set_carrier(true);
  hang_up();
  EXPECT_EQ(fake.console.screen, "");
  EXPECT_TRUE(fake.line.dtr);
}

TEST_F(DialTest, HangUpIsQuietWhereCarrierIsAlwaysTakenAsPresent) {
  fake.line.on_wait = nullptr;
  fake.line.set_carrier(true);
  // Carrier now reads as present whatever the modem does, so its staying up proves nothing and
  // must not cause the warning. DTR is still dropped and raised once.
  fake.line.carrier_signal = false;
  hang_up();
  EXPECT_EQ(fake.console.screen, "");
  EXPECT_EQ(fake.line.dtr_history, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace otty
