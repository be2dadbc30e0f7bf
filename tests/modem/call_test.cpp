/*
 * Runs the call command from the typed answer to the final screen text, against a fake console,
 * clock and serial line. SetUp writes a small nodelist in one directory, makes another one current
 * and hooks the line, so that a dial command gets its reply from a table. A test fills in that
 * table and the keys, runs call_command, then compares the screen and the list of numbers that
 * reached the modem.
 */
#include "modem/call.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "config/config.h"
#include "config/system_state.h"
#include "nodelist/list_fixture.h"
#include "nodelist/user_list.h"
#include "platform/fake_platform.h"
#include "serial/serial.h"

namespace otty {
namespace {

// Matches may overlap, because the search goes on one character after the last hit.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A modem that answers each dialed number with its scripted reply; CONNECT
// raises carrier, which goes when DTR drops. The picker's files live in the
// home directory; the command starts and ends in the start directory.
class CallTest : public testing::Test {
 protected:
  void SetUp() override {
    config = Config{};
    system_state = SystemState{};
    config.net = 5;
    config.node = 2;
    config.baud = 2400;
    config.home_directory = home.path();
    config.start_directory = start.path();
    list.net(5, "Five", "Fiveville", true)
        .node(1, "One", "Oneplace", "555-0001", 2400)
        .node(3, "Three", "Threeplace", "555-0003", 300)
        .node(20, "Twenty", "Twentyplace", "555-0020", 9600)
        .node(21, "Slow", "Slowplace", "555-0021", 0);
    // Has to come before the change of directory below, as the list belongs in home.
    list.write();
    close_user_lists();
    std::filesystem::current_path(start.path());

    fake.line.set_carrier(false);
    ASSERT_TRUE(com_open(0));
    fake.line.on_send = [this](FakeLine& line, std::string_view chunk) { modem(line, chunk); };
    fake.line.on_wait = [this](FakeLine& line) {
      // The DTR check comes first, so a carrier that falls due in the same wait is still raised.
      if (!line.dtr) line.set_carrier(false);
      if (carrier_at_ms >= 0 && line.clock()->now_ms() >= carrier_at_ms) {
        line.set_carrier(true);
        // Back to -1 so that the carrier is raised once per call and does not return after a
        // hang-up.
        carrier_at_ms = -1;
      }
    };
  }
  // The port is closed while the fake line, a member of this fixture, still exists.
  void TearDown() override { com_close(); }

  void modem(FakeLine& line, std::string_view chunk) {
    // A command may arrive in several chunks, so they are gathered until the CR is there.
    command_ += chunk;
    size_t cr = command_.find('\r');
    if (cr == std::string::npos) return;
    // In "ATDT555-0001\r" the CR is at 12, so 12 - 4 = 8 characters are taken. Any command sent
    // here must have at least four characters before its CR.
    std::string number = command_.substr(4, cr - 4);  // after "ATDT"
    command_.erase(0, cr + 1);
    dialed += number + " ";
    // A number without a script gets an empty reply, which reaches the program as blank lines.
    // CONNECT sends no text at all, only carrier 3 s later.
    std::string reply = replies[number];
    if (reply == "CONNECT")
      carrier_at_ms = line.clock()->now_ms() + 3000;
    else
      line.inject("\r\n" + reply + "\r\n", 2000);
  }

