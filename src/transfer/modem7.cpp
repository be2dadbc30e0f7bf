#include "transfer/modem7.h"

#include <cstdio>
#include <cstring>

#include "base/ascii.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "transfer/frame.h"

namespace otty {

namespace {

constexpr int kRestartName = 'u';

constexpr int kByteWaitTenths = 50;
constexpr int kExchangeTenths = 600;
constexpr int kMaxRestarts = 20;
constexpr size_t kFieldSize = 11;
constexpr size_t kCollectSize = 51;  // more is acknowledged but not stored

enum class Side { kReceiver, kSender };

// One wait for a byte, then the Escape and carrier tests every wait makes.
// *ended is set when either ends the exchange (its message printed).
int wait_byte(Side side, bool* ended) {
  const int c = com_getc(kByteWaitTenths);
  if (operator_abort()) {
    con_puts(" -- Aborted by operator\n");
    *ended = true;
  } else if (!com_carrier()) {
    con_puts(side == Side::kReceiver ? " -- Lost carrier\n" : "Lost carrier\n");
    *ended = true;
  }
  return c;
}

// Bounded by the deadline too, so that a peer that never stops talking
// cannot keep us here.
void discard_waiting(uint32_t deadline) {
  while (com_getc(0) != -1 && !timer_expired(deadline)) {
  }
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// What follows the last backslash, slash or colon, whichever comes last:
// "A\\B/C" is C, never the path B/C.
std::string_view file_name_part(std::string_view name) {
  const size_t at = name.find_last_of("\\/:");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

// Results of the receiver's steps.
enum class Next { kRestart, kContinue, kEnd };

Next await_offer(bool* ended) {
  const int c = wait_byte(Side::kReceiver, ended);
  if (*ended) return Next::kEnd;
  if (c == kEot) {
    con_puts("All files received\n");
    return Next::kEnd;
  }
  if (c == kAck) return Next::kContinue;
  if (c == -1) {
    con_puts("Timeout\n");
  } else {
    con_printf("Line noise: %s \r", control_name(c));
  }
  return Next::kRestart;
}

Next collect_characters(std::string* collected, uint32_t deadline, bool* ended) {
  int sum = 0;
  for (;;) {
    if (timer_expired(deadline)) {
      con_puts(" -- Timeout\n");
      return Next::kRestart;
    }
    const int c = wait_byte(Side::kReceiver, ended);
    if (*ended) return Next::kEnd;
    if (c == -1) {
      con_puts(" -- Timeout\n");
      return Next::kRestart;
    }
    sum += c;
    if (c == kEot) {
      con_puts("All files received\n");
      return Next::kEnd;
    }
    if (c == kSub) {
      con_puts(" -- ");
      com_putc(sum & 0xFF);
      return Next::kContinue;
    }
    if (c == kRestartName) {
      con_puts(" -- Restarting\n");
      return Next::kRestart;
    }
    if (collected->size() < kCollectSize) collected->push_back(static_cast<char>(c));
    com_putc(kAck);
    con_printf("%c", c);
  }
}

Next await_verdict(bool* ended) {
  const int c = wait_byte(Side::kReceiver, ended);
  if (*ended) return Next::kEnd;
  if (c == kAck) {
    con_puts("Good filename\n");
    return Next::kContinue;
  }
  if (c == -1) {
    con_puts("Timeout\n");
  } else if (c == kNak) {
    con_puts("Bad filename\n");
  } else {
    con_printf("Line noise: %s \r", control_name(c));
  }
  return Next::kRestart;
}

// One attempt from the request to the verdict.
Next receive_attempt(std::string* collected, uint32_t deadline, bool* ended) {
  Next next = await_offer(ended);
  if (next != Next::kContinue) return next;
  next = collect_characters(collected, deadline, ended);
  if (next != Next::kContinue) return next;
  return await_verdict(ended);
}

// Sender side: the characters after the first, then the checksum. 1 when
// confirmed, 0 for a restart, -1 when the exchange has ended.
int send_rest_of_field(const std::string& field, bool* ended) {
  for (size_t i = 1; i <= field.size(); ++i) {
    const int c = wait_byte(Side::kSender, ended);
    if (*ended) return -1;
    if (c != kAck) {
      con_puts(c == kNak ? " -- Restarting\n" : c == -1 ? " -- Timeout\n" : " -- Line noise\n");
      com_putc(kRestartName);
      return 0;
    }
    if (i < field.size()) {
      com_putc(static_cast<unsigned char>(field[i]));
      con_printf("%c", field[i]);
    }
  }
  com_putc(kSub);
  con_puts(" -- ");
  const int c = wait_byte(Side::kSender, ended);
  if (*ended) return -1;
  if (c == modem7_checksum(field)) {
    com_putc(kAck);
    con_puts("Good checksum\n");
    return 1;
  }
  com_putc(kRestartName);
  con_puts("Bad checksum\n");
  return 0;
}

}  // namespace

std::string modem7_field(std::string_view name) {
  name = file_name_part(name);
  const size_t dot = name.find('.');
  // Longer parts than DOS allows are cut to 8 and 3, so that the field keeps
  // the name and the extension apart.
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  base = base.substr(0, 8);
  ext = ext.substr(0, 3);
  std::string field(kFieldSize, ' ');
  for (size_t i = 0; i < base.size(); ++i) field[i] = ascii_upper(base[i]);
  for (size_t i = 0; i < ext.size(); ++i) field[8 + i] = ascii_upper(ext[i]);
  return field;
}

int modem7_checksum(std::string_view field) {
  int sum = kSub;
  for (char c : field) sum += static_cast<unsigned char>(c);
  return sum & 0xFF;
}

std::string modem7_name(std::string_view collected) {
  collected = collected.substr(0, kFieldSize);
  auto part = [&](size_t from, size_t most) {
    std::string out;
    for (size_t i = from; i < collected.size() && i < from + most && collected[i] != ' '; ++i) {
      out.push_back(collected[i]);
    }
    return out;
  };
  const std::string base = part(0, 8);
  const std::string ext = part(8, 3);
  // A blank extension means none: "README", not "README." (DOS treats
  // the two alike, Linux does not).
  const std::string whole = ext.empty() ? base : base + "." + ext;
  for (char c : whole) {
    if (is_control(static_cast<unsigned char>(c))) return "";
  }
  const std::string name(file_name_part(whole));
  // An empty base would make a hidden file; "." and ".." are no files.
  if (name.empty() || name[0] == '.') return "";
  return name;
}

const char* receive_filename() {
  thread_local std::string name;
  int retries = 0;
  const uint32_t deadline = timer_set(kExchangeTenths);
  discard_waiting(deadline);
  for (;;) {
    if (timer_expired(deadline) || retries > kMaxRestarts) {
      con_puts("Unable to get filename\n");
      return nullptr;
    }
    ++retries;
    com_putc(kNak);
    con_puts("Waiting for filename: ");
    std::string collected;
    bool ended = false;
    const Next next = receive_attempt(&collected, deadline, &ended);
    if (next == Next::kEnd) return nullptr;
    if (next == Next::kRestart) continue;
    name = modem7_name(collected);
    if (name.empty()) {
      con_puts("Filename refused: not a plain name for this directory\n");
      return nullptr;
    }
    return name.c_str();
  }
}

int send_filename(const char* name, bool asked) {
  const std::string field = modem7_field(name != nullptr ? name : "");
  int retries = 0;
  const uint32_t deadline = timer_set(kExchangeTenths);
  for (;;) {
    if (retries > kMaxRestarts || timer_expired(deadline)) {
      con_puts("Failed to send name\n");
      return 0;
    }
    bool ended = false;
    const int c = asked ? kNak : wait_byte(Side::kSender, &ended);
    asked = false;
    if (ended) return 0;
    if (c != kNak) {
      con_puts(c == -1 ? "Timeout\n" : "Line noise\n");
      continue;
    }
    com_putc(kAck);
    com_putc(static_cast<unsigned char>(field[0]));
    con_printf("Sending filename: %c", field[0]);
    const int result = send_rest_of_field(field, &ended);
    if (result == 1) return 1;
    if (result == -1) return 0;
    ++retries;
  }
}

void send_batch_end() {
  const uint32_t deadline = timer_set(100);
  // A short wait per poll keeps the CPU idle; without carrier nothing can
  // come, so there is no point in waiting out the 10 s.
  while (!timer_expired(deadline) && com_carrier()) {
    if (com_getc(1) == kNak) {
      com_putc(kEot);
      con_puts("Final end marker sent\n");
      return;
    }
  }
}

const char* control_name(int byte) {
  static const char* const kControls[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                            "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                            "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                            "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  thread_local char text[4];
  const int v = byte & 0xFF;
  if (v < 32) return kControls[v];
  if (v == 32) return "SP";
  if (v == 127) return "DEL";
  if (v < 127) {
    text[0] = static_cast<char>(v);
    text[1] = '\0';
  } else {
    std::snprintf(text, sizeof text, "%02xh", v);
  }
  return text;
}

}  // namespace otty
