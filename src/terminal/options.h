// The everyday terminal's options (O, L, U and the command line): all off
// by default, so that the screen and the line see what they always did.
#pragma once

#include <string>
#include <string_view>

#include "base/framing.h"
#include "terminal/session_log.h"

namespace otty {

// What an incoming CR or LF becomes before the screen and the log.
enum class IncomingEnds { kAsSent, kCrToCrLf, kLfToCrLf };
// What the Enter key sends.
enum class EnterSends { kCr, kLf, kCrLf };

// How U sends a text file.
struct Pacing {
  int char_delay_ms = 0;
  int line_delay_ms = 0;
  int prompt = -1;  // a character to wait for after each line; -1: none
};

struct TerminalOptions {
  bool local_echo = false;
  bool hex_view = false;
  bool timestamps = false;
  IncomingEnds incoming = IncomingEnds::kAsSent;
  EnterSends enter = EnterSends::kCr;
  // A session log to open at start ("": none; default_log_name() for the
  // usual name).
  std::string log_path;
  // The line's framing at start.
  Framing framing;
  Pacing pacing;
};

// The one record of the run.
TerminalOptions& terminal_options();

// --map: a comma-separated list of in=asis|cr-crlf|lf-crlf and
// out=cr|lf|crlf, e.g. "in=cr-crlf,out=crlf". False, with *error naming the
// item, when an item is neither; *out is then as it was.
bool parse_map(std::string_view list, TerminalOptions* out, std::string* error);

// As O and S show them: "as sent", "CR as CR LF", "LF as CR LF"; "CR",
// "LF", "CR LF".
const char* incoming_ends_name(IncomingEnds ends);
const char* enter_sends_name(EnterSends enter);
// The bytes Enter sends: "\r", "\n" or "\r\n".
const char* enter_bytes(EnterSends enter);

// What start-up does with the record once the line is open: the framing is
// set and the log opened. False, with *error, when either fails.
bool apply_terminal_options(std::string* error);

}  // namespace otty
