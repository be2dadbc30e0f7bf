#include "terminal/command_mode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/numbers.h"
#include "config/config.h"
#include "config/directories.h"
#include "modem/call.h"
#include "modem/hang_up.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "terminal/line_commands.h"
#include "terminal/screen_path.h"
#include "terminal/script_key.h"
#include "terminal/transfer_commands.h"

namespace otty {

namespace {

bool quit_requested = false;

void show_help() {
  con_puts(
      "Commands:\n\n"
      "Q - Quit\n"
      "C - Call someone\n"
      "R - Receive a file\n"
      "T - Transmit a file\n"
      "M - Method of file transfer\n"
      "A - Ask for a file  (of OTTY only)\n"
      "G - Give a file     (to OTTY only)\n"
      "B - Set baud rate\n"
      "H - Hang up\n"
      "D - Disable remote\n"
      "E - Enable remote\n"
      "<esc> - Send an ESCape\n\n"
      "L - Log to a file (again: close it)\n"
      "O - Options: echo, hex, time, line ends, DTR/RTS, framing, pacing\n"
      "K - Send a BREAK\n"
      "S - Status of the line\n"
      "N - Connect (again, or elsewhere)\n"
      "U - Upload a text file\n"
      "X - Run a script\n\n");
}

void new_line() { con_puts("\n"); }

void send_escape() {
  con_puts("Escape\n");
  com_putc(kEscape);
}

void enable_remote() {
  con_puts("Enable remote\n");
  remote_enabled = true;
}

void disable_remote() {
  con_puts("Disable remote\n");
  remote_enabled = false;
}

void hang_up_command() {
  con_puts("Hang up\n");
  hang_up();
  con_puts("Okay, Boss!\n");
}

// A decimal number as scanf reads one, after blanks; the rest of the line
// is left. Values beyond the speeds are kept out of range rather than
// wrapped, so they can never alias a real speed; *typed is the number as
// written. False when the line holds no number.
bool parse_speed(const std::string& line, long* value, std::string* typed) {
  const size_t i = line.find_first_not_of(" \t\r\v\f");
  if (i == std::string::npos) return false;
  const char* start = line.c_str() + i;
  const char* end = nullptr;
  const std::optional<int64_t> n = read_number(start, &end);
  if (!n) return false;
  *value = static_cast<long>(std::clamp<int64_t>(*n, INT_MIN, INT_MAX));
  typed->assign(start, end);
  return true;
}

// Escape (or the end of input) leaves the speed, saying nothing more; an
// empty line leaves it and says so, as does a reply without a number. The
// port's answer is confirmed; a refusal says so itself.
void set_baud_rate() {
  con_puts("Baud rate? ");
  std::string line;
  if (!con_read_line(&line)) return;
  if (line.find_first_not_of(" \t\r\v\f") == std::string::npos) {
    con_printf("Baud rate unchanged: %d\n", com_current_baud());
    return;
  }
  long speed = 0;
  std::string typed;
  if (parse_speed(line, &speed, &typed) && !com_set_baud(static_cast<int>(speed), typed.c_str())) {
    return;
  }
  con_printf("On line at %d baud\n", com_current_baud());
}

struct MethodKey {
  int key;
  int method;  // -1: keep the current one
};
// Enter and Escape keep the method too: with only line feed, a newcomer
// met a dialogue that nothing on the screen said how to leave.
constexpr MethodKey kMethodKeys[] = {{'S', kHalyxlink}, {'X', kXmodem},  {'7', kModem7},
                                     {'Y', kYmodem},    {'G', kYmodemG}, {'Z', kZmodem},
                                     {'K', kKermit},    {kLineFeed, -1}, {kEnter, -1},
                                     {kEscape, -1}};

// Every key read here rings the bell; only the keys above end it. So does
// the end of input, which keeps the method.
void choose_method() {
  con_printf("Method is now %s\n", method_name(transfer_method));
  con_puts("Available methods:\n");
  con_puts("S) Halyxlink\nX) XMODEM\n7) Modem7\nY) YMODEM\nG) YMODEM-G\nZ) ZMODEM\nK) Kermit\n");
  con_puts("Pick one: ");
  for (;;) {
    int key = key_read();
    con_puts("\a");
    if (key < 0) break;
    int c = upper_key(key);
    const MethodKey* picked = nullptr;
    for (const MethodKey& m : kMethodKeys) {
      if (m.key == c) picked = &m;
    }
    if (picked == nullptr) continue;
    if (picked->method >= 0) transfer_method = static_cast<TransferMethod>(picked->method);
    break;
  }
  con_printf("%s\n", method_name(transfer_method));
}

// Leaves DTR up and the call with it; the state file is not written.
void quit() {
  con_puts("Quit\n");
  com_close();
  change_dir(config.start_directory.c_str());
  quit_requested = true;
}

struct CommandRow {
  int key;  // character code, upper case
  void (*run)();
};

// Rows added by their subsystems, one each: C (call), R, T, A, G.
constexpr CommandRow kCommands[] = {
    {kEnter, new_line},    {kEscape, send_escape}, {'?', show_help},        {'E', enable_remote},
    {'D', disable_remote}, {'H', hang_up_command}, {'B', set_baud_rate},    {'M', choose_method},
    {'Q', quit},           {'R', command_receive}, {'T', command_transmit}, {'A', command_ask},
    {'G', command_give},   {'C', call_command},     {'X', command_script},   {'L', command_log},
    {'O', command_options}, {'K', command_break},   {'S', command_status},   {'N', command_connect},
    {'U', command_upload},
};

// Where a file transfer took place, the session log says so; its bytes are
// not logged.
bool is_transfer(int key) { return key == 'R' || key == 'T' || key == 'A' || key == 'G'; }

}  // namespace

CommandEnd command_mode() {
  con_puts("\nYes, Boss? ");
  int c = upper_key(key_read());
  quit_requested = false;
  for (const CommandRow& row : kCommands) {
    if (row.key == c) {
      if (is_transfer(c)) screen_log_note("file transfer");
      row.run();
      return quit_requested ? CommandEnd::kQuit : CommandEnd::kBackToTerminal;
    }
  }
  con_puts("I dunno what that means.\n");
  return CommandEnd::kBackToTerminal;
}

}  // namespace otty
