/*
 * Drives pick_node with texts, typed answers and files, and checks which addresses come back and
 * what appears on the screen. A text is offered to the user list first and then taken token by
 * token, where a token may be a node, a net change, ALL, a listing or a file of more lines. If
 * nothing was picked, the picker prompts until something is, or until an empty answer or the end
 * of input. Addresses come from the compiled list that SetUp writes and opens, and config supplies
 * our own addresses, which are never picked.
 */
#include "nodelist/picker.h"

#include <gtest/gtest.h>

#include <string>

#include "config/system_state.h"
#include "nodelist/list_fixture.h"
#include "nodelist/user_list.h"
#include "platform/fake_platform.h"

namespace otty {
namespace {

constexpr const char* kNodePrompt = "Pick a node, or / to pick a net, or # to list nodes: ";
constexpr const char* kNetPrompt = "Pick a net, or # to list nets: ";

// Our main address is 5/2 and 7/4 an alternate one. Net 9 has no nodes;
// net 13, the leader's, is not listed.
class PickerTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_config_ = config;
    saved_state_ = system_state;
    config.net = 5;
    config.node = 2;
    config.aka = {{7, 4}};
    system_state.leader_net = 13;
    system_state.leader_node = 1;
    list.node(3, "Zero Three", "Zplace");
    // The builder calls act on what was added last: hub() on the latest node and gate() on the
    // latest net. Node 20 is its own hub and 21 lies under it.
    list.net(5, "Five", "Fiveville", true)
        .node(0, "Five Host", "Fiveville")
        .node(1, "One", "Oneton", "", 1200, 7)
        .node(2, "Us")
        .node(3, "Three", "Gateway", "", 1200, 123)
        .gate(3)
        .node(20, "Hubby", "Hubtown")
        .hub(20)
        .node(21, "Leaf", "Leafy")
        .hub(20);
    list.net(7, "Seven", "Sevenplace").node(1, "Sev One").node(4, "Alias");
    list.net(9, "Nine", "Nowhere");
    list.write();
    // The user lists are shared by the whole program, so any left open by an earlier test must go
    // before this directory's own can be found.
    close_user_lists();
  }
  void TearDown() override {
    close_user_lists();
    config = saved_config_;
    system_state = saved_state_;
  }
  // Joins the addresses in the order they were picked, so the tests check the order as well.
  std::string pick(const char* text, bool* ended = nullptr) {
    std::string out;
    for (const NodeAddress& a : pick_node(text, ended)) {
      if (!out.empty()) out += " ";
      out += std::to_string(a.net) + "/" + std::to_string(a.node);
    }
    return out;
  }

  FakePlatform fake;
  TempDir dir;
  ListWriter list;
  Config saved_config_;
  SystemState saved_state_;
};

TEST_F(PickerTest, EachTokenRule) {
  // Numbers without a net belong to the current net, which starts as our own, 5. 12/ALL leaves the
  // current net alone, so the 1 after it is 5/1, while 12/# changes it and the 1 after it is
  // looked for in net 12.
  struct Case {
    const char* text;
    const char* picked;
  } cases[] = {
      {"ALL", "5/0 5/1 5/3 5/20 5/21"},  // never our own 5/2
      {"all", "5/0 5/1 5/3 5/20 5/21"},
      {"7/ALL", "7/1"},  // nor the alternate 7/4
      {"7/allx", "7/1"},
      {"9/ALL 1", "5/1"},   // a net without nodes adds nothing
      {"12/ALL 1", "5/1"},  // nor does an unlisted one, silently
      {"13/ALL 1", "5/1"},  // the made-up leader net has no nodes
      {"7/1", "7/1"},
      {"0/3", "0/3"},
      {"13/1", "13/1"},  // the made-up leader node
      {"3", "5/3"},
      {"+3", "5/3"},
      {"3x", "5/3"},
      {"3/", "5/3"},
      {"3/x", "5/3"},
      {"1 3,20;21", "5/1 5/3 5/20 5/21"},
      {"1 99 3", "5/1 5/3"},                     // unlisted, passed over in silence
      {"1 bogus 3", "5/1"},                      // an invalid token ends the text
      {"1 70000 3", "5/1"},                      // so does a number beyond 16 bits
      {"1,,3", "5/1"},                           // as does an empty token
      {"3 1 3 ALL 1", "5/3 5/1 5/0 5/20 5/21"},  // once, where first named
      {"7/# 1", "7/1"},                          // n/# changes the current net
      {"12/# 1 7/1", "7/1"},                     // even to an unlisted one
      {"# 21", "5/21"},
  };
  // Each text picks at least one node, so nothing may be said about the tokens passed over.
  for (const Case& c : cases) {
    EXPECT_EQ(pick(c.text), c.picked) << c.text;
    std::string screen = fake.console.take_screen();
    EXPECT_EQ(screen.find("is not a listed node"), std::string::npos) << c.text;
    EXPECT_EQ(screen.find("is not a valid node"), std::string::npos) << c.text;
  }
}

