// The command line: otty [OPTIONS] [LINE].
//
// LINE is what OTTY_COM1 may hold and wins over it and the COM verb. Options
// win over the environment, which wins over CONFIG.ORV. Parsing only reads
// and checks; start-up applies what was given.
//
//   CommandLine          what was given (empty or 0: not given)
//   parse_command_line   argv into a CommandLine, or the one-line reason
//   kUsageLine           the line shown under a wrong option
//   command_line_help    the text of --help
#pragma once

#include <string>

#include "terminal/options.h"

namespace otty {

struct CommandLine {
  std::string line;      // LINE
  int baud = 0;          // -b, --baud
  std::string flow;      // -f, --flow: none, rtscts or xonxoff
  std::string carrier;   // --carrier: dcd, on or auto
  std::string home;      // --home, as ORVIN
  bool wait = false;     // -w, --wait: a device not there yet is waited for
  bool list = false;     // --list
  bool help = false;     // -h, --help
  bool version = false;  // --version
  std::string script;    // --script FILE: run once the line is open
  bool batch = false;    // --batch: no keyboard; end with the script's status
  // -l, -t, -x, -e, --map and --framing: the everyday terminal's options
  // at start.
  TerminalOptions terminal;
};

// False, with one line naming the wrong option or value in *error (without
// the usage line), when argv is not a command line OTTY takes. Reentrant
// for tests: getopt's state is reset on every call.
bool parse_command_line(int argc, char** argv, CommandLine* out, std::string* error);

extern const char kUsageLine[];

// Every option, the forms of LINE and the environment.
std::string command_line_help();

}  // namespace otty
