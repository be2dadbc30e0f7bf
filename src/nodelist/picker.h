// The node picker: what the operator types after "Call who? " (addresses,
// nodes of the current net, whole nets, people's names, files of more of
// the same) becomes the ordered list of addresses to call.
//
//   pick_node        the whole dialogue, prompting until something is picked
//   parse_pick_text  one text or file line, token by token
//   add_pick         appends an address unless it is ours or already there
//   add_net_nodes    every listed node of a net
//   list_nets        "Net"/"Area" lines of the nets that have nodes
//   list_nodes       a net's heading and its nodes with their labels
//   is_our_address   the main address or one of Config.aka
#pragma once

#include <cstdint>
#include <vector>

#include "config/config.h"

namespace otty {

using PickList = std::vector<NodeAddress>;

// Files named in pick texts may name files in turn, this deep.
constexpr int kMaxPickFileDepth = 16;
// Files read in one pick at most: a file that names itself twice would
// otherwise be read 2^16 times.
constexpr int kMaxPickFiles = 256;

// The pick list for text, asking at the keyboard while nothing is picked.
// An empty list: nothing picked, or the operator gave an empty answer. When
// the keyboard input ends during a question the pick ends with what it has
// and *input_ended (when given) is set.
PickList pick_node(const char* text, bool* input_ended = nullptr);

// These work on the pick in progress (the one pick_node runs, or the one
// start_pick began).
void start_pick(int16_t current_net);
const PickList& current_pick();
void parse_pick_text(const char* text, bool verbose);
bool add_pick(NodeAddress address);
void add_net_nodes(int16_t net);

void list_nets();
void list_nodes(int16_t net);
bool is_our_address(int16_t net, int16_t node);

}  // namespace otty