// Nothing typed is waiting, so the prompt after this pick meets the end of input and the result
// stays empty.
TEST_F(PickerTest, OwnAddressesAreNeverPicked) {
  EXPECT_EQ(pick("2 7/4 5/2"), "");
  // Starts a new pick in net 5. add_pick then returns true only for an address it really adds, so
  // the second 7/1 is refused like our own.
  start_pick(5);
  EXPECT_FALSE(add_pick({5, 2}));
  EXPECT_FALSE(add_pick({7, 4}));
  EXPECT_TRUE(add_pick({7, 1}));
  EXPECT_FALSE(add_pick({7, 1}));
  EXPECT_TRUE(is_our_address(5, 2));
  EXPECT_TRUE(is_our_address(7, 4));
  EXPECT_FALSE(is_our_address(7, 2));
}

TEST_F(PickerTest, PromptsUntilSomethingIsPickedAndIsVerboseThere) {
  // In the typed answer, 98 is reported at once although 1 was picked. The invalid word ends the
  // line, so 3 is never reached.
  fake.console.type("1 98 bogus 3\n");
  EXPECT_EQ(pick("99 bogus"), "5/1");
  // What the first text passed over is said before the prompt, as nothing was picked.
  EXPECT_EQ(fake.console.screen,
            "99 is not a listed node in net 5\n"
            "\"BOGUS\" is not a valid node.\n" +
                std::string(kNodePrompt) +
                "98 is not a listed node in net 5\n"
                "\"BOGUS\" is not a valid node.\n");
}

// The message gives the net from the address, 100, and not the current one. The empty answer typed
// here ends the pick.
TEST_F(PickerTest, AnAddressNotInTheListIsNamedBeforeThePickerAsks) {
  fake.console.type("\n");
  EXPECT_EQ(pick("100/2"), "");
  EXPECT_EQ(fake.console.take_screen(),
            "2 is not a listed node in net 100\n" + std::string(kNodePrompt));
  fake.console.type("\n");
  EXPECT_EQ(pick("2 7/4"), "");  // our own addresses are listed: nothing to say
  EXPECT_EQ(fake.console.take_screen(), kNodePrompt);
}

// The lone # only lists nodes and picks none, so the prompt follows. The 99 typed digits are
// refused as too long, after which the prompt is simply repeated.
TEST_F(PickerTest, PromptRepeatsAndEmptyAnswerEnds) {
  fake.console.type("99\n" + std::string(99, '1') + "\n3\n");
  EXPECT_EQ(pick("#"), "5/3");
  std::string screen = fake.console.take_screen();
  EXPECT_NE(screen.find(std::string(kNodePrompt) + "99 is not a listed node in net 5\n" +
                        kNodePrompt + "Line too long\n" + kNodePrompt),
            std::string::npos)
      << screen;

  fake.console.type("\n3\n");
  // Set to true beforehand to show that the picker clears it: an empty answer ends the pick but is
  // not the end of input. The 3 behind it stays unread.
  bool ended = true;
  EXPECT_EQ(pick("", &ended), "");
  EXPECT_FALSE(ended);
  EXPECT_EQ(fake.console.take_screen(), kNodePrompt);
}

