/*
 * Checks net_lookup, node_lookup and describe_address against a small compiled list. SetUp fills
 * the ListWriter and sets the leader's address in system_state, but each test calls list.write()
 * itself, which creates the files and opens the shared handles; until then a test may still change
 * the setup. A look-up finds the net first and then searches that net's nodes. The leader's net
 * and node are made up when the list lacks them, provided the file each belongs to is open.
 */
#include "nodelist/lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/system_state.h"
#include "nodelist/list_fixture.h"

namespace otty {
namespace {

// Net 0 with one node, net 5 (a host net) with a duplicate node, and a
// second net 5 whose nodes no look-up may see. The leader net 13 is absent.
class LookupTest : public testing::Test {
 protected:
  // The three phone numbers are padded when the leader's record is made up: 9, 47 and 65 give
  // 1-009-047-0065.
  void SetUp() override {
    saved_ = system_state;
    system_state.leader_net = 13;
    system_state.leader_node = 1;
    system_state.leader_phone[0] = 9;
    system_state.leader_phone[1] = 47;
    system_state.leader_phone[2] = 65;
    list.node(7, "Early", "Before", "555-0007");
    list.net(5, "Five Net", "Fiveville", true)
        .node(0, "Five Host", "Fiveville", "555-0500")
        .node(1, "Alpha", "Aplace", "555-0501", 2400)
        .node(1, "Dup", "Dplace", "555-0599");
    // No node is added here, so this net and the next both start at node index 4, offset 416. Only
    // the count of 0 tells that net 6 has none.
    list.net(6, "Empty");
    list.net(5, "Other Five").node(9, "Hidden", "Nowhere");
  }
  void TearDown() override { system_state = saved_; }
  std::string describe(int16_t net, int16_t node) {
    char out[kDescriptionSize];
    return describe_address(net, node, out);
  }

  ListDir dir;
  ListWriter list;
  SystemState saved_;
};

// Net 0 is shown without its number, and node 0 of a host net as Coordinator in place of its name.
// 5/9 stays unlisted, though the second net 5 has such a node.
TEST_F(LookupTest, DescriptionsFollowTheTable) {
  list.write();
  struct Case {
    int16_t net, node;
    const char* text;
  } cases[] = {
      {7, 1, "7/1, Unlisted network"},
      {5, 3, "5/3, Unlisted node of Five Net"},
      {5, 0, "5/0, Coordinator of Five Net, Fiveville"},
      {5, 1, "5/1, Alpha of Five Net, Aplace"},
      {5, 9, "5/9, Unlisted node of Five Net"},
      {6, 1, "6/1, Unlisted node of Empty"},
      {0, 7, "7, Early, Before"},
      {0, 8, "8, Unlisted node"},
      {13, 1, "13/1, Orvin_Leader of Halyxnet, Ashcombe Fell"},
      {13, 2, "13/2, Unlisted node of Halyxnet"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.net, c.node), c.text);
}

// The count of 3 includes both nodes numbered 1. The baud of 2400 belongs to the first of them, as
// the second has the writer's default of 1200.
TEST_F(LookupTest, FirstOfDuplicateNetsAndNodesIsFound) {
  list.write();
  auto net = net_lookup(5);
  ASSERT_TRUE(net);
  EXPECT_STREQ(net->name, "Five Net");
  EXPECT_EQ(net->node_count, 3);
  auto node = node_lookup(5, 1);
  ASSERT_TRUE(node);
  EXPECT_STREQ(node->name, "Alpha");
  EXPECT_EQ(node->baud, 2400);
  EXPECT_FALSE(node_lookup(5, 9));
  EXPECT_FALSE(node_lookup(6, 0));
}

TEST_F(LookupTest, LeaderIsMadeUpWhenAbsent) {
  list.write();
  auto net = net_lookup(13);
  ASSERT_TRUE(net);
  EXPECT_EQ(net->net, 13);
  EXPECT_STREQ(net->place, "Ashcombe Fell");
  EXPECT_EQ(net->has_host, 0);
  EXPECT_EQ(net->node_count, 0);
  auto node = node_lookup(13, 1);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->node, 1);
  EXPECT_STREQ(node->phone, "1-009-047-0065");
  EXPECT_EQ(node->baud, 1200);
  EXPECT_FALSE(node_lookup(13, 2));
}

// The made-up node joins a net that is really listed, so its description mixes the listed net name
// with the leader's own place.
TEST_F(LookupTest, ListedLeaderNetLackingTheLeaderNodeStillYieldsIt) {
  system_state.leader_net = 5;
  system_state.leader_node = 77;
  list.write();
  EXPECT_STREQ(net_lookup(5)->name, "Five Net");
  EXPECT_STREQ(node_lookup(5, 77)->name, "Orvin_Leader");
  EXPECT_STREQ(node_lookup(5, 1)->name, "Alpha");
  EXPECT_EQ(describe(5, 77), "5/77, Orvin_Leader of Five Net, Ashcombe Fell");
}

TEST_F(LookupTest, NetZeroIsFoundEvenWithoutNodes) {
  // A fresh writer is needed because the shared one already holds a node in net 0. The constructor
  // adds the net 0 record by itself.
  ListWriter empty;
  empty.net(5, "Five").node(1);
  empty.write();
  auto net = net_lookup(0);
  ASSERT_TRUE(net);
  EXPECT_EQ(net->node_count, 0);
  EXPECT_FALSE(node_lookup(0, 1));
}

// With the net list closed not even the leader is made up, and nodes cannot be reached although
// their file is open. Net 0 is still described in its short form.
TEST_F(LookupTest, MissingNetListFindsNothingNotEvenTheLeader) {
  list.write();
  netlist_file.close();
  EXPECT_FALSE(net_lookup(13));
  EXPECT_FALSE(node_lookup(13, 1));
  EXPECT_FALSE(node_lookup(5, 1));
  EXPECT_EQ(describe(5, 1), "5/1, Unlisted network");
  EXPECT_EQ(describe(0, 7), "7, Unlisted node");
}

// Nets are still found, the made-up one included, but the leader's node is not made up without the
// node list.
TEST_F(LookupTest, MissingNodeListFindsNetsButNoNodes) {
  list.write();
  nodelist_file.close();
  EXPECT_TRUE(net_lookup(13));
  EXPECT_TRUE(net_lookup(5));
  EXPECT_FALSE(node_lookup(13, 1));
  EXPECT_FALSE(node_lookup(5, 1));
  EXPECT_EQ(describe(13, 1), "13/1, Unlisted node of Halyxnet");
}

}  // namespace
}  // namespace otty
