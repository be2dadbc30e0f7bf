#include "transfer/batch.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/token.h"
#include "platform/dir.h"
#include "platform/files.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "transfer/frame.h"
#include "transfer/kermit/kermit.h"
#include "transfer/modem7.h"
#include "transfer/quiet.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem/zmodem.h"

namespace otty {

namespace {

constexpr size_t kTypedNameBuffer = 100;  // 99 characters with the line end
constexpr int kDiscardTenths = 50;
// Two of a receiver's start requests, which it repeats every 5 s.
constexpr int kEmptyBatchEndTenths = 100;

void print_count(int count, const char* tail) {
  if (count == 0) {
    con_puts("No files");
  } else if (count == 1) {
    con_puts("One file");
  } else {
    con_printf("%d files", count);
  }
  con_puts(tail);
}

// What is waiting is stale (answers to a request, echoes); bounded so that
// a peer that never stops talking cannot hold us here. A receiver's start
// request at the end of it ("C" or NAK, perhaps with its number pair) is
// the reject that starts the sender: without it the first block would wait
// for the receiver's next request, 5 s later. A Modem7 receiver asks for the
// name first, with NAK: that starts the name exchange, never the blocks
// after it, which would then go out with checksums to a receiver that asks
// for CRC.
thread_local bool name_requested = false;

struct LineTail {
  uint8_t bytes[3] = {0, 0, 0};
  int seen = 0;
  void add(uint8_t c) {
    bytes[0] = bytes[1];
    bytes[1] = bytes[2];
    bytes[2] = c;
    if (seen < 3) ++seen;
  }
  // Hands a start request at the very end to the sender; false if none.
  bool start_sender(TransferMethod method) const {
    if (method == kModem7) {
      name_requested = seen >= 1 && bytes[2] == kNak;
      return name_requested;
    }
    auto is_request = [method](uint8_t c) {
      return c == kCrcRequest || c == kNak || (c == kStreamRequest && is_ymodem(method));
    };
    if (seen >= 1 && is_request(bytes[2])) {
      sender_start_request(bytes + 2, 1);
      return true;
    }
    if (seen >= 3 && is_request(bytes[0]) && bytes[1] == 0x01 && bytes[2] == 0xFE) {
      sender_start_request(bytes, 3);
      return true;
    }
    return false;
  }
};

// What the terminal loop showed last, and until when it is fresh: a live
// receiver repeats its request within 5 s.
thread_local LineTail shown_tail;
thread_local uint32_t shown_fresh_until = 0;
constexpr int kShownFreshTenths = 60;

void discard_waiting(TransferMethod method) {
  const uint32_t deadline = timer_set(kDiscardTenths);
  LineTail tail;
  for (int c; (c = com_getc(0)) != -1 && !timer_expired(deadline);)
    tail.add(static_cast<uint8_t>(c));
  if (tail.seen > 0) {
    tail.start_sender(method);
  } else if (shown_tail.seen > 0 && !timer_expired(shown_fresh_until)) {
    shown_tail.start_sender(method);
  }
  shown_tail = LineTail{};
}

// An announced empty file brings no data, like the end of the batch, but
// the sender goes on with its next file, so the batch must go on too.
int receive_halyxlink() {
  int count = 0;
  for (;;) {
    const Received got = receive_file(nullptr, kHalyxlink);
    if (got.outcome == ReceiveOutcome::kFastExchange) {
      con_printf("The sender is an OTTY: the batch goes on by ZMODEM\n");
      return count + zmodem_receive(false, ZmodemEmptyFiles::kLeaveNothing);
    }
    if (got.outcome == ReceiveOutcome::kFile) ++count;
    if (!got.batch_goes_on()) return count;
  }
}

int receive_xmodem() {
  con_puts("Receive what? ");
  std::string line;
  if (!con_read_line(&line)) return 0;
  if (line.size() + 1 >= kTypedNameBuffer) {
    con_puts("Name too long!\a\n");
    return 0;
  }
  return receive_file(line.c_str(), kXmodem).outcome == ReceiveOutcome::kFile ? 1 : 0;
}

// Files until the empty block 0 that ends a YMODEM batch, or a failure.
int receive_ymodem(TransferMethod method) {
  int count = 0;
  while (receive_file(nullptr, method).outcome == ReceiveOutcome::kFile) ++count;
  return count;
}

int receive_modem7() {
  int count = 0;
  bool begun = false;
  for (;;) {
    // A file whose block 0 came in place of the one before had its name
    // exchange while we were not listening: its block 0 names it.
    std::string name;
    if (!begun) {
      const char* offered = receive_filename();
      if (offered == nullptr) break;
      name = offered;
    }
    const Received got = receive_file(name.c_str(), kModem7);
    if (got.outcome == ReceiveOutcome::kFile) ++count;
    if (!got.batch_goes_on()) break;
    begun = got.outcome == ReceiveOutcome::kNextFileBegun;
  }
  return count;
}

bool refuse_if_outside(const char* name, NameScope scope) {
  if (scope != NameScope::kThisDirectory) return false;
  const char* problem = remote_name_problem(name);
  if (problem == nullptr) return false;
  con_printf("Not sent: %s (%s)\n", name, problem);
  return true;
}

// Hidden files and anything but an ordinary file are never sent, even when
// named exactly; a name that does not exist is left to send_file to report.
bool refuse_if_special(const char* path) {
  FileStatus status;
  if (file_stat(path, &status) != 0 || is_plain_file(path)) return false;
  con_printf("Not sent: %s is hidden or not an ordinary file\n", path);
  return true;
}

int transmit_xmodem(const char* name, NameScope scope) {
  if (*name == '\0' || refuse_if_outside(name, scope) || refuse_if_special(name)) return 0;
  return send_file(name, kXmodem) == 1 ? 1 : 0;
}

// One item of a transmit list with the files it matched, in directory order.
struct ListItem {
  std::string directory;
  std::vector<std::string> names;
};

// A request from the line sends each file once, never one of OTTY's own
// files (the far end must not read our configuration), and at most
// kRequestMost files: "*.* *.* ..." would otherwise hold the line for days.
constexpr size_t kRequestMost = 1000;

void limit_request(std::vector<ListItem>& items) {
  std::set<std::string> seen;
  size_t kept_count = 0;
  std::string over;
  size_t over_count = 0;
  for (ListItem& item : items) {
    std::vector<std::string> kept;
    for (std::string& name : item.names) {
      if (!seen.insert(item.directory + name).second) {
        continue;
      } else if (is_own_file(name.c_str())) {
        con_printf("Not sent: %s is one of OTTY's own files\n", name.c_str());
      } else if (kept_count == kRequestMost) {
        over += (over_count++ == 0 ? "" : " ") + name;
      } else {
        kept.push_back(std::move(name));
        ++kept_count;
      }
    }
    item.names = std::move(kept);
  }
  std::erase_if(items, [](const ListItem& item) { return item.names.empty(); });
  if (over_count > 0) {
    con_printf("Not sent (a request starts at most %zu files): %zu more: %s\n", kRequestMost,
               over_count, over.c_str());
  }
}

// Splits the list and finds each item's files before anything is sent, so
// that a list that matches nothing starts no transfer. Items that match
// nothing are named.
std::vector<ListItem> expand_list(const char* list, NameScope scope) {
  std::string text = list;
  // A scanner of our own: the senders may scan texts of their own.
  TokenScanner scanner;
  std::vector<ListItem> items;
  for (char* item = scanner.next(text.data(), " ,;"); *item != '\0';
       item = scanner.next(nullptr, nullptr)) {
    if (refuse_if_outside(item, scope)) continue;
    // A caller on the line must not reach, through a link placed here, a
    // file outside this directory; the operator's own T follows links.
    std::vector<std::string> refused;
    ListItem matched{std::string(item, file_name_offset(item)),
                     list_matching_files(item, scope == NameScope::kThisDirectory, &refused)};
    for (const std::string& name : refused) {
      con_printf("Not sent: %s (a link leading out of this directory)\n", name.c_str());
    }
    if (matched.names.empty()) {
      if (refused.empty()) con_printf("No file matches %s\n", item);
    } else {
      items.push_back(std::move(matched));
    }
  }
  if (scope == NameScope::kThisDirectory) limit_request(items);
  return items;
}

std::vector<std::string> paths_of(const std::vector<ListItem>& items) {
  std::vector<std::string> paths;
  for (const ListItem& item : items) {
    for (const std::string& name : item.names) paths.push_back(item.directory + name);
  }
  return paths;
}

// File after file. A Halyxlink receiver that takes up the fast exchange
// gets the file it was offered and the rest in one ZMODEM session, which
// ends the batch itself (*batch_ended).
int transmit_each(const std::vector<std::string>& paths, TransferMethod method,
                  bool* batch_ended) {
  int count = 0;
  for (size_t i = 0; i < paths.size() && com_carrier(); ++i) {
    if (escape_pressed()) break;  // ends the whole batch
    const char* name = paths[i].c_str() + file_name_offset(paths[i].c_str());
    if (method == kModem7 && send_filename(name, std::exchange(name_requested, false)) != 1) {
      continue;
    }
    const int sent = send_file(paths[i].c_str(), method);
    if (sent == kFarTakesZmodem) {
      con_printf("\nThe receiver is an OTTY: the batch goes on by ZMODEM\n");
      *batch_ended = true;
      return count + zmodem_send(std::vector<std::string>(paths.begin() + i, paths.end()));
    }
    count += sent == 1 ? 1 : 0;
    // A receiver that cancelled, or a broken YMODEM-G stream, ends the batch:
    // no next file, no end of the batch.
    if (send_ended_batch()) {
      *batch_ended = true;
      break;
    }
  }
  return count;
}

int transmit_list(const char* list, NameScope scope, TransferMethod method) {
  const std::vector<std::string> paths = paths_of(expand_list(list, scope));
  // ZMODEM and Kermit send the whole list in one session; nothing matched,
  // no session.
  if (method == kZmodem) return paths.empty() ? 0 : zmodem_send(paths);
  if (method == kKermit) return paths.empty() ? 0 : kermit_send(paths);
  bool batch_ended = false;
  const int count = transmit_each(paths, method, &batch_ended);
  // Without carrier the end signal cannot go out; the file that met the
  // loss has said so once. After Escape the far end is told to stop instead.
  if (batch_ended || !com_carrier() || escape_pressed()) return count;
  if (method == kModem7) {
    send_batch_end();
  } else if (paths.empty()) {
    // Nothing to send: a receiver that is asking is told so at once, and
    // the operator is not kept waiting for one that is not there.
    send_batch_end_within(kEmptyBatchEndTenths, method);
  } else {
    send_file(nullptr, method);  // Halyxlink: EOT at once; YMODEM: an empty block 0
  }
  return count;
}

}  // namespace

void note_shown_bytes(const unsigned char* bytes, unsigned long n) {
  if (n == 0) return;
  // Only the last three bytes can be a request.
  for (unsigned long i = n > 3 ? n - 3 : 0; i < n; ++i) shown_tail.add(bytes[i]);
  shown_fresh_until = timer_set(kShownFreshTenths);
}

const char* remote_name_problem(const char* item) {
  if (std::strpbrk(item, "/\\") != nullptr) return "no directories may be named";
  if (std::strchr(item, ':') != nullptr) return "no drives may be named";
  if (std::strcmp(item, ".") == 0 || std::strcmp(item, "..") == 0) return "not a file";
  return nullptr;
}

int receive_files(TransferMethod method) {
  ScreenNeverWaits screen;
  con_puts("Receive file(s)\n");
  EscapeWatch watch;
  begin_transfer_outcome();
  forget_begun_file();
  BinaryLine binary;  // no XON/XOFF inside the data
  int count = 0;
  switch (method) {
    case kHalyxlink:
      count = receive_halyxlink();
      break;
    case kXmodem:
      count = receive_xmodem();
      break;
    case kModem7:
      count = receive_modem7();
      break;
    case kYmodem:
    case kYmodemG:
      count = receive_ymodem(method);
      break;
    case kZmodem:
      count = zmodem_receive();
      break;
    case kKermit:
      count = kermit_receive();
      break;
  }
  quiet_after_failure(method, false);
  print_count(count, " received.\a\n");
  return count;
}

int receive_files_started_by_far_end() {
  ScreenNeverWaits screen;
  con_puts("\nZMODEM receive started by the far end (Escape aborts)\n");
  EscapeWatch watch;
  begin_transfer_outcome();
  BinaryLine binary;  // no XON/XOFF inside the data
  const int count = zmodem_receive(true);
  quiet_after_failure(kZmodem, false);
  print_count(count, " received.\a\n");
  return count;
}

// As R with Kermit runs: a screen that never holds up the line, Escape
// seen in every wait, the far end's leftovers swallowed after a failure.
int receive_kermit_started_by_far_end(const std::string& first_bytes) {
  ScreenNeverWaits screen;
  con_puts("\nKermit receive started by the far end (Escape aborts)\n");
  EscapeWatch watch;
  begin_transfer_outcome();
  BinaryLine binary;  // no XON/XOFF inside the data
  KermitOptions options;
  options.keep_existing = true;
  options.first_bytes = first_bytes;
  const int count = kermit_receive(options);
  quiet_after_failure(kKermit, false);
  print_count(count, " received.\a\n");
  return count;
}

int transmit_files(TransferMethod method, const char* list, NameScope scope) {
  ScreenNeverWaits screen;
  if (list == nullptr) list = "";
  EscapeWatch watch;
  begin_transfer_outcome();
  BinaryLine binary;  // no XON/XOFF inside the data
  // A ZMODEM receiver's invitation is no stale byte: it lets the batch start
  // without another round. A Kermit sender passes over what is not a packet.
  if (method != kZmodem && method != kKermit) discard_waiting(method);
  const int count =
      method == kXmodem ? transmit_xmodem(list, scope) : transmit_list(list, scope, method);
  sender_start_request(nullptr, 0);  // not for a later batch
  name_requested = false;
  quiet_after_failure(method, true);
  print_count(count, " sent.\n");
  return count;
}

}  // namespace otty
