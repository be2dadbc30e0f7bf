#include "modem/call.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "config/config.h"
#include "config/config_file.h"
#include "config/directories.h"
#include "modem/dial.h"
#include "nodelist/compiler.h"
#include "nodelist/lookup.h"
#include "nodelist/picker.h"
#include "serial/console_io.h"

namespace otty {

namespace {

// The reply buffer: 100 bytes, so 98 characters and the line feed.
constexpr size_t kReplySize = 100;
constexpr size_t kReplyMax = kReplySize - 2;

// The picker reads files and user lists by name from the home directory;
// transferred files belong to the start directory, so go back at once.
PickList pick_in_home(char* answer, bool* input_ended) {
  change_dir(config.home_directory.c_str());
  PickList picks = pick_node(answer, input_ended);
  change_dir(config.start_directory.c_str());
  return picks;
}

enum class Attempt { kNodeGone, kFailed, kDone };

// Dials one picked node; kDone on a connection or Escape.
Attempt call_one(const NodeAddress& address, char* reply) {
  std::optional<NodeRecord> node = node_lookup(address.net, address.node);
  if (!node) return Attempt::kNodeGone;
  int speed = std::min<int>(node->baud, config.baud);
  con_printf("Calling %s\n", describe_address(address.net, address.node, reply));
  int outcome = dial(node->phone, speed);
  if (outcome == -1) {
    con_puts("Aborted\n");
    return Attempt::kDone;
  }
  if (outcome == 0) return Attempt::kDone;
  if (outcome >= 1 && outcome <= 4) con_printf("%s\n", dial_result_text[outcome]);
  return Attempt::kFailed;
}

}  // namespace

void call_command() {
  if (std::string note = take_node_list_note(); !note.empty()) con_puts(note.c_str());
  con_puts("Call who? ");
  std::string line;
  if (!con_read_line(&line)) return;
  char reply[kReplySize] = "";
  if (line.size() > kReplyMax)
    con_puts("Line too long\n");  // the picker then asks afresh
  else
    std::memcpy(reply, line.c_str(), line.size() + 1);
  capitalize_words(reply);

  bool input_ended = false;
  PickList picks = pick_in_home(reply, &input_ended);
  if (picks.empty() || input_ended) return;

  // Every pick was found when it was picked; should the list have gone
  // since, a whole round without a node ends the calling.
  for (size_t misses = 0, i = 0; misses < picks.size(); i = (i + 1) % picks.size()) {
    Attempt attempt = call_one(picks[i], reply);
    if (attempt == Attempt::kDone) return;
    misses = attempt == Attempt::kNodeGone ? misses + 1 : 0;
  }
}

}  // namespace otty
