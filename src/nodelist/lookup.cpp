/*
 * Answers lookups by reading the compiled files from disk each time, keeping no records in memory.
 * A net record gives the offset and count of its nodes, so node_lookup first finds the net and
 * then reads just that stretch of the node file. Both files have one shared read position, so each
 * scan seeks first.
 */
#include "nodelist/lookup.h"

#include <cstdio>

#include "config/system_state.h"

namespace otty {

namespace {

NetRecord made_up_leader_net() {
  NetRecord r;
  r.net = system_state.leader_net;
  set_text(r.name, "Halyxnet");
  set_text(r.place, "Ashcombe Fell");
  return r;
}

NodeRecord made_up_leader_node() {
  NodeRecord r;
  r.node = system_state.leader_node;
  set_text(r.name, "Orvin_Leader");
  set_text(r.place, "Ashcombe Fell");
  // The parts are padded with zeros: 555, 12 and 34 give "1-555-012-0034".
  std::snprintf(r.phone, sizeof r.phone, "1-%03d-%03d-%04d", system_state.leader_phone[0],
                system_state.leader_phone[1], system_state.leader_phone[2]);
  r.baud = 1200;
  return r;
}

}  // namespace

std::optional<NetRecord> net_lookup(int16_t net) {
  if (!netlist_file.is_open()) return std::nullopt;
  NetBytes b;
  if (netlist_file.seek(0)) {
    while (netlist_file.read_next(b.data())) {
      NetRecord r = unpack_net(b.data());
      if (r.net == net) return r;
    }
  }
  // Tried only after the scan, so a listed net takes precedence over the made-up one.
  if (net == system_state.leader_net) return made_up_leader_net();
  return std::nullopt;
}

std::optional<NodeRecord> node_lookup(int16_t net, int16_t node) {
  std::optional<NetRecord> n = net_lookup(net);
  if (!n || !nodelist_file.is_open()) return std::nullopt;
  NodeBytes b;
  if (nodelist_file.seek(n->first_node_offset)) {
    // The count keeps the scan from running into the next net, where the same node number may
    // occur again.
    for (int i = 0; i < n->node_count && nodelist_file.read_next(b.data()); ++i) {
      NodeRecord r = unpack_node(b.data());
      if (r.node == node) return r;
    }
  }
  if (net == system_state.leader_net && node == system_state.leader_node)
    return made_up_leader_node();
  return std::nullopt;
}

// Returns out, so a call can stand directly among printf arguments. Net 0 is shown without a
// slash, as "12, name, place". Node 0 of another net is its coordinator: 125/0 gives "125/0,
// Coordinator of" and the net's name, then the node's place.
char* describe_address(int16_t net, int16_t node, char* out) {
  if (net == 0) {
    std::optional<NodeRecord> d = node_lookup(0, node);
    if (d)
      std::snprintf(out, kDescriptionSize, "%d, %s, %s", node, d->name, d->place);
    else
      std::snprintf(out, kDescriptionSize, "%d, Unlisted node", node);
    return out;
  }
  std::optional<NetRecord> n = net_lookup(net);
  if (!n) {
    std::snprintf(out, kDescriptionSize, "%d/%d, Unlisted network", net, node);
    return out;
  }
  std::optional<NodeRecord> d = node_lookup(net, node);
  if (!d)
    std::snprintf(out, kDescriptionSize, "%d/%d, Unlisted node of %s", net, node, n->name);
  else if (node == 0)
    std::snprintf(out, kDescriptionSize, "%d/%d, Coordinator of %s, %s", net, node, n->name,
                  d->place);
  else
    std::snprintf(out, kDescriptionSize, "%d/%d, %s of %s, %s", net, node, d->name, n->name,
                  d->place);
  return out;
}

}  // namespace otty
