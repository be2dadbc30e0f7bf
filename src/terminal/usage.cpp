/*
 * Answers the informational arguments with text and prints nothing itself. The arguments are
 * scanned in order and the first match returns at once, with either the fixed usage text or the
 * banner line that start-up builds. An empty string means neither was asked for, so both replies
 * must stay non-empty.
 */
#include "terminal/usage.h"

#include <cstring>

#include "terminal/startup.h"

namespace otty {

namespace {

// One string, joined from adjacent literals. The defaults, variables and command keys it lists are
// plain text tied to no code, so a change to any of them has to be repeated here.
const char kUsage[] =
    "Usage: otty [-h | --help | --version]\n"
    "\n"
    "A serial-line terminal. Everything typed goes to the line; Escape opens\n"
    "command mode for one command (Escape ? lists them, Escape Q quits).\n"
    "\n"
    "The home directory, which must hold CONFIG.ORV, is $ORVIN, else the\n"
    "directory otty starts in.\n"
    "\n"
    "Environment:\n"
    "  ORVIN         home directory: CONFIG.ORV, NODELIST.BBS, SYSTEM.ORV,\n"
    "                USERLIST.ORV, FIDOUSER.LST (default: the current directory)\n"
    "  OTTY_COM1     device of COM1 (default /dev/ttyS0)\n"
    "  OTTY_COM2     device of COM2 (default /dev/ttyS1)\n"
    "  OTTY_CARRIER  dcd | on | auto (default auto: dcd where the port has modem\n"
    "                lines, on for pseudo-terminals)\n"
    "  OTTY_FLOW     none | rtscts | xonxoff (default none; xonxoff is off during\n"
    "                file transfers)\n"
    "  OTTY_CHARSET  raw shows line bytes unchanged; otherwise as code page 437\n"
    "                (keys are converted the same way in both)\n"
    "  OTTY_ZMODEM_AUTO  off: a ZMODEM sender at the far end starts no receive\n"
    "\n"
    "Keys in command mode: Q quit, C call, R receive, T transmit, M method,\n"
    "A ask for files, G give files, B baud rate, H hang up, D/E disable/enable\n"
    "remote control, Escape send an Escape; L log, O options (echo, hex,\n"
    "timestamps, line ends, DTR/RTS, framing, pacing), K BREAK, S status,\n"
    "N connect, U upload text.\n"
    "\n"
    "Files are sent from and received into the directory otty starts in.\n"
    "See otty(1).\n";

}  // namespace

std::string argument_reply(int argc, const char* const* argv) {
  // Starts at 1 because argv[0] is the program's name. Matches are exact and whole: "--version -h"
  // gives the banner line, while "--versions" is passed over.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return kUsage;
    if (std::strcmp(argv[i], "--version") == 0) return banner_first_line();
  }
  return {};
}

}  // namespace otty
