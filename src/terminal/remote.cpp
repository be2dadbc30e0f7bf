#include "terminal/remote.h"

#include <cstring>

#include "base/ascii.h"
#include "config/config.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "terminal/screen_path.h"
#include "transfer/batch.h"

namespace otty {

namespace {

constexpr const char* kIdentification = "OTTY 1.02\r\n";
constexpr int kSecondEnqTenths = 5;
constexpr int kCommandTenths = 300;
// Long enough for a person typing at a remote terminal.
constexpr int kNameLineTenths = 300;
constexpr int kNameLineMost = 100;

// The remote T: the name line, then the files it names from this
// directory. A line that does not end in CR in time names nothing; the
// batch is still closed, so that the asking side stops at once.
void answer_transmit() {
  com_puts_now("Transmit what? ");
  char line[kNameLineMost + 1];
  const char* got = com_gets(line, kNameLineMost, kNameLineTenths);
  if (escape_pressed()) {
    con_puts("Remote request: abandoned by Escape; nothing sent\n");
    return;
  }
  const size_t length = got != nullptr ? std::strlen(line) : 0;
  if (length > 0 && line[length - 1] == '\r') {
    line[length - 1] = '\0';
  } else if (length == kNameLineMost) {
    con_printf("Remote request: the name line was longer than %d characters; nothing sent\n",
               kNameLineMost - 1);
    line[0] = '\0';
  } else {
    con_puts("Remote request: the name line did not end in time; nothing sent\n");
    line[0] = '\0';
  }
  // Exchanges on request are Halyxlink; the terminal's method follows.
  transfer_method = kHalyxlink;
  screen_log_note("file transfer");
  transmit_files(kHalyxlink, line, NameScope::kThisDirectory);
}

void answer_give() {
  com_puts_now("Receiving. . .\r\n");
  transfer_method = kHalyxlink;
  screen_log_note("file transfer");
  receive_files(kHalyxlink);
}

}  // namespace

// The answers never wait for room on the line: a far end that sends ENQs
// and never reads would otherwise keep the keyboard waiting on each byte.
// Escape ends each of their waits and is left for the terminal loop, which
// goes on into command mode with it.
void answer_enquiry() {
  com_puts_now(kIdentification);
  if (!remote_enabled) return;
  EscapeWatch watch(EscapeWatch::kLeave);
  if (com_getc(kSecondEnqTenths) != kEnq) return;
  com_puts_now("Yes, Boss? ");
  const int command = upper_key(com_getc(kCommandTenths));
  if (escape_pressed()) return;
  if (command == 'T') {
    answer_transmit();
  } else if (command == 'R') {
    answer_give();
  } else {
    com_puts_now("I dunno what that means.\r\n");
  }
}

void send_ask_request(const char* names) {
  com_putc(kEnq);
  com_putc(kEnq);
  com_putc('T');
  com_puts(names);
  com_putc('\r');
}

void send_give_request() {
  com_putc(kEnq);
  com_putc(kEnq);
  com_putc('R');
  com_putc('\r');
}

}  // namespace otty
