/*
 * Turns the program's arguments into a CommandLine and builds the help text, both from one table
 * of options. Parsing clears the result, derives getopt_long's two option lists from the table and
 * runs the matching row's function for each option found. Once the options are done come the check
 * that a batch has a script and then the single LINE. The first failure ends the parse with false
 * and leaves in the result what earlier options had set. getopt keeps its position in global
 * variables, so two threads must not parse at the same time.
 */
#include "terminal/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/framing.h"
#include "platform/port_env.h"

namespace otty {

namespace {

// Both limits are long so that strtol's result is compared before it is narrowed to int. The
// refusal text and the help row spell out the same range and must change with them.
constexpr long kLowestSpeed = 50;
constexpr long kHighestSpeed = 4'000'000;

using Apply = bool (*)(const char* value, CommandLine* out, std::string* error);

// One option: its long name, its short letter (0: none), the name of its
// value (null: a switch), its line of help and what it sets.
struct OptionRow {
  const char* name;
  char letter;
  const char* value;
  // A line feed starts a continuation line, which command_line_help indents.
  const char* help;
  // Returns false to end the parse. A switch's function is called without a value and must not
  // read that parameter.
  Apply apply;
};

// The result is false in every case, so a setter can return this call directly. For "12x" the
// message begins: --baud "12x": give a speed.
bool refuse(std::string* error, const char* name, const char* value, const char* what) {
  *error = std::string("--") + name + " \"" + value + "\": " + what;
  return false;
}

// The match is exact and minds upper and lower case; an empty value matches none of the words used
// here.
bool one_of(const char* value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed) {
    // The string makes this compare the characters; == on two char pointers would compare
    // addresses.
    if (std::string(value) == a) return true;
  }
  return false;
}

bool set_baud(const char* value, CommandLine* out, std::string* error) {
  char* end = nullptr;
  long speed = std::strtol(value, &end, 10);
  // strtol skips leading blanks and takes a sign, so the first character is tested too. "9600x"
  // fails because end stops at the x, and "" because it has no digit. A number too large for long
  // comes back as its limit and fails the range test.
  bool digits = *value >= '0' && *value <= '9' && *end == '\0';
  if (!digits || speed < kLowestSpeed || speed > kHighestSpeed) {
    return refuse(error, "baud", value, "give a speed of 50 to 4000000 bit/s");
  }
  out->baud = static_cast<int>(speed);
  return true;
}

bool set_flow(const char* value, CommandLine* out, std::string* error) {
  if (!one_of(value, {"none", "rtscts", "xonxoff"})) {
    return refuse(error, "flow", value, "give none, rtscts or xonxoff");
  }
  out->flow = value;
  return true;
}

bool set_carrier(const char* value, CommandLine* out, std::string* error) {
  if (!one_of(value, {"dcd", "on", "auto"})) {
    return refuse(error, "carrier", value, "give dcd, on or auto");
  }
  out->carrier = value;
  return true;
}

bool set_home(const char* value, CommandLine* out, std::string* error) {
  // An empty value can arrive as --home= and is refused here, not stored as if no directory had
  // been named.
  if (*value == '\0') return refuse(error, "home", value, "give a directory");
  out->home = value;
  return true;
}

bool set_log(const char* value, CommandLine* out, std::string* error) {
  if (*value == '\0') return refuse(error, "log", value, "give a file");
  out->terminal.log_path = value;
  return true;
}

bool set_framing(const char* value, CommandLine* out, std::string* error) {
  // The parser gives no reason when it fails, so the accepted forms are spelled out here.
  if (!parse_framing(value, &out->terminal.framing)) {
    return refuse(error, "framing", value,
                  "give data bits 5-8, parity N, E, O, M or S and stop bits 1 or 2, as 8N1 or 7E1");
  }
  return true;
}

bool set_map(const char* value, CommandLine* out, std::string* error) {
  // Here the parser is handed error itself, so no message is added.
  return parse_map(value, &out->terminal, error);
}

bool set_timestamps(const char*, CommandLine* out, std::string*) {
  // The assignment yields true, which serves as the success result as well; the other switches do
  // the same.
  return out->terminal.timestamps = true;
}
bool set_hex(const char*, CommandLine* out, std::string*) { return out->terminal.hex_view = true; }
bool set_echo(const char*, CommandLine* out, std::string*) {
  return out->terminal.local_echo = true;
}
bool set_wait(const char*, CommandLine* out, std::string*) { return out->wait = true; }
bool set_script(const char* value, CommandLine* out, std::string* error) {
  // The batch check takes an empty script as none given, so an empty name must not get through.
  if (*value == '\0') return refuse(error, "script", value, "give a script file");
  out->script = value;
  return true;
}
bool set_batch(const char*, CommandLine* out, std::string*) { return out->batch = true; }
bool set_list(const char*, CommandLine* out, std::string*) { return out->list = true; }
// Only a flag is set: the arguments after --help are still parsed, and a bad one still makes the
// parse fail.
bool set_help(const char*, CommandLine* out, std::string*) { return out->help = true; }
bool set_version(const char*, CommandLine* out, std::string*) { return out->version = true; }

// Appended to the help unchanged, so its line breaks and indents are set by hand.
const char kEnvironmentHelp[] =
    "\n"
    "The home directory is --home, else $ORVIN, else the directory otty starts\n"
    "in. It holds CONFIG.ORV, which a start without LINE needs; with a LINE and\n"
    "no CONFIG.ORV otty runs on built-in defaults (115200 bit/s, 8N1).\n"
    "Options win over the environment, which wins over CONFIG.ORV.\n"
    "\n"
    "Environment:\n"
    "  ORVIN         home directory: CONFIG.ORV, NODELIST.BBS, SYSTEM.ORV,\n"
    "                USERLIST.ORV, FIDOUSER.LST (default: the current directory)\n"
    "  OTTY_COM1     line of COM1, any LINE form (default /dev/ttyS0)\n"
    "  OTTY_COM2     line of COM2 (default /dev/ttyS1)\n"
    "  OTTY_CARRIER  dcd | on | auto, as --carrier\n"
    "  OTTY_FLOW     none | rtscts | xonxoff, as --flow (xonxoff is off during\n"
    "                file transfers)\n"
    "  OTTY_CHARSET  cp437 | raw: line bytes shown as code page 437 (default) or\n"
    "                unchanged (keys are converted the same way in both)\n"
    "  OTTY_ZMODEM_AUTO  on | off: whether a ZMODEM sender at the far end starts\n"
    "                a receive (default on)\n"
    "  OTTY_KERMIT_AUTO  on | off: whether a Kermit sender at the far end starts\n"
    "                a receive (default on)\n"
    "  OTTY_FAST_EXCHANGE  on | off: whether a Halyxlink batch between two OTTYs\n"
    "                changes to ZMODEM streaming (default on)\n"
    "\n"
    "Keys in command mode: Q quit, C call, R receive, T transmit, M method\n"
    "(S Halyxlink, X XMODEM, 7 Modem7, Y YMODEM, G YMODEM-G, Z ZMODEM, K Kermit),\n"
    "A ask for files, G give files, B baud rate, H hang up, D/E disable/enable\n"
    "remote control, Escape send an Escape; L log, O options\n"
    "(echo, hex, timestamps, line ends, DTR/RTS, framing, pacing), K BREAK,\n"
    "S status, N connect, U upload text, X run a script.\n"
    "\n"
    "Files are sent from and received into the directory otty starts in.\n"
    "See otty(1).\n";

// The parser and the help both walk this table, so a new row is enough to add an option. Row order
// is the order in the help. Letters must differ, since row_of returns the first match, and neither
// '?' nor ':' can be one, as getopt_long returns those for errors.
const OptionRow kOptions[] = {
    {"baud", 'b', "N", "line speed in bit/s, 50 to 4000000 (default: CONFIG.ORV's,\n"
                       "without one 115200)", set_baud},
    {"flow", 'f', "FLOW", "flow control: none, rtscts or xonxoff (default none)", set_flow},
    {"carrier", 0, "MODE", "dcd, on or auto (default auto: dcd where the device has\n"
                           "modem lines, on for pseudo-terminals)", set_carrier},
    {"framing", 0, "8N1", "data bits 5-8, parity N E O M S, stop bits 1 or 2\n"
                          "(7E1, 8N2, 7M1 ...; default 8N1)", set_framing},
    {"log", 'l', "FILE", "log what arrives from the line to FILE", set_log},
    {"timestamps", 't', nullptr, "put the time before each line from the line",
     set_timestamps},
    {"hex", 'x', nullptr, "show line bytes in hexadecimal", set_hex},
    {"echo", 'e', nullptr, "show what is typed (for a far end that does not echo)", set_echo},
    {"map", 0, "LIST", "line ends: in=asis|cr-crlf|lf-crlf, out=cr|lf|crlf,\n"
                       "e.g. --map in=cr-crlf,out=crlf", set_map},
    {"wait", 'w', nullptr, "wait for a device that is not there yet (Escape Q quits)",
     set_wait},
    {"script", 0, "FILE", "run the Lua script FILE once the line is open (examples/scripts)",
     set_script},
    {"batch", 0, nullptr, "with --script: no keyboard, the screen on standard output,\n"
                          "end with the script's exit status", set_batch},
    {"list", 0, nullptr, "list this machine's serial devices and end", set_list},
    {"home", 0, "DIR", "home directory, as ORVIN", set_home},
    {"help", 'h', nullptr, "show this help and end", set_help},
    {"version", 0, nullptr, "show the version and end", set_version},
};

// getopt_long's code for a row: its letter, else a number no letter has.
int code_of(size_t row) {
  // Numbers from 256 up cannot meet a letter or getopt's '?' and ':'. The carrier row, at index 2,
  // gets 258.
  return kOptions[row].letter != 0 ? kOptions[row].letter : 256 + static_cast<int>(row);
}

const OptionRow* row_of(int code) {
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    if (code_of(i) == code) return &kOptions[i];
  }
  return nullptr;
}

