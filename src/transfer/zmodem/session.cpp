#include "transfer/zmodem/session.h"

#include <cstring>

#include "platform/env_switch.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "transfer/quiet.h"
#include "transfer/receiver.h"
#include "transfer/zmodem/zmodem.h"

namespace otty {

namespace {

constexpr uint32_t kProgressHundredths = 50;
constexpr uint32_t kLookEveryHundredths = 5;

}  // namespace

uint32_t LineSource::now_hundredths() { return time_of_day(); }

// Waits for room rather than dropping bytes: a streaming sender fills any
// output queue, and a lost byte would cost a resend.
void ZmSession::flush() {
  const std::string& bytes = out.bytes();
  if (!com_write_stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    line_stuck = true;
  }
  out.clear();
}

void ZmSession::send_hex(int type, uint32_t position) {
  out.hex_header(ZmHeader::at(type, position));
  flush();
}

void ZmSession::cancel() {
  com_purge_output();
  out.clear();
  out.cancel();
  flush();
  note_far_end_told();
}

bool ZmSession::still_on() {
  if (!time_to_look()) return true;
  // Escape first: a line stuck because of it is no line fault.
  if (operator_abort()) {
    cancel();
    con_printf("\nAborted by operator\n");
    return false;
  }
  if (line_stuck) {
    con_printf("\nThe line takes nothing more\n");
    return false;
  }
  if (!com_carrier()) {
    con_printf("\nLost carrier\n");
    return false;
  }
  return true;
}

// A look at the keyboard or the carrier costs a system call, as much as a
// subpacket's own work on a fast line: they are looked at every 50 ms, and
// at once after a wait on the line has seen Escape or the line stuck.
bool ZmSession::time_to_look() {
  const uint32_t now = time_of_day();
  if (looked_ && !escape_stops_line(false) && !line_stuck &&
      (now + kHundredthsPerDay - looked_at_) % kHundredthsPerDay < kLookEveryHundredths) {
    return false;
  }
  looked_ = true;
  looked_at_ = now;
  return true;
}

void ZmProgress::start(const char* what, uint64_t total) {
  what_ = what;
  total_ = total;
  shown_at_ = time_of_day();
}

void ZmProgress::update(uint64_t done) {
  const uint32_t now = time_of_day();
  if ((now + kHundredthsPerDay - shown_at_) % kHundredthsPerDay < kProgressHundredths) return;
  shown_at_ = now;
  con_progress("%s: %llu of %llu bytes\r", what_, static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(total_));
}

const char* zmodem_name_problem(const char* name) {
  if (name[0] == '\0') return "no name";
  if (name[0] == '.') return "hidden or not a file";
  if (name[0] == '-') return "a temporary name";
  for (const char* p = name; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return "control characters in the name";
  }
  // A far end that names one of our own files must not replace it,
  // whichever directory the transfer lands in.
  if (is_own_file(name)) return "one of OTTY's own files";
  return nullptr;
}

ZmodemDetector::Found ZmodemDetector::feed(const uint8_t* bytes, size_t n, size_t* used) {
  for (size_t i = 0; i < n; ++i) {
    if (state_ == 0) {  // nothing begun: only a pad can begin it
      const void* pad = std::memchr(bytes + i, '*', n - i);
      if (pad == nullptr) break;
      i = static_cast<size_t>(static_cast<const uint8_t*>(pad) - bytes);
    }
    const uint8_t c = bytes[i];
    const int restart = c == '*' ? 1 : 0;
    switch (state_) {
      case 0:
      case 1:
        state_ = c == '*' ? state_ + 1 : 0;
        break;
      case 2:  // "**", and more pads may come
        state_ = c == kZDle ? 3 : c == '*' ? 2 : 0;
        break;
      case 3:
        state_ = c == kZHex ? 4 : restart;
        break;
      case 4:
        state_ = c == '0' ? 5 : restart;
        break;
      default:
        state_ = restart;
        if (c == '0' || c == '1') {
          *used = i + 1;
          return c == '0' ? kSenderStarts : kReceiverWaits;
        }
        break;
    }
  }
  *used = n;
  return kNothing;
}

bool zmodem_auto_start_enabled() { return env_switch_on("OTTY_ZMODEM_AUTO"); }

}  // namespace otty