  // Declared before home, so home is constructed last and is the current directory when SetUp
  // writes the list.
  ListDir start;
  ListDir home;  // current while the list is written
  ListWriter list;
  FakePlatform fake;
  std::map<std::string, std::string> replies;
  std::string dialed;
  int64_t carrier_at_ms = -1;
  std::string command_;
  SavedRecords saved_;
};

TEST_F(CallTest, BusyNodeIsDialedAgainAndAgainUntilEscape) {
  replies["555-0001"] = "BUSY";
  fake.console.type("5/1\n");
  // Escape comes 30 s into the run, long enough for several busy replies at 2 s each.
  fake.console.press(27, 30000);
  call_command();
  const std::string attempt =
      "Calling 5/1, One of Five, Oneplace\n"
      "Dialing 555-0001 at 2400 baud\n";
  std::string screen = fake.console.screen;
  EXPECT_EQ(screen.rfind("Call who? " + attempt + "Busy\n" + attempt + "Busy\n" + attempt, 0), 0u)
      << screen;
  size_t attempts = count(screen, attempt);
  EXPECT_GE(attempts, 4u);
  // The last attempt is cut short by Escape, so it has no Busy line.
  EXPECT_EQ(count(screen, "Busy\n"), attempts - 1);
  EXPECT_EQ(count(dialed, "555-0001 "), attempts);
  // The 8 is the length of "Aborted\n"; the screen must end with one full attempt and that word.
  EXPECT_EQ(screen.substr(screen.size() - attempt.size() - 8), attempt + "Aborted\n");
}

TEST_F(CallTest, ThreeNodesOfWhichTheThirdAnswers) {
  replies["555-0001"] = "BUSY";
  replies["555-0003"] = "NO CARRIER";
  replies["555-0020"] = "CONNECT";
  // Bare node numbers are looked up in the configured net, 5, and dialed in the order typed.
  fake.console.type("1 3 20\n");
  call_command();
  // The speed is the smaller of the node's and the configured one.
  EXPECT_EQ(fake.console.screen,
            "Call who? "
            "Calling 5/1, One of Five, Oneplace\n"
            "Dialing 555-0001 at 2400 baud\n"
            "Busy\n"
            "Calling 5/3, Three of Five, Threeplace\n"
            "Dialing 555-0003 at 300 baud\n"
            "No answer\n"
            "Calling 5/20, Twenty of Five, Twentyplace\n"
            "Dialing 555-0020 at 2400 baud\n"
            "\aConnected at 2400 baud\n");
  EXPECT_EQ(dialed, "555-0001 555-0003 555-0020 ");
}

TEST_F(CallTest, ConfiguredSpeedCapsTheNodesAndSpeedZeroRunsThePortAt1200) {
  config.baud = 1200;
  replies["555-0001"] = "BUSY";
  replies["555-0021"] = "CONNECT";
  fake.console.type("1 21\n");
  call_command();
  std::string screen = fake.console.screen;
  EXPECT_NE(screen.find("Dialing 555-0001 at 1200 baud\nBusy\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Calling 5/21, Slow of Five, Slowplace\nDialing 555-0021 at 0 baud\n"),
            std::string::npos)
      << screen;
  // The screen shows the node's own speed, the smaller of 0 and 1200, but the port cannot run at
  // 0.
  EXPECT_EQ(fake.line.speed, 1200);
}

TEST_F(CallTest, VoiceEndsTheCommand) {
  replies["555-0001"] = "VOICE";
  // Would connect if it were dialed, so its absence from dialed shows that VOICE stopped the list.
  replies["555-0003"] = "CONNECT";
  fake.console.type("1 3\n");
  call_command();
  EXPECT_EQ(fake.console.screen,
            "Call who? Calling 5/1, One of Five, Oneplace\n"
            "Dialing 555-0001 at 2400 baud\n"
            "Modem reports voice connection\n");
  EXPECT_EQ(dialed, "555-0001 ");
}

TEST_F(CallTest, PickerReadsTheHomeDirectoryAndTheStartOneIsCurrentAfter) {
  // The two files of the same name pick different nodes, so the number dialed tells which
  // directory was read.
  home.write("FRIENDS", "20\n");
  start.write("FRIENDS", "1\n");
  replies["555-0020"] = "CONNECT";
  fake.console.type("friends\n");
  call_command();
  EXPECT_EQ(dialed, "555-0020 ");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(start.path()));
}

TEST_F(CallTest, NothingPickedEndsWithoutDialing) {
  fake.console.type("\n\n");  // an empty answer, then an empty one at the prompt
  call_command();
  EXPECT_EQ(fake.console.take_screen(),
            "Call who? Pick a node, or / to pick a net, or # to list nodes: ");
  call_command();  // the keyboard input has ended
  EXPECT_EQ(fake.console.take_screen(), "Call who? ");
  // The 1 typed before the slash is given up as well: nothing is dialed.
  fake.console.type("1 /\n");  // ends while the net is asked for
  call_command();
  EXPECT_EQ(fake.console.take_screen(), "Call who? Pick a net, or # to list nets: ");
  EXPECT_EQ(dialed, "");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(start.path()));
}

TEST_F(CallTest, AnswerTooLongForTheBufferIsAskedForAgain) {
  replies["555-0003"] = "CONNECT";
  // The 99 digits must be used up completely, or their rest would be taken as the answer to the
  // next prompt instead of the 3.
  fake.console.type(std::string(99, '1') + "\n3\n");
  call_command();
  EXPECT_EQ(fake.console.screen.rfind("Call who? Line too long\n"
                                      "Pick a node, or / to pick a net, or # to list nodes: "
                                      "Calling 5/3",
                                      0),
            0u)
      << fake.console.screen;
  EXPECT_EQ(dialed, "555-0003 ");
}

}  // namespace
}  // namespace otty
