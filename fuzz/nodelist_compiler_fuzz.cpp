// The node list compiler over any raw list; the compiled files it leaves
// must hold together: every net's nodes lie inside NODELIST.ORV, and every
// look-up and description over them stays within its buffers.
#include <cstdlib>
#include <cstring>
#include <set>

#include "fuzz_support.h"
#include "nodelist/compiler.h"
#include "nodelist/lookup.h"

using namespace otty;

namespace {

void check_compiled_files() {
  size_t node_records = nodelist_file.count();
  size_t nets = netlist_file.count();
  std::set<int16_t> nets_seen;
  for (size_t i = 0; i < nets; ++i) {
    std::optional<NetRecord> net = read_net_record(i);
    FUZZ_REQUIRE(net.has_value());
    FUZZ_REQUIRE(net->node_count >= 0 && net->first_node_offset >= 0);
    FUZZ_REQUIRE(net->first_node_offset % kNodeRecordSize == 0);
    FUZZ_REQUIRE(static_cast<size_t>(net->first_node_offset) / kNodeRecordSize + net->node_count <=
                 node_records);
    FUZZ_REQUIRE(std::memchr(net->name, '\0', sizeof net->name) != nullptr);
    FUZZ_REQUIRE(std::memchr(net->place, '\0', sizeof net->place) != nullptr);
    // Look-ups see the first record of a net that the list opens twice.
    FUZZ_REQUIRE(net_lookup(net->net).has_value());
    const bool first_of_net = nets_seen.insert(net->net).second;
    for (int k = 0; k < net->node_count; ++k) {
      std::optional<NodeRecord> node =
          read_node_record_at(net->first_node_offset + static_cast<int64_t>(k * kNodeRecordSize));
      FUZZ_REQUIRE(node.has_value());
      FUZZ_REQUIRE(std::memchr(node->phone, '\0', sizeof node->phone) != nullptr);
      std::optional<NodeRecord> found = node_lookup(net->net, node->node);
      FUZZ_REQUIRE(found.has_value() || !first_of_net);
      char description[kDescriptionSize];
      describe_address(net->net, node->node, description);
      FUZZ_REQUIRE(std::memchr(description, '\0', sizeof description) != nullptr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  scratch.write("NODELIST.BBS", std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::reset_program_state();
  FakePlatform fake;
  std::string error;
  // The scratch directory takes the compiled files, so the compile finishes.
  FUZZ_REQUIRE(compile_node_list("NODELIST.BBS", &error));
  FUZZ_REQUIRE(netlist_file.is_open() && nodelist_file.is_open());
  check_compiled_files();
  fuzz::reset_program_state();
  return 0;
}
