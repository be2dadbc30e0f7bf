#include "nodelist/user_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/system_state.h"
#include "nodelist/list_fixture.h"
#include "platform/fake_platform.h"

namespace otty {
namespace {

struct User {
  const char* name;  // as the list writes it, "Surname, First "
  const char* address;
};

// Lines of one length, sorted in byte order, as the mail system keeps them.
std::string make_list(std::vector<User> users, const char* line_end) {
  std::vector<std::string> lines;
  for (const User& u : users) {
    std::string line = u.name;
    line.resize(30, ' ');
    std::string address = u.address;
    line += std::string(10 - address.size(), ' ') + address + line_end;
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

class UserListTest : public NodeListTest {
 protected:
  void SetUp() override {
    config.net = 5;
    config.node = 99;
    system_state.leader_net = 13;
    system_state.leader_node = 1;
    list.net(5, "Five", "", true).node(0).node(1).node(12).node(40);
    list.net(7, "Seven").node(1).node(4);
    list.write();
    close_user_lists();
  }
  std::string lookup(const char* text) {
    std::optional<NodeAddress> a = user_list_lookup(text);
    if (!a) return "none";
    return address_text(*a);
  }
};

TEST(UserKey, BuildsSurnameFirstWithCapitalisedWords) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"john q public", "Public, John Q "},
      {"PUBLIC", "Public "},
      {"john public", "Public, John "},
      {"JOHN PUBLIC", "Public, John "},
      {"  John   Public  ", "Public, John "},
      {"mARY-ann o'neil", "O'neil, Mary-ann "},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(user_key(c.text), c.key) << c.text;
}

const std::vector<User> kUsers = {
    {"Adams, Ann ", "12"},     {"Baker, Bob ", "7/1"},  {"Public, John Quincy ", "7/4"},
    {"Public, John ", "5/40"}, {"Smith, Mary ", "5/1"}, {"Zorn, Zed ", "7/4"},
    {"Nobody, Ned ", "none"},  {"Ghost, Gus ", "7/99"},
};

class UserListEnds : public UserListTest, public testing::WithParamInterface<const char*> {};

TEST_P(UserListEnds, FindsNamesAtBothEndsAndNothingOutside) {
  dir.write("USERLIST.ORV", make_list(kUsers, GetParam()));
  EXPECT_EQ(lookup("ann adams"), "5/12");  // first line; a bare node is in the main net
  EXPECT_EQ(lookup("zed zorn"), "7/4");    // last line
  EXPECT_EQ(lookup("john public"), "5/40");
  EXPECT_EQ(lookup("JOHN Q PUBLIC"), "none");   // not "Public, John Quincy"
  EXPECT_EQ(lookup("aaron aardvark"), "none");  // before the first line
  EXPECT_EQ(lookup("zak zzz"), "none");         // after the last
  EXPECT_EQ(lookup("bob baker"), "7/1");
  EXPECT_EQ(fake.console.screen, "");
}

INSTANTIATE_TEST_SUITE_P(LineEnds, UserListEnds, testing::Values("\r\n", "\n"));

TEST_F(UserListTest, BadAndUnlistedAddressesSayWhy) {
  dir.write("USERLIST.ORV", make_list(kUsers, "\r\n"));
  EXPECT_EQ(lookup("ned nobody"), "none");
  EXPECT_EQ(fake.console.take_screen(), "Nobody, Ned  has a bad directory entry.\n");
  EXPECT_EQ(lookup("gus ghost"), "none");
  EXPECT_EQ(fake.console.take_screen(), "Ghost, Gus  has an unlisted address.\n");
}

TEST_F(UserListTest, OneLineListsAndListsWithoutFinalLineEnd) {
  dir.write("USERLIST.ORV", "Smith, Mary 5/1\r\n");
  EXPECT_EQ(lookup("mary smith"), "5/1");
  EXPECT_EQ(lookup("mary smyth"), "none");
  close_user_lists();
  dir.write("USERLIST.ORV", "Smith, Mary 5/1");  // the whole file is the line
  EXPECT_EQ(lookup("mary smith"), "5/1");
}

TEST_F(UserListTest, SecondListOnlyWhenTheFirstFindsNothing) {
  dir.write("USERLIST.ORV", make_list({{"Public, John ", "5/1"}, {"Nobody, Ned ", "x"}}, "\r\n"));
  dir.write("FIDOUSER.LST",
            make_list({{"Public, John ", "7/1"}, {"Smith, Mary ", "7/4"}, {"Nobody, Ned ", "7/1"}},
                      "\n"));
  EXPECT_EQ(lookup("john public"), "5/1");
  EXPECT_EQ(lookup("mary smith"), "7/4");
  // A line found in the first list ends the look-up, even with a bad address.
  EXPECT_EQ(lookup("ned nobody"), "none");
  EXPECT_EQ(fake.console.take_screen(), "Nobody, Ned  has a bad directory entry.\n");
}

TEST_F(UserListTest, OnlyTheSecondListOrNoneAtAll) {
  EXPECT_EQ(lookup("mary smith"), "none");
  // Lists are opened once per run: one that appears later is not seen...
  dir.write("fidouser.lst", make_list({{"Smith, Mary ", "7/4"}}, "\r\n"));
  EXPECT_EQ(lookup("mary smith"), "none");
  // ...until they are opened afresh; a lower-case name is found too.
  close_user_lists();
  EXPECT_EQ(lookup("mary smith"), "7/4");
  EXPECT_EQ(fake.console.screen, "");
}

TEST_F(UserListTest, TailShorterThanALineIsNeverRead) {
  dir.write("USERLIST.ORV", make_list({{"Smith, Mary ", "5/1"}}, "\r\n") + "\x1a");
  EXPECT_EQ(lookup("mary smith"), "5/1");
  EXPECT_EQ(lookup("zed zorn"), "none");
}

// A list the bisection cannot use finds nobody, and says so only where a
// line that matched held no address.
TEST_F(UserListTest, MalformedListsFindNobody) {
  struct Case {
    std::string text;
    const char* screen;
  };
  const Case cases[] = {
      {"", ""},
      {"\n", ""},
      // Lines of unequal length: read in pieces of the first one's length.
      {"Short\nA much longer line than the first one, Zed 5/1\nMid, Line 7/4\n", ""},
      {std::string(300, 'Z') + "\n" + std::string(500, 'Z'), ""},
      // The name matches, but a NUL ends the line before its address.
      {std::string("Smith, Mary \0\0\0 5/1\n", 21), "Smith, Mary  has a bad directory entry.\n"},
      // The blank that ends a key is missing: no line matches.
      {"Smith, Mary\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 40)));
    close_user_lists();
    dir.write("USERLIST.ORV", c.text);
    EXPECT_EQ(lookup("mary smith"), "none");
    EXPECT_EQ(lookup("zed zorn"), "none");
    EXPECT_EQ(lookup(std::string(99, 'z').c_str()), "none");
    EXPECT_EQ(fake.console.take_screen(), c.screen);
  }
}

}  // namespace
}  // namespace otty
