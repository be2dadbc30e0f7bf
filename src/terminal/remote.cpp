#include "terminal/remote.h"

#include <cstring>

#include "config/config.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "transfer/batch.h"

namespace otty {

namespace {

constexpr int kEnq = 0x05;
constexpr const char* kIdentification = "OTTY 1.02\r\n";
constexpr int kSecondEnqTenths = 5;
constexpr int kCommandTenths = 300;
// Long enough for a person typing at a remote terminal.
constexpr int kNameLineTenths = 300;
constexpr int kNameLineMost = 100;
constexpr size_t kReplyMost = 98;  // 99 characters with the line feed

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The remote T: the name line, then the files it names from this
// directory. A line that does not end in CR in time names nothing; the
// batch is still closed, so that the asking side stops at once.
void answer_transmit() {
  com_puts_now("Transmit what? ");
  char line[kNameLineMost + 1];
  const char* got = com_gets(line, kNameLineMost, kNameLineTenths);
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
  transfer_method = kHalyxlink;
  transmit_files(line, NameScope::kThisDirectory);
}

void answer_give() {
  com_puts_now("Receiving. . .\r\n");
  transfer_method = kHalyxlink;
  receive_files(NameScope::kThisDirectory);
}

// The operator's reply line: false (nothing to do) when input has ended or
// the line does not fit the 100-byte reply buffer.
bool read_reply(std::string* reply) {
  if (!con_read_line(reply)) return false;
  if (reply->size() > kReplyMost) {
    con_puts("Name too long!\a\n");
    return false;
  }
  return true;
}

}  // namespace

// The answers never wait for room on the line: a far end that sends ENQs
// and never reads would otherwise keep the keyboard waiting on each byte.
void answer_enquiry() {
  com_puts_now(kIdentification);
  if (!remote_enabled) return;
  if (com_getc(kSecondEnqTenths) != kEnq) return;
  com_puts_now("Yes, Boss? ");
  const int command = upper(com_getc(kCommandTenths) & 0xFF);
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

void command_receive() { receive_files(); }

void command_transmit() {
  con_puts("Transmit what? ");
  std::string reply;
  if (read_reply(&reply)) transmit_files(reply.c_str());
}

void command_ask() {
  con_puts("Ask for what? ");
  std::string reply;
  if (!read_reply(&reply)) return;
  send_ask_request(reply.c_str());
  transfer_method = kHalyxlink;
  receive_files();
}

void command_give() {
  con_puts("Give what? ");
  std::string reply;
  if (!read_reply(&reply)) return;
  send_give_request();
  transfer_method = kHalyxlink;
  transmit_files(reply.c_str());
}

}  // namespace otty