std::string short_options() {
  std::string letters = ":";  // a missing value is told apart from an unknown option
  for (const OptionRow& row : kOptions) {
    if (row.letter == 0) continue;
    letters += row.letter;
    // A colon after a letter tells getopt that it takes a value; the table as it stands gives
    // ":b:f:l:txewh".
    if (row.value != nullptr) letters += ':';
  }
  return letters;
}

std::vector<option> long_options() {
  std::vector<option> options;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    // With a null flag pointer getopt_long returns the row's code, so long and short spellings
    // arrive as the same number. The names point into the table's literals and outlive this
    // vector.
    options.push_back({kOptions[i].name, kOptions[i].value != nullptr ? required_argument
                                                                      : no_argument,
                       nullptr, code_of(i)});
  }
  // getopt_long finds the end of the array by this row of zeros.
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// The option as the user wrote it, for the message: "-z", "--frob".
std::string as_written(const char* argument, int letter) {
  // Letters can be run together, as in "-tz", so the letter getopt reports is named and not the
  // whole argument. For an unknown long option it reports 0.
  if (letter != 0) return std::string("-") + static_cast<char>(letter);
  std::string text = argument != nullptr ? argument : "?";
  size_t equals = text.find('=');
  // "--frob=3" is cut to "--frob".
  return equals == std::string::npos ? text : text.substr(0, equals);
}

