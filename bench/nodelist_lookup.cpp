// Picking ALL of a 2,000-node net and looking each picked node up once, on a
// compiled list of 100,000 nodes in 1,000 nets. Prints the time per look-up
// and the bytes each look-up reads, to show that look-ups go straight to a
// net's records by first_node_offset instead of reading NODELIST.ORV through.
//
// Build and run: bench/nodelist_lookup.sh [build directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "nodelist/compiler.h"
#include "nodelist/lookup.h"
#include "nodelist/node_files.h"
#include "nodelist/picker.h"
#include "platform/fake_platform.h"

namespace {

constexpr int kNets = 1000;
constexpr int kNodes = 100000;
constexpr int kBigNet = 2000;       // nodes of the net that is picked
constexpr int kBigNetNumber = 900;  // late in the list: a long net scan

// 999 nets share the other 98,000 nodes; net 900 has 2,000.
void write_raw_list(const char* name) {
  std::ofstream raw(name, std::ios::binary);
  int per_net = (kNodes - kBigNet) / (kNets - 1);
  int spare = (kNodes - kBigNet) % (kNets - 1);
  for (int net = 1; net <= kNets; ++net) {
    int count = net == kBigNetNumber ? kBigNet : per_net + (net <= spare ? 1 : 0);
    raw << "HOST " << net << " 0 9600 Net_" << net << " 1-555-555-0100 Somewhere\r\n";
    for (int node = 1; node < count; ++node)
      raw << node << " 0 2400 Node_" << node << " 1-555-555-" << 1000 + node % 9000
          << " Some_Place\r\n";
  }
}

long long bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  otty::FakePlatform fake;  // the compiler's progress lines go to a fake screen
  fs::path dir = fs::temp_directory_path() / "otty-bench-nodelist";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  write_raw_list("NODELIST.BBS");
  std::string error;
  if (!otty::compile_node_list("NODELIST.BBS", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  std::printf("\nNETLIST.ORV %lld bytes, NODELIST.ORV %lld bytes\n",
              static_cast<long long>(fs::file_size(otty::kNetListName)),
              static_cast<long long>(fs::file_size(otty::kNodeListName)));

  otty::config.net = 1;
  otty::config.node = 1;
  auto start = std::chrono::steady_clock::now();
  long long read_before = bytes_read_so_far();
  otty::start_pick(kBigNetNumber);
  otty::add_net_nodes(kBigNetNumber);
  otty::PickList picks = otty::current_pick();
  auto picked = std::chrono::steady_clock::now();
  long long read_after_pick = bytes_read_so_far();
  int found = 0;
  for (const otty::NodeAddress& a : picks) found += otty::node_lookup(a.net, a.node) ? 1 : 0;
  auto done = std::chrono::steady_clock::now();
  long long read_after = bytes_read_so_far();

  using us = std::chrono::duration<double, std::micro>;
  double per_lookup = us(done - picked).count() / picks.size();
  std::printf("picked %zu nodes of net %d in %.1f ms (read %lld bytes)\n", picks.size(),
              kBigNetNumber, us(picked - start).count() / 1000, read_after_pick - read_before);
  std::printf("%d look-ups found, %.1f us per look-up, %lld bytes read per look-up\n", found,
              per_lookup, (read_after - read_after_pick) / static_cast<long long>(picks.size()));
  std::printf("(NETLIST.ORV read through: %d records; NODELIST.ORV: %d of %d records)\n",
              kBigNetNumber + 1, kBigNet, kNodes);
  otty::netlist_file.close();
  otty::nodelist_file.close();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return found == static_cast<int>(picks.size()) ? 0 : 1;
}