// Hub marks a node that is its own hub, so 21 under hub 20 is still a Node. Our own 5/2 is listed
// though it cannot be picked. The last column is the extra number, with at least two digits: 7
// shows as 07.
TEST_F(PickerTest, ListsNodesWithTheirLabels) {
  pick("5/# 1");
  EXPECT_EQ(fake.console.take_screen(),
            "6 nodes in net 5, Five\n"
            "Host    0 Five Host      Fiveville               00\n"
            "Node    1 One            Oneton                  07\n"
            "Node    2 Us                                     00\n"
            "Gate    3 Three          Gateway                123\n"
            "Hub    20 Hubby          Hubtown                 00\n"
            "Node   21 Leaf           Leafy                   00\n");
  // The 7/1 is there to keep the picker from prompting.
  pick("13/# 12/# 7/1");
  EXPECT_EQ(fake.console.take_screen(),
            "0 nodes in net 13, Halyxnet\n"
            "Net 12 is not a listed net.\n");
}

// The rest of the text waits for the answer, so the 1 after the slash is looked up in net 7. Net
// marks one with a host, Area one without. Net 9 has no nodes and is left out.
TEST_F(PickerTest, NetPromptListsRefusesAndSelects) {
  fake.console.type("#\n12\n7\n");
  EXPECT_EQ(pick("/ 1"), "7/1");
  EXPECT_EQ(fake.console.screen, std::string(kNetPrompt) +
                                     "Area    0                 \n"
                                     "Net     5 Five            Fiveville\n"
                                     "Area    7 Seven           Sevenplace\n" +
                                     kNetPrompt + "No such net\n" + kNetPrompt);
}

// An answer that is no number counts as 0, and letters after the slash change nothing.
TEST_F(PickerTest, NetPromptAnswersWithoutANumberSelectNetZero) {
  fake.console.type("0\n");
  EXPECT_EQ(pick("/ 3"), "0/3");
  fake.console.type("x\n");
  EXPECT_EQ(pick("/xyz 3"), "0/3");
}

// The 5/1 picked before the slash is dropped and 20 is never read; the node prompt then starts the
// pick afresh.
TEST_F(PickerTest, EmptyNetAnswerCancelsThePickOfThatText) {
  fake.console.type("\n3\n");
  EXPECT_EQ(pick("1 / 20"), "5/3");
  EXPECT_EQ(fake.console.screen, std::string(kNetPrompt) + kNodePrompt);
}

// Unlike an empty net answer, the end of input keeps what was picked before the slash, here 5/1.
TEST_F(PickerTest, InputEndingEndsThePickWithWhatItHas) {
  bool ended = false;
  EXPECT_EQ(pick("", &ended), "");
  EXPECT_TRUE(ended);
  EXPECT_EQ(fake.console.take_screen(), kNodePrompt);
  EXPECT_EQ(pick("1 / 3", &ended), "5/1");
  EXPECT_TRUE(ended);
  EXPECT_EQ(fake.console.take_screen(), kNetPrompt);
  // The end of input at a net prompt inside a file also stops the file, so its second line does
  // not pick 5/20.
  dir.write("NETS", "/\n20\n");
  EXPECT_EQ(pick("nets", &ended), "");
  EXPECT_TRUE(ended);
}

// The 3 after 7/1 is still 5/3, as an address with a net does not change the current one. An
// invalid word ends only its own line, so 20 is read, and it is reported although nodes were
// picked.
TEST_F(PickerTest, FilesNamingFiles) {
  dir.write("LIST1", "7/1 ; a comment\r\n3\r\nlist2\r\n");
  dir.write("LIST2", "21\nbogus 1\n20");  // the last line lacks its line end
  EXPECT_EQ(pick("list1"), "7/1 5/3 5/21 5/20");
  EXPECT_EQ(fake.console.take_screen(), "\"BOGUS\" is not a valid node.\n");
}

