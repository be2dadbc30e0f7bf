/*
 * Feeds raw node lists to compile_node_list and checks the two compiled files byte for byte, along
 * with the console text and the error or note left behind. Each test works in a scratch directory:
 * the raw text goes to NODELIST.BBS, the compiler writes NETLIST.ORV and NODELIST.ORV, and the
 * expected bytes come from records packed with pack_net and pack_node. The netlist_file and
 * nodelist_file handles are shared by the whole program, so a run leaves them open and the
 * directory fixture closes them at the end. Later tests cover when a compile is skipped, and what
 * survives one that fails.
 */
#include "nodelist/compiler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "nodelist/list_fixture.h"
#include "nodelist/node_files.h"
#include "platform/fake_platform.h"

namespace otty {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that cannot be opened as well as for an empty one. Stream
// buffer iterators are used because they keep whitespace and line ends.
std::string file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// first is an index into the node records, stored as a byte offset: with 104-byte records, index 7
// becomes 728. Host and gate fields keep their defaults, so a test sets them afterwards.
NetRecord net_record(int16_t net, const char* name, const char* place, int32_t first,
                     int16_t count) {
  NetRecord r;
  r.net = net;
  set_text(r.name, name);
  set_text(r.place, place);
  r.first_node_offset = first * static_cast<int32_t>(kNodeRecordSize);
  r.node_count = count;
  return r;
}

// The text arguments follow the order of a raw line, name, phone, place, which is not the order in
// the packed record. A negative hub leaves has_hub at its default, since 0 is a possible node
// number.
NodeRecord node_record(int16_t node, int16_t extra, int16_t baud, const char* name,
                       const char* phone, const char* place, int16_t hub = -1) {
  NodeRecord r;
  r.node = node;
  r.extra_number = extra;
  r.baud = baud;
  set_text(r.name, name);
  set_text(r.phone, phone);
  set_text(r.place, place);
  if (hub >= 0) {
    r.has_hub = 1;
    r.hub_node = hub;
  }
  return r;
}

std::string net_file(const std::vector<NetRecord>& nets) {
  std::string out;
  for (const NetRecord& r : nets) {
    NetBytes b = pack_net(r);
    out.append(b.begin(), b.end());
  }
  return out;
}

std::string node_file(const std::vector<NodeRecord>& nodes) {
  std::string out;
  for (const NodeRecord& r : nodes) {
    NodeBytes b = pack_node(r);
    out.append(b.begin(), b.end());
  }
  return out;
}

// Tests name files without a directory, so they rely on dir being the current one.
class CompilerTest : public testing::Test {
 protected:
  void compile(const std::string& raw) {
    dir.write("NODELIST.BBS", raw);
    run_compiler();
  }
  // Succeeds even where no list can be found, so only the test of a failing compile calls
  // compile_node_list directly.
  void run_compiler() {
    std::string error;
    EXPECT_TRUE(compile_node_list("NODELIST.BBS", &error)) << error;
  }
  // Sets a file's modification time, seconds from now.
  static void set_age(const std::string& name, int seconds_from_now) {
    fs::last_write_time(name,
                        fs::file_time_type::clock::now() + std::chrono::seconds(seconds_from_now));
  }
  // Copies the time stamp instead of calling set_age twice, as two readings of the clock would
  // differ and the times must be exactly equal.
  static void same_time(const std::string& name, const std::string& as) {
    fs::last_write_time(name, fs::last_write_time(as));
  }
  // Takes the screen text away as it looks, so that each call reports only on the runs since the
  // last one.
  bool compiled() {
    return fake.console.take_screen().find("+ Compiling the node list\n") != std::string::npos;
  }

