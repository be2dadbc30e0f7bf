/*
 * Pins down the binary layout of the compiled records and the way the files are opened and read.
 * Net records take 70 bytes and node records 104, with numbers stored low byte first and texts in
 * fixed fields filled up with zeros. The packing tests need no files; the last two work in a
 * ListDir, which closes the shared handles before the directory goes. Net records are read by
 * index, node records by byte offset, as first_node_offset in a net record is an offset too.
 */
#include "nodelist/node_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/directories.h"
#include "nodelist/list_fixture.h"

namespace otty {
namespace {

// A byte never needs more than two digits, so with its NUL it fits in two.
std::string hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char two[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// Every number has bytes that differ from each other, or is negative, so a swapped byte order or a
// shifted field shows up.
TEST(NodeFiles, NetRecordPacksLittleEndianAtFixedOffsets) {
  NetRecord r;
  r.net = -2;  // 0xFFFE
  set_text(r.name, "Net_Name");
  set_text(r.place, "Town");
  r.has_host = 1;
  r.host_node = 0x0102;
  r.has_gate = 1;
  r.gate_node = 0x0304;
  r.first_node_offset = 0x05060708;
  r.node_count = 0x090A;
  NetBytes b = pack_net(r);
  ASSERT_EQ(b.size(), 70u);
  EXPECT_EQ(hex(&b[0], 2), "feff");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[2])), "Net_Name");
  // The name field runs from 2 to 15; the 8 characters of the text leave 10 to 15, which must be
  // zero.
  for (size_t i = 2 + 8; i < 16; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[16])), "Town");
  for (size_t i = 16 + 4; i < 56; ++i) EXPECT_EQ(b[i], 0) << i;
  // In order: has_host, host_node, has_gate and gate_node at two bytes each, the offset at four,
  // and the count at two.
  EXPECT_EQ(hex(&b[56], 14), "0100020101000403080706050a09");

  NetRecord back = unpack_net(b.data());
  // Comparing packed forms covers all the fields at once.
  EXPECT_EQ(pack_net(back), b);
}

TEST(NodeFiles, NodeRecordPacksLittleEndianAtFixedOffsets) {
  NodeRecord r;
  r.node = 300;  // 0x012C
  set_text(r.name, "Sys");
  set_text(r.place, "Place");
  set_text(r.phone, "1-555-1212");
  r.has_hub = 1;
  r.hub_node = 20;
  r.extra_number = -1;
  r.baud = 2400;  // 0x0960
  NodeBytes b = pack_node(r);
  ASSERT_EQ(b.size(), 104u);
  EXPECT_EQ(hex(&b[0], 2), "2c01");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[2])), "Sys");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[16])), "Place");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[56])), "1-555-1212");
  for (size_t i = 56 + 10; i < 96; ++i) EXPECT_EQ(b[i], 0) << i;
  // Here has_hub is 1, the hub 20 (0x14), the extra number -1 (ff ff) and the baud 0x0960.
  EXPECT_EQ(hex(&b[96], 8), "01001400ffff6009");

  NodeRecord back = unpack_node(b.data());
  EXPECT_EQ(back.node, 300);
  EXPECT_STREQ(back.phone, "1-555-1212");
  EXPECT_EQ(back.extra_number, -1);
  EXPECT_EQ(back.baud, 2400);
  EXPECT_EQ(pack_node(back), b);
}

// The 14-byte name keeps 13 characters and the 40-byte place 39, as the last byte is needed for
// the NUL.
TEST(NodeFiles, LongTextsKeepSizeLessOneAndLeftoversAreNotPacked) {
  NodeRecord r;
  set_text(r.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_STREQ(r.name, "ABCDEFGHIJKLM");
  set_text(r.place, std::string(60, 'p'));
  EXPECT_EQ(std::strlen(r.place), 39u);
  // A shorter text over a longer one leaves nothing of the old behind.
  std::memset(r.phone, 'x', sizeof r.phone - 1);
  r.phone[3] = '\0';
  NodeBytes b = pack_node(r);
  // Only the three characters before the NUL are packed: 6 hex digits and 74 zeros make up the 40
  // bytes of the field.
  EXPECT_EQ(hex(&b[56], 40), "787878" + std::string(74, '0'));
}

// A file written by another program may fill a field to its last byte. Unpacking gives up the 14th
// character to end the text.
TEST(NodeFiles, UnpackTerminatesAFullForeignField) {
  NodeBytes b{};
  std::memset(&b[2], 'N', 14);  // no NUL inside the name field
  NodeRecord r = unpack_node(b.data());
  EXPECT_EQ(std::strlen(r.name), 13u);
}

TEST(NodeFiles, OpenReadsRecordsAndCountsWholeOnes) {
  ListDir dir;
  ListWriter list;
  list.net(5, "Five", "Here").node(1, "One", "P", "555", 1200).node(2, "Two", "Q", "556", 2400);
  // The files are left unopened so that the tail can be added before anything reads them.
  list.write(false);
  {
    std::ofstream tail(kNodeListName, std::ios::binary | std::ios::app);
    tail << "xyz";  // a short tail is never a record
  }
  ASSERT_TRUE(netlist_file.open(kNetListName));
  ASSERT_TRUE(nodelist_file.open(kNodeListName));
  EXPECT_EQ(netlist_file.count(), 2u);
  // The file has 2 * 104 + 3 = 211 bytes, and the three left over do not count. Offset 208, where
  // they start, therefore gives no record below.
  EXPECT_EQ(nodelist_file.count(), 2u);
  auto net = read_net_record(1);
  ASSERT_TRUE(net);
  EXPECT_EQ(net->net, 5);
  EXPECT_EQ(net->first_node_offset, 0);
  EXPECT_EQ(net->node_count, 2);
  auto node = read_node_record_at(104);
  ASSERT_TRUE(node);
  EXPECT_STREQ(node->name, "Two");
  EXPECT_FALSE(read_node_record_at(208));
  EXPECT_FALSE(read_net_record(2));
  netlist_file.close();
  EXPECT_FALSE(netlist_file.is_open());
  // Reading through a closed handle gives no record rather than failing.
  EXPECT_FALSE(read_net_record(0));
}

TEST(NodeFiles, SharedNamesAreFoundWithoutRegardToCase) {
  ListDir dir;
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is opened.
  std::ofstream("netlist.orv", std::ios::binary) << std::string(70, '\0');
  EXPECT_EQ(find_shared_file(kNetListName), "netlist.orv");
  EXPECT_TRUE(netlist_file.open(kNetListName));
  EXPECT_EQ(netlist_file.count(), 1u);
  EXPECT_FALSE(nodelist_file.open(kNodeListName));
  EXPECT_FALSE(nodelist_file.is_open());
  std::filesystem::create_directory("NODELIST.ORV");  // not a file
  EXPECT_FALSE(nodelist_file.open(kNodeListName));
}

}  // namespace
}  // namespace otty
