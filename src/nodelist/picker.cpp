#include "nodelist/picker.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/text_file.h"
#include "config/token.h"
#include "nodelist/lookup.h"
#include "nodelist/node_files.h"
#include "nodelist/user_list.h"
#include "serial/console_io.h"

namespace otty {

namespace {

// Answers and file lines are read as a 100-byte buffer holds them: 98
// characters and the line end.
constexpr size_t kLineBuffer = 100;
constexpr size_t kAnswerMax = kLineBuffer - 2;

struct PickState {
  PickList list;
  int16_t current_net = 0;
  int file_depth = 0;
  int files_read = 0;
  bool input_ended = false;
  // What a quiet parse passed over, said only if it picked nothing.
  std::string passed_over;
};
PickState pick;

// Says at once what a verbose parse says; a quiet one keeps it for later.
void note(bool verbose, const std::string& message) {
  if (verbose) {
    con_puts(message.c_str());
  } else {
    pick.passed_over += message;
  }
}

// A token of the text, upper-cased, with what its patterns found.
struct Token {
  std::string text;
  std::string typed;
  int16_t first = 0;
  int16_t second = 0;
  TextFile file;
};

enum class Next { kGoOn, kStop };

// Asks until an answer fits; false when the keyboard input has ended.
bool ask(const char* prompt, std::string* answer) {
  for (;;) {
    con_puts(prompt);
    if (!con_read_line(answer)) {
      pick.input_ended = true;
      return false;
    }
    if (answer->size() <= kAnswerMax) return true;
    con_puts("Line too long\n");
  }
}

// The number patterns match from the token's start; what follows them is
// ignored.
bool match_number_then(Token* t, const char* after) {
  const char* end = scan_int16(t->text.c_str(), &t->first);
  return end != nullptr && std::strncmp(end, after, std::strlen(after)) == 0;
}

bool match_file(Token* t) {
  if (pick.file_depth >= kMaxPickFileDepth || pick.files_read >= kMaxPickFiles) return false;
  return t->file.open(find_shared_file(t->text.c_str())) ||
         t->file.open(find_shared_file(t->typed.c_str()));
}
bool match_all(Token* t) { return t->text == "ALL"; }
bool match_net_all(Token* t) { return match_number_then(t, "/ALL"); }
bool match_slash(Token* t) { return t->text[0] == '/'; }
bool match_hash(Token* t) { return t->text[0] == '#'; }
bool match_net_hash(Token* t) { return match_number_then(t, "/#"); }
bool match_address(Token* t) {
  return match_number_then(t, "/") &&
         scan_int16(t->text.c_str() + t->text.find('/') + 1, &t->second) != nullptr;
}
bool match_node(Token* t) { return scan_int16(t->text.c_str(), &t->second) != nullptr; }
bool match_anything(Token*) { return true; }

// A line of a file; false at the file's end. A line too long for the
// buffer is refused, and its rest read as a line of its own.
bool next_file_line(Token* t, char* line) {
  size_t n = t->file.read_line(line, kLineBuffer);
  if (n == 0) return false;
  if (line[n - 1] == '\n') {
    line[n - 1] = '\0';
  } else if (n == kLineBuffer - 1) {
    con_printf("Line too long in file \"%s\".\n", t->text.c_str());
    line[0] = '\0';
    return true;
  }
  if (char* comment = std::strchr(line, ';')) *comment = '\0';
  return true;
}

Next read_pick_file(Token* t, bool) {
  char line[kLineBuffer];
  ++pick.files_read;
  ++pick.file_depth;
  while (!pick.input_ended && next_file_line(t, line)) {
    if (line[0] != '\0') parse_pick_text(line, true);
  }
  --pick.file_depth;
  t->file.close();
  return Next::kGoOn;
}

Next pick_current_net(Token*, bool) {
  add_net_nodes(pick.current_net);
  return Next::kGoOn;
}

Next pick_net(Token* t, bool) {
  add_net_nodes(t->first);
  return Next::kGoOn;
}

Next ask_for_net(Token*, bool) {
  std::string answer;
  for (;;) {
    if (!ask("Pick a net, or # to list nets: ", &answer)) return Next::kStop;
    if (answer.empty()) {
      pick.list.clear();
      return Next::kStop;
    }
    if (answer[0] == '#') {
      list_nets();
      continue;
    }
    int16_t net = 0;  // an answer without a number means net 0
    scan_int16(answer.c_str(), &net);
    if (net_lookup(net)) {
      pick.current_net = net;
      return Next::kGoOn;
    }
    con_puts("No such net\n");
  }
}

Next list_current_net(Token*, bool) {
  list_nodes(pick.current_net);
  return Next::kGoOn;
}

Next list_named_net(Token* t, bool) {
  pick.current_net = t->first;
  list_nodes(t->first);
  return Next::kGoOn;
}

Next pick_address_in(int16_t net, int16_t node, bool verbose) {
  if (node_lookup(net, node))
    add_pick({net, node});
  else
    note(verbose,
         std::to_string(node) + " is not a listed node in net " + std::to_string(net) + "\n");
  return Next::kGoOn;
}

Next pick_address(Token* t, bool verbose) { return pick_address_in(t->first, t->second, verbose); }

Next pick_in_current_net(Token* t, bool verbose) {
  return pick_address_in(pick.current_net, t->second, verbose);
}

Next refuse_token(Token* t, bool verbose) {
  note(verbose, "\"" + t->text + "\" is not a valid node.\n");
  return Next::kStop;
}

struct TokenRule {
  bool (*matches)(Token*);
  Next (*act)(Token*, bool verbose);
};

// The first rule that matches decides; the order is what makes "12/" a node
// and a token that names a file a file, whatever it looks like.
constexpr TokenRule kTokenRules[] = {
    {match_file, read_pick_file},   {match_all, pick_current_net},
    {match_net_all, pick_net},      {match_slash, ask_for_net},
    {match_hash, list_current_net}, {match_net_hash, list_named_net},
    {match_address, pick_address},  {match_node, pick_in_current_net},
    {match_anything, refuse_token},
};

Next take_token(const char* typed, bool verbose) {
  Token t;
  t.typed = typed;
  t.text = typed;
  for (char& c : t.text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const TokenRule& rule : kTokenRules) {
    if (rule.matches(&t)) return rule.act(&t, verbose);
  }
  return Next::kStop;
}

const char* label_of(const NetRecord& net, const NodeRecord& node) {
  if (net.has_host == 1 && net.host_node == node.node) return "Host";
  if (net.has_gate == 1 && net.gate_node == node.node) return "Gate";
  if (node.has_hub == 1 && node.hub_node == node.node) return "Hub ";
  return "Node";
}

// A net's node records in file order, read in one go so that no position
// in the file is held across other look-ups.
std::vector<NodeRecord> nodes_of(const NetRecord& net) {
  std::vector<NodeRecord> nodes;
  NodeBytes b;
  if (!nodelist_file.seek(net.first_node_offset)) return nodes;
  for (int i = 0; i < net.node_count && nodelist_file.read_next(b.data()); ++i)
    nodes.push_back(unpack_node(b.data()));
  return nodes;
}

}  // namespace

void start_pick(int16_t current_net) {
  pick = PickState{};
  pick.current_net = current_net;
}

const PickList& current_pick() { return pick.list; }

PickList pick_node(const char* text, bool* input_ended) {
  start_pick(config.net);
  if (text[0] != '\0') parse_pick_text(text, false);
  // Nothing picked: the operator learns why before the prompt asks again.
  if (pick.list.empty()) con_puts(pick.passed_over.c_str());
  std::string answer;
  while (pick.list.empty() && !pick.input_ended) {
    if (!ask("Pick a node, or / to pick a net, or # to list nodes: ", &answer)) break;
    if (answer.empty()) break;
    parse_pick_text(answer.c_str(), true);
  }
  if (input_ended != nullptr) *input_ended = pick.input_ended;
  return std::move(pick.list);
}

void parse_pick_text(const char* text, bool verbose) {
  std::optional<NodeAddress> person = user_list_lookup(text);
  if (person && add_pick(*person)) return;
  // Each token may run other scans (a file, a look-up), so the scan starts
  // afresh on the rest of the text after every token.
  std::string rest = text;
  while (!pick.input_ended) {
    std::vector<char> buffer(rest.begin(), rest.end());
    buffer.push_back('\0');
    TokenScanner scan;
    std::string token = scan.next(buffer.data(), " ,;");
    if (token.empty()) return;
    rest = scan.next(nullptr, "");
    if (take_token(token.c_str(), verbose) == Next::kStop) return;
  }
}

bool add_pick(NodeAddress address) {
  if (is_our_address(address.net, address.node)) return false;
  if (std::find(pick.list.begin(), pick.list.end(), address) != pick.list.end()) return false;
  pick.list.push_back(address);
  return true;
}

void add_net_nodes(int16_t net) {
  std::optional<NetRecord> record = net_lookup(net);
  if (!record) return;
  for (const NodeRecord& node : nodes_of(*record)) add_pick({net, node.node});
}

void list_nets() {
  NetBytes b;
  if (!netlist_file.seek(0)) return;
  while (netlist_file.read_next(b.data())) {
    NetRecord net = unpack_net(b.data());
    if (net.node_count == 0) continue;
    con_printf("%-4s %4d %-15s %s\n", net.has_host == 1 ? "Net" : "Area", net.net, net.name,
               net.place);
  }
}

void list_nodes(int16_t net) {
  std::optional<NetRecord> record = net_lookup(net);
  if (!record) {
    con_printf("Net %d is not a listed net.\n", net);
    return;
  }
  con_printf("%d nodes in net %d, %s\n", record->node_count, net, record->name);
  for (const NodeRecord& node : nodes_of(*record)) {
    con_printf("%s %4d %-14s %-20s %5.2d\n", label_of(*record, node), node.node, node.name,
               node.place, node.extra_number);
  }
}

bool is_our_address(int16_t net, int16_t node) {
  if (net == config.net && node == config.node) return true;
  NodeAddress address{net, node};
  return std::find(config.aka.begin(), config.aka.end(), address) != config.aka.end();
}

}  // namespace otty
