// Test fixtures for the node list: a temporary home directory and a writer
// of compiled lists, so tests need not go through the compiler.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/system_state.h"
#include "nodelist/node_files.h"
#include "nodelist/user_list.h"
#include "platform/fake_platform.h"
#include "support/temp_dir.h"

namespace otty {

// A scratch directory that closes the compiled files, which may point into
// it, before it goes.
class ListDir : public TempDir {
 public:
  ListDir() : TempDir("otty-nodelist") {}
  ~ListDir() {
    netlist_file.close();
    nodelist_file.close();
  }
};

// The program-wide records as they were, and the user lists closed, once
// it goes: declare it last, so that it goes first.
class SavedRecords {
 public:
  SavedRecords() : config_(config), state_(system_state) {}
  ~SavedRecords() {
    close_user_lists();
    config = config_;
    system_state = state_;
  }
  SavedRecords(const SavedRecords&) = delete;
  SavedRecords& operator=(const SavedRecords&) = delete;

 private:
  Config config_;
  SystemState state_;
};

// "net/node", as the tests write addresses.
inline std::string address_text(const NodeAddress& a) {
  return std::to_string(a.net) + "/" + std::to_string(a.node);
}

// Builds NETLIST.ORV and NODELIST.ORV the way the compiler lays them out:
// net 0 first, nodes before the first net() going to net 0.
class ListWriter {
 public:
  ListWriter() { nets.emplace_back(); }

  // Opens a new net; host marks it a Net (has_host, host_node 0).
  ListWriter& net(int16_t number, std::string_view name, std::string_view place = "",
                  bool host = false) {
    NetRecord r;
    r.net = number;
    set_text(r.name, name);
    set_text(r.place, place);
    r.has_host = host ? 1 : 0;
    r.first_node_offset = static_cast<int32_t>(nodes.size() * kNodeRecordSize);
    nets.push_back(r);
    return *this;
  }
  ListWriter& node(int16_t number, std::string_view name = "", std::string_view place = "",
                   std::string_view phone = "", int16_t baud = 1200, int16_t extra = 0) {
    NodeRecord r;
    r.node = number;
    set_text(r.name, name);
    set_text(r.place, place);
    set_text(r.phone, phone);
    r.baud = baud;
    r.extra_number = extra;
    nodes.push_back(r);
    ++nets.back().node_count;
    return *this;
  }
  ListWriter& hub(int16_t hub_node) {
    nodes.back().has_hub = 1;
    nodes.back().hub_node = hub_node;
    return *this;
  }
  ListWriter& gate(int16_t node_number) {
    nets.back().has_gate = 1;
    nets.back().gate_node = node_number;
    return *this;
  }
  ListWriter& host(int16_t node_number) {
    nets.back().has_host = 1;
    nets.back().host_node = node_number;
    return *this;
  }
  // Writes both files in the current directory and, when open is set, opens
  // them as the run's handles.
  void write(bool open = true) const {
    std::ofstream net_out(kNetListName, std::ios::binary);
    for (const NetRecord& r : nets) {
      NetBytes b = pack_net(r);
      net_out.write(reinterpret_cast<const char*>(b.data()), b.size());
    }
    net_out.close();
    std::ofstream node_out(kNodeListName, std::ios::binary);
    for (const NodeRecord& r : nodes) {
      NodeBytes b = pack_node(r);
      node_out.write(reinterpret_cast<const char*>(b.data()), b.size());
    }
    node_out.close();
    if (open) {
      netlist_file.open(kNetListName);
      nodelist_file.open(kNodeListName);
    }
  }

  std::vector<NetRecord> nets;
  std::vector<NodeRecord> nodes;
};

// The fake platform, a scratch directory, a node list to write there, and
// the program-wide records put back afterwards.
class NodeListTest : public testing::Test {
 protected:
  FakePlatform fake;
  ListDir dir;
  ListWriter list;
  SavedRecords saved_;
};

}  // namespace otty
