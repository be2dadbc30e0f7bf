// Questions about one address, answered from the compiled node list, with
// the network leader's net and node made up when the list lacks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "nodelist/node_files.h"

namespace otty {

// Callers of describe_address pass a buffer of this size.
constexpr size_t kDescriptionSize = 100;

// The first record for net; the made-up leader net when the list has none.
// Nothing without NETLIST.ORV.
std::optional<NetRecord> net_lookup(int16_t net);
// The first record for node among net's records; the made-up leader node
// when that is missing. Nothing without NODELIST.ORV.
std::optional<NodeRecord> node_lookup(int16_t net, int16_t node);
// One line for the operator, written into out (kDescriptionSize bytes).
char* describe_address(int16_t net, int16_t node, char* out);

}  // namespace otty
