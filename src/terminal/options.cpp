/*
 * Holds the run's terminal options, reads the --map list into such a record, gives the names and
 * bytes of its line-end choices, and applies framing and log to the line. Both the map table and
 * the name arrays depend on the enums in the header.
 */
#include "terminal/options.h"

#include "serial/serial.h"

namespace otty {

namespace {

// value is a number from one of two enums; incoming tells which one to cast it back to.
struct MapItem {
  const char* text;
  bool incoming;
  int value;
};
constexpr MapItem kMapItems[] = {
    {"in=asis", true, static_cast<int>(IncomingEnds::kAsSent)},
    {"in=cr-crlf", true, static_cast<int>(IncomingEnds::kCrToCrLf)},
    {"in=lf-crlf", true, static_cast<int>(IncomingEnds::kLfToCrLf)},
    {"out=cr", false, static_cast<int>(EnterSends::kCr)},
    {"out=lf", false, static_cast<int>(EnterSends::kLf)},
    {"out=crlf", false, static_cast<int>(EnterSends::kCrLf)},
};

}  // namespace

// Built on the first call; every caller gets a reference to the same record, so a change is seen
// by all.
TerminalOptions& terminal_options() {
  static TerminalOptions options;
  return options;
}

bool parse_map(std::string_view list, TerminalOptions* out, std::string* error) {
  // Items are applied to a copy, so a bad item after good ones leaves *out untouched. Where two
  // items set the same side, the later wins: "out=cr,out=lf" ends as kLf.
  TerminalOptions result = *out;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // Without a comma the item was the whole rest, and the emptied list ends the loop.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const MapItem* found = nullptr;
    for (const MapItem& m : kMapItems) {
      if (item == m.text) found = &m;
    }
    if (found == nullptr) {
      if (error != nullptr) {
        *error = "--map: \"" + std::string(item) +
                 "\" is none of in=asis, in=cr-crlf, in=lf-crlf, out=cr, out=lf, out=crlf";
      }
      return false;
    }
    if (found->incoming) {
      result.incoming = static_cast<IncomingEnds>(found->value);
    } else {
      result.enter = static_cast<EnterSends>(found->value);
    }
  }
  *out = result;
  return true;
}

const char* incoming_ends_name(IncomingEnds ends) {
  // Indexed by the enum's value, so the order must follow the enum's; the two functions below rely
  // on the same.
  static const char* const kNames[] = {"as sent", "CR as CR LF", "LF as CR LF"};
  return kNames[static_cast<int>(ends)];
}

const char* enter_sends_name(EnterSends enter) {
  static const char* const kNames[] = {"CR", "LF", "CR LF"};
  return kNames[static_cast<int>(enter)];
}

const char* enter_bytes(EnterSends enter) {
  static const char* const kBytes[] = {"\r", "\n", "\r\n"};
  return kBytes[static_cast<int>(enter)];
}

bool apply_terminal_options(std::string* error) {
  TerminalOptions& options = terminal_options();
  // A framing the line refuses still leaves the log asked for opened.
  std::string log_error;
  bool framed = com_set_framing(options.framing, error);
  // No log path counts as success.
  bool logged = options.log_path.empty() || log_open(options.log_path, &log_error);
  // When both steps fail, the framing's message comes first and the log's follows on a new line.
  if (!logged && error != nullptr) *error = framed ? log_error : *error + "\n" + log_error;
  return framed && logged;
}

}  // namespace otty