std::string name_of(const OptionRow& row) {
  std::string name = "--" + std::string(row.name);
  // Gives "-b/--baud" for a row with a letter and "--map" for one without.
  if (row.letter != 0) name = std::string("-") + row.letter + "/" + name;
  return name;
}

bool take_line(int argc, char** argv, CommandLine* out, std::string* error) {
  // By now getopt_long has moved the arguments that are not options to the end, starting at
  // optind, so LINE may also stand before options (unless POSIXLY_CORRECT is set). Having none is
  // no error.
  if (optind >= argc) return true;
  if (optind + 1 < argc) {
    *error = std::string("one LINE only: \"") + argv[optind + 1] + "\" is one too many";
    return false;
  }
  std::string line = argv[optind];
  // An argument can be present and yet empty, as when a shell script quotes an unset variable.
  if (line.empty()) {
    *error = "LINE is empty: give a device or an address";
    return false;
  }
  // The result is the text of the complaint, empty when the form is accepted.
  if (std::string problem = unknown_line_form(line); !problem.empty()) {
    *error = problem;
    return false;
  }
  out->line = line;
  return true;
}

}  // namespace

const char kUsageLine[] = "Usage: otty [OPTIONS] [LINE]  (otty --help lists them)";

bool parse_command_line(int argc, char** argv, CommandLine* out, std::string* error) {
  *out = CommandLine{};
  // Both lists stay alive for the whole loop, because getopt_long is handed pointers into them on
  // every call.
  const std::string letters = short_options();
  const std::vector<option> options = long_options();
  optind = 0;  // glibc: start over, this call may not be the first
  // Keeps getopt from printing its own messages; errors go to the caller through *error.
  opterr = 0;
  for (;;) {
    int code = getopt_long(argc, argv, letters.c_str(), options.data(), nullptr);
    if (code == -1) break;
    if (code == '?') {
      *error = "unknown option " + as_written(argv[optind - 1], optopt);
      return false;
    }
    if (code == ':') {
      // optopt holds the row's code for a long option too, so "--log" without its file is reported
      // as "-l/--log needs a value".
      const OptionRow* row = row_of(optopt);
      *error = (row != nullptr ? name_of(*row) : as_written(argv[optind - 1], optopt)) +
               " needs a value";
      return false;
    }
    const OptionRow* row = row_of(code);
    // Options take effect in the order given, so a second --baud replaces the first.
    if (row == nullptr || !row->apply(optarg, out, error)) return false;
  }
  // Tested after the loop so that --batch may come before or after --script.
  if (out->batch && out->script.empty()) {
    *error = "--batch runs a script: give --script FILE too";
    return false;
  }
  // Has to follow the loop: optind points at LINE only when getopt_long has returned -1.
  return take_line(argc, argv, out, error);
}