// The 99 spaces are refused, but the 3 behind them is read as a line of its own.
TEST_F(PickerTest, FileLinesTooLongAreRefusedAndTheRestReadOn) {
  dir.write("LONG", std::string(99, ' ') + "3\n20\n");
  EXPECT_EQ(pick("long"), "5/3 5/20");
  EXPECT_EQ(fake.console.screen, "Line too long in file \"LONG\".\n");
}

TEST_F(PickerTest, FileNamesWinOverEveryOtherRule) {
  dir.write("3", "7/1\n");
  dir.write("all", "20\n");
  EXPECT_EQ(pick("3 ALL"), "7/1 5/20");
}

// Each reading names the file again before its 1, so the innermost is refused first. The outer
// ones then go on to their 1, which is picked once.
TEST_F(PickerTest, NestingStopsAtSixteenFiles) {
  dir.write("SELF", "self 1\n");
  EXPECT_EQ(pick("self"), "5/1");
  // The seventeenth mention is no file, so it is an invalid token once.
  EXPECT_EQ(fake.console.screen, "\"SELF\" is not a valid node.\n");
}

TEST_F(PickerTest, FilesReadInOnePickAreBounded) {
  // Naming itself twice a line, the file would be read 2^16 times.
  dir.write("TWICE", "1 twice twice\n");
  EXPECT_EQ(pick("twice"), "5/1");
  // An invalid token ends its line and the file has a single line, so each reading adds one
  // refusal at most. Their number thus shows how often the file was read.
  size_t refusals = 0;
  for (size_t at = 0; (at = fake.console.screen.find("not a valid node", at)) != std::string::npos; ++at)
    ++refusals;
  EXPECT_LE(refusals, static_cast<size_t>(kMaxPickFiles));
}

// Case is disregarded in the directory part of a path as well as in the file name.
TEST_F(PickerTest, DirectoriesAreNotFilesAndPathsAre) {
  std::filesystem::create_directory("sub");
  dir.write("sub/MORE", "21\n");
  EXPECT_EQ(pick("sub/more 1"), "5/21 5/1");
  EXPECT_EQ(pick((dir.path() + "/SUB/MORE").c_str()), "5/21");
  fake.console.type("5\n1\n");
  EXPECT_EQ(pick("/"), "5/1");  // the root directory is no file
  // The net prompt must come first on the screen, which shows that the slash was taken as the net
  // token.
  EXPECT_EQ(fake.console.take_screen().find(kNetPrompt), 0u);
}

// The list has the family name first, but the words are matched the other way round and in either
// case.
TEST_F(PickerTest, NamesFromTheUserList) {
  dir.write("USERLIST.ORV",
            "Smith, Mary    7/1\r\n"
            "Us, Our        5/2\r\n");
  EXPECT_EQ(pick("mary smith"), "7/1");
  // Our own address adds nothing, so the words are taken as tokens.
  fake.console.type("our us\n");
  EXPECT_EQ(pick("our us"), "");
  EXPECT_EQ(fake.console.take_screen(), "\"OUR\" is not a valid node.\n" +
                                            std::string(kNodePrompt) +
                                            "\"OUR\" is not a valid node.\n" + kNodePrompt);
  // Each line of a file is offered to the user list first.
  dir.write("PEOPLE", "mary smith\n21\n");
  EXPECT_EQ(pick("people"), "7/1 5/21");
}

// The heading takes its 6 from the net record and so still appears, but no node lines follow it.
// Without the net list, list_nets prints nothing at all.
TEST_F(PickerTest, WithoutTheCompiledFiles) {
  nodelist_file.close();
  fake.console.type("1\n");
  EXPECT_EQ(pick("5/#"), "");
  EXPECT_EQ(fake.console.take_screen(), "6 nodes in net 5, Five\n" + std::string(kNodePrompt) +
                                            "1 is not a listed node in net 5\n" + kNodePrompt);
  netlist_file.close();
  list_nets();
  EXPECT_EQ(fake.console.take_screen(), "");
}

}  // namespace
}  // namespace otty
