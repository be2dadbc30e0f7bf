// Command mode's R, T, A and G: the transfer commands of the operator.
#include "terminal/transfer_commands.h"

#include <string>

#include "config/config.h"
#include "serial/console_io.h"
#include "terminal/remote.h"
#include "transfer/batch.h"
#include "transfer/receiver.h"

namespace otty {

namespace {

constexpr size_t kReplyMost = 98;  // 99 characters with the line feed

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

void command_receive() { receive_files(transfer_method); }

void command_transmit() {
  con_puts("Transmit what? ");
  std::string reply;
  if (read_reply(&reply)) transmit_files(transfer_method, reply.c_str());
}

void command_ask() {
  con_puts("Ask for what? ");
  std::string reply;
  if (!read_reply(&reply)) return;
  send_ask_request(reply.c_str());
  // Exchanges on request are Halyxlink; the terminal's method follows.
  transfer_method = kHalyxlink;
  accept_only_names(reply.c_str());
  receive_files(kHalyxlink);
  accept_only_names(nullptr);
}

void command_give() {
  con_puts("Give what? ");
  std::string reply;
  if (!read_reply(&reply)) return;
  send_give_request();
  transfer_method = kHalyxlink;
  transmit_files(kHalyxlink, reply.c_str());
}

}  // namespace otty