std::string command_line_help() {
  // Takes just the first 28 characters of the usage line, leaving out its pointer to --help.
  // sizeof counts the terminator, hence the 1 taken off. The literal must stay equal to the start
  // of kUsageLine.
  std::string text = std::string(kUsageLine, sizeof "Usage: otty [OPTIONS] [LINE]" - 1) +
                     "\n\n"
                     "A serial-line terminal. Everything typed goes to the line; Escape opens\n"
                     "command mode for one command (Escape ? lists them, Escape Q quits).\n"
                     "\n"
                     "LINE, which wins over OTTY_COM1 and the COM verb of CONFIG.ORV:\n";
  text += kLineForms;
  text += "\nOptions:\n";
  for (const OptionRow& row : kOptions) {
    // The six blanks are as wide as "  -b, ", so the long names line up.
    std::string left = row.letter != 0 ? std::string("  -") + row.letter + ", " : "      ";
    left += "--" + std::string(row.name) + (row.value != nullptr ? " " + std::string(row.value) : "");
    // Pads to column 22, where the help texts begin. A longer left part still gets two blanks, and
    // its help then starts further right.
    left.resize(std::max<size_t>(left.size() + 2, 22), ' ');
    std::string help = row.help;
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
      // Continuation lines are indented by the same 22 columns; the two numbers must change
      // together. The blanks go in after the line feed, so the search from at + 1 runs over them
      // to the next one.
      help.insert(at + 1, std::string(22, ' '));
    }
    text += left + help + "\n";
  }
  text += kEnvironmentHelp;
  return text;
}

}  // namespace otty