  // Declared before dir so that it is destroyed after it, members going in reverse order.
  FakePlatform fake;
  ListDir dir;
};

// One list holds every prefix in mixed case, tabs, comments, missing fields, unknown prefixes and
// overlong texts. The expected records below are in the order of the lines, as both files keep
// that order.
TEST_F(CompilerTest, CompilesEveryKindOfLine) {
  const std::string raw =
      "; a comment line\r\n"
      "5 0 1200 Pre_Net 1-555-0101 Somewhere\r\n"
      "Host 107 0 1200 Big_Host 1-301-555-0100 Some_City ; its host\r\n"
      "12 3 2400 Node_Twelve 555-0112 Town_A extra fields\r\n"
      "hub 20 0 9600 Hub_Twenty 555-0120 Hubville\r\n"
      "21\t0 1200   N21 555-0121\tP21\r\n"
      "igate 5 0 1200 Gate 555_0105 Place\r\n"
      "OGATE 6 0 300 OGate 555-0106 OPlace\r\n"
      "Region 13 0 1200 The_Region_Long_Name 1-800-555-0199-123456789012345678901234567 "
      "A_place_name_that_is_far_too_long_for_the_field\r\n"
      "net 200 Named_Net Net_Place extra\r\n"
      "NET 201\r\n"
      "bogus 7 0 300 X Y Z\r\n"
      "12a 8 0 0 N P Q\r\n"
      "HUB\r\n"
      "   ; only a comment\r\n"
      "\r\n"
      "9\r\n"
      "HUB NET 30 -2 70000 a b c\r\n";
  compile(raw);

  // Net 0 comes first and takes the node listed before any net line. Net 107 starts at node 1 and
  // has 6 nodes, so net 13 starts at 7. Net 200 has none, so net 201 starts at the same index, 8.
  std::vector<NetRecord> nets = {
      net_record(0, "", "", 0, 1),
      net_record(107, "Big Host", "Some City", 1, 6),
      net_record(13, "The Region Lo", "A place name that is far too long for t", 7, 1),
      net_record(200, "Named Net", "Net Place", 8, 0),
      net_record(201, "", "", 8, 4),
  };
  nets[1].has_host = 1;
  nets[1].host_node = 5;  // the IGATE line replaced node 0
  nets[1].has_gate = 1;
  nets[1].gate_node = 6;
  // A HUB line names itself as hub, and the plain and gate lines after it keep hub 20 until the
  // next net begins. A host or region line also makes a node 0. Names are cut to 13 characters,
  // places and phones to 39, and underscores become spaces except in the phone. The baud 70000
  // wraps to 16 bits: 70000 - 65536 = 4464.
  std::vector<NodeRecord> nodes = {
      node_record(5, 0, 1200, "Pre Net", "1-555-0101", "Somewhere"),
      node_record(0, 0, 1200, "Big Host", "1-301-555-0100", "Some City"),
      node_record(12, 3, 2400, "Node Twelve", "555-0112", "Town A"),
      node_record(20, 0, 9600, "Hub Twenty", "555-0120", "Hubville", 20),
      node_record(21, 0, 1200, "N21", "555-0121", "P21", 20),
      node_record(5, 0, 1200, "Gate", "555_0105", "Place", 20),
      node_record(6, 0, 300, "OGate", "555-0106", "OPlace", 20),
      node_record(0, 0, 1200, "The Region Lo", "1-800-555-0199-123456789012345678901234",
                  "A place name that is far too long for t"),
      node_record(7, 0, 300, "X", "Y", "Z"),
      node_record(8, 0, 0, "N", "P", "Q"),
      node_record(9, 0, 0, "", "", ""),
      node_record(30, -2, 4464, "a", "b", "c", 30),
  };
  EXPECT_EQ(file_bytes("NETLIST.ORV"), net_file(nets));
  EXPECT_EQ(file_bytes("NODELIST.ORV"), node_file(nodes));
  // An unknown prefix is reported but its node is still compiled, as with BOGUS 7. A bare HUB
  // yields neither record nor message. The closing count of 4 nets leaves out net 0, although the
  // file holds five net records.
  EXPECT_EQ(fake.console.screen,
            "+ Compiling the node list\n"
            "  Node 5   \r"
            "  Net 107 \r"
            "  Net 13 \r"
            "  Net 200 \r"
            "  Net 201 \r"
            "- Invalid node list prefix: BOGUS\n"
            "- Invalid node list prefix: 12A\n"
            "- Invalid baud rate for node  201/8   \n"
            "- Invalid baud rate for node  201/9   \n"
            "- Invalid node list prefix: NET\n"
            "\r+ Compiled 12 nodes in 4 nets\n");
  EXPECT_TRUE(netlist_file.is_open());
  EXPECT_TRUE(nodelist_file.is_open());
  EXPECT_FALSE(fs::exists("NETLIST.$$$") || fs::exists("NODELIST.$$$"));
}

// Checks literal bytes rather than pack_net output, so that a change of layout cannot pass by
// altering both sides. The second net record starts at 70, which puts has_host at 70 + 56 = 126
// and the node offset at 70 + 64 = 134.
TEST_F(CompilerTest, RecordsLieAtTheirOffsets) {
  compile("HOST 107 3 1200 Big_Host 1-301 Some_City\n");
  std::string net = file_bytes("NETLIST.ORV");
  std::string node = file_bytes("NODELIST.ORV");
  ASSERT_EQ(net.size(), 140u);
  ASSERT_EQ(node.size(), 104u);
  EXPECT_EQ(net.substr(70, 2), std::string("\x6B\x00", 2));
  EXPECT_EQ(net.substr(72, 9), std::string("Big Host\0", 9));
  EXPECT_EQ(net.substr(86, 10), std::string("Some City\0", 10));
  EXPECT_EQ(net.substr(126, 2), std::string("\x01\x00", 2));          // has_host
  EXPECT_EQ(net.substr(134, 6), std::string("\0\0\0\0\x01\x00", 6));  // offset 0, one node
  EXPECT_EQ(node.substr(56, 6), std::string("1-301\0", 6));
  // The baud 1200 is 0x04B0, stored low byte first as B0 04.
  EXPECT_EQ(node.substr(100, 4), std::string("\x03\x00\xB0\x04", 4));  // extra 3, 1200
}

// Net 0 is written even when no line calls for it, as one 70-byte record of zeros. The closing
// message then leaves out the count of nets.
TEST_F(CompilerTest, EmptyListGivesNetZeroAlone) {
  compile("");
  EXPECT_EQ(file_bytes("NETLIST.ORV"), std::string(70, '\0'));
  EXPECT_EQ(file_bytes("NODELIST.ORV"), "");
  EXPECT_EQ(fake.console.screen, "+ Compiling the node list\n\r+ Compiled 0 nodes\n");
}

// A line of 198 characters before its line end still fits. Beyond that the line is reported, and
// what follows its first 199 characters is read as a new line, which is how node 2 comes to be
// compiled.
TEST_F(CompilerTest, LineLengthBound) {
  std::string fits = "1 0 1200 Fits";
  fits += std::string(198 - fits.size(), ' ');
  std::string too_long = std::string(199, ' ') + "2 0 1200 Rest";
  // The last line has no line end, so it counts as too long and node 4 is dropped. That accounts
  // for the second message looked for below.
  compile(fits + "\r\n" + too_long + "\n3 0 1200 Next\n" + "4 0 1200 NoEnd");
  std::vector<NodeRecord> nodes = {
      node_record(1, 0, 1200, "Fits", "", ""),
      node_record(2, 0, 1200, "Rest", "", ""),
      node_record(3, 0, 1200, "Next", "", ""),
  };
  EXPECT_EQ(file_bytes("NODELIST.ORV"), node_file(nodes));
  std::string screen = fake.console.screen;
  size_t first = screen.find("\n- A line is too long in NODELIST.BBS\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(screen.find("\n- A line is too long in NODELIST.BBS\n", first + 1), std::string::npos);
  EXPECT_NE(screen.find("\r+ Compiled 3 nodes\n"), std::string::npos);
}

TEST_F(CompilerTest, CtrlZEndsTheList) {
  // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
  // and the 2 would become part of it.
  compile(
      "1 0 1200 A\r\n\x1A"
      "2 0 1200 B\r\n");
  EXPECT_EQ(file_bytes("NODELIST.ORV").size(), 104u);
}

// Junk may add nodes of its own, so the test asks only for whole 104-byte records with node 5 as
// the last of them.
TEST_F(CompilerTest, BinaryJunkDoesNotStopTheCompile) {
  std::string junk;
  // As 37 is odd, the sequence runs through all 256 byte values in each 256 steps. 0x1A is turned
  // into 0, since it would end the list before the good line is reached.
  for (int i = 0; i < 600; ++i)
    junk += static_cast<char>((i * 37 + 11) % 256 == 0x1A ? 0 : (i * 37 + 11) % 256);
  compile(junk + "\n5 0 1200 After\n");
  std::string node = file_bytes("NODELIST.ORV");
  ASSERT_GE(node.size(), 104u);
  EXPECT_EQ(node.size() % 104, 0u);
  EXPECT_EQ(node.substr(node.size() - 104, 2), std::string("\x05\x00", 2));
}

// The handles left open by the first compile are closed here, so that the second run starts as a
// fresh program would.
TEST_F(CompilerTest, RecompilesOnlyWhenTheRawListIsNewerOrAFileIsMissing) {
  compile("1 0 1200 A\n");
  ASSERT_TRUE(compiled());
  netlist_file.close();
  nodelist_file.close();

  // Times equal: no compile.
  same_time("NETLIST.ORV", "NODELIST.BBS");
  same_time("NODELIST.ORV", "NODELIST.BBS");
  run_compiler();
  EXPECT_FALSE(compiled());

  // Raw list newer than either file: compile.
  set_age("NODELIST.ORV", -100);
  // One compiled file is newer than the raw list and the other older, which shows that a single
  // outdated file is enough.
  set_age("NETLIST.ORV", 100);
  set_age("NODELIST.BBS", 0);
  run_compiler();
  EXPECT_TRUE(compiled());

  // A compiled file missing: compile, even though the raw list is old.
  set_age("NODELIST.BBS", -1000);
  fs::remove("NETLIST.ORV");
  run_compiler();
  EXPECT_TRUE(compiled());
  // Only net 0 is there, as the one node was listed before any net.
  EXPECT_EQ(file_bytes("NETLIST.ORV").size(), 70u);
}

// With no raw list there is nothing to compare times with, so the compiled files are opened as
// they are and nothing is printed.
TEST_F(CompilerTest, WithoutTheRawListTheOldFilesAreUsed) {
  dir.write("NETLIST.ORV", std::string(70, '\0'));
  dir.write("NODELIST.ORV", "");
  run_compiler();
  EXPECT_EQ(fake.console.screen, "");
  EXPECT_EQ(take_node_list_note(), "");
  EXPECT_TRUE(netlist_file.is_open());
  EXPECT_TRUE(nodelist_file.is_open());
}

// Silent at start; the note is kept for the first call, and given once.
TEST_F(CompilerTest, WithNothingAtAllTheRunGoesOnWithoutAList) {
  run_compiler();
  const std::string raw = (std::filesystem::current_path() / "NODELIST.BBS").string();
  EXPECT_EQ(fake.console.screen, "");
  EXPECT_EQ(take_node_list_note(),
            "Cannot read network list: calling by node needs the raw list at " + raw +
                "; put it there and start OTTY again\n");
  EXPECT_EQ(take_node_list_note(), "");
  EXPECT_FALSE(netlist_file.is_open());
  EXPECT_FALSE(nodelist_file.is_open());
}

// The compiled files are written back under the names they were found by, so no upper-case twin
// appears beside them.
TEST_F(CompilerTest, FindsFilesWhateverTheirCase) {
  dir.write("nodelist.bbs", "1 0 1200 A\n");
  dir.write("netlist.orv", "old");
  dir.write("nodelist.orv", "old");
  set_age("netlist.orv", -100);
  run_compiler();
  EXPECT_TRUE(compiled());
  EXPECT_EQ(file_bytes("netlist.orv").size(), 70u);
  EXPECT_EQ(file_bytes("nodelist.orv").size(), 104u);
  EXPECT_FALSE(fs::exists("NETLIST.ORV") && fs::exists("netlist.orv"));
}

// A compile that cannot finish leaves the old compiled files as they were.
TEST_F(CompilerTest, FailedCompileLeavesTheOldFiles) {
  struct Case {
    const char* blocked;  // temporary name made impossible to create
    const char* message;
  };
  // Each temporary is blocked in turn, so the clean-up is tried both when the net list and when
  // the node list cannot be made.
  const Case cases[] = {{"NETLIST.$$$", "Cannot create network list"},
                        {"NODELIST.$$$", "Cannot create node list"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    dir.write("NETLIST.ORV", "old net list");
    dir.write("NODELIST.ORV", "old node list");
    // Makes the net list older than the raw one; otherwise the compile would be skipped and could
    // not fail.
    set_age("NETLIST.ORV", -100);
    dir.write("NODELIST.BBS", "1 0 1200 A\n");
    // A directory under the temporary's name keeps a file from being created there, and with
    // something inside it a plain remove cannot clear it away.
    fs::create_directories(std::string(c.blocked) + "/inside");
    std::string error;
    EXPECT_FALSE(compile_node_list("NODELIST.BBS", &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(file_bytes("NETLIST.ORV"), "old net list");
    EXPECT_EQ(file_bytes("NODELIST.ORV"), "old node list");
    // Asks for regular files because the blocking directory itself still exists at this point. The
    // other temporary must not be left over.
    EXPECT_FALSE(fs::is_regular_file("NETLIST.$$$") || fs::is_regular_file("NODELIST.$$$"));
    fs::remove_all(c.blocked);
  }
}

// Leftover temporaries neither stop a compile nor end up in its result: the node file is exactly
// one record of 104 bytes.
TEST_F(CompilerTest, StaleTemporariesFromAKilledCompileAreReplaced) {
  dir.write("NETLIST.$$$", "half");
  dir.write("NODELIST.$$$", "half");
  compile("1 0 1200 A\n");
  EXPECT_EQ(file_bytes("NODELIST.ORV").size(), 104u);
  EXPECT_FALSE(fs::exists("NETLIST.$$$") || fs::exists("NODELIST.$$$"));
}

}  // namespace
}  // namespace otty
