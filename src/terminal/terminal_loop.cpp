#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "serial/clock.h"
#include "serial/keyboard.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/command_mode.h"
#include "terminal/key_path.h"
#include "terminal/line_closed.h"
#include "terminal/remote.h"
#include "terminal/screen_path.h"
#include "terminal/terminal.h"
#include "transfer/batch.h"
#include "transfer/kermit/kermit.h"
#include "transfer/zmodem/zmodem.h"

namespace otty {

namespace {

// Bytes shown with one console write; a burst costs few writes.
constexpr size_t kScreenBatch = 4096;
// A far-end receiver repeats its invitation; the hint is shown once a minute.
constexpr uint32_t kHintHundredths = 6000;
// How often a lost device is looked for: cheap, and soon enough for a person
// plugging an adapter back in.
constexpr int kReopenTenths = 10;

ZmodemDetector zmodem_detector;
KermitDetector kermit_detector;
bool hint_shown = false;
uint32_t hint_shown_at = 0;

// The remote-control answerer, called for every ENQ from the line.
void (*enquiry_handler)() = answer_enquiry;

void show(const uint8_t* bytes, size_t n) {
  screen_show(bytes, n);
  note_shown_bytes(bytes, n);
}

void suggest_upload() {
  const uint32_t now = time_of_day();
  if (hint_shown && (now + kHundredthsPerDay - hint_shown_at) % kHundredthsPerDay < kHintHundredths)
    return;
  hint_shown = true;
  hint_shown_at = now;
  if (transfer_method == kZmodem) {
    con_puts("\n(The far end waits for files by ZMODEM: Escape T sends them.)\n");
  } else {
    con_puts("\n(The far end waits for files by ZMODEM: Escape M Z, then Escape T sends them.)\n");
  }
}

// Everything that has arrived, up to one batch or an ENQ. True if anything
// came. A ZMODEM sender's start (ZRQINIT) begins a receive at once; the
// rest of that read is the start's tail, which the receiver does without.
// A Kermit sender's Send-Init does the same; its packet goes to the receiver.
// A receiver's invitation (ZRINIT) only brings a hint.
bool line_to_screen() {
  uint8_t batch[kScreenBatch];
  size_t n = com_read_waiting(batch, kScreenBatch, kEnq);
  const bool enq = n > 0 && batch[n - 1] == kEnq;
  bool hint = false;
  if (n > 0 && zmodem_auto_start_enabled()) {
    size_t used = 0;
    const ZmodemDetector::Found found = zmodem_detector.feed(batch, enq ? n - 1 : n, &used);
    if (found == ZmodemDetector::kSenderStarts) {
      show(batch, used);
      screen_log_note("ZMODEM file transfer");
      receive_files_started_by_far_end();
      return true;
    }
    hint = found == ZmodemDetector::kReceiverWaits;
  }
  if (n > 0 && kermit_auto_start_enabled()) {
    size_t used = 0;
    if (kermit_detector.feed(batch, enq ? n - 1 : n, &used)) {
      // The packet's start is not shown: what it says is for the receiver.
      const std::string start = kermit_detector.packet_start();
      const size_t shown = used >= start.size() ? used - start.size() : 0;
      show(batch, shown);
      screen_log_note("Kermit file transfer");
      receive_kermit_started_by_far_end(
          start + std::string(reinterpret_cast<const char*>(batch) + used, n - used));
      return true;
    }
  }
  if (enq) {
    show(batch, n - 1);
    if (enquiry_handler != nullptr) enquiry_handler();
  } else {
    show(batch, n);
  }
  if (hint) suggest_upload();
  return n > 0;
}

// A pseudo-terminal never comes back: its number, once free, is given to
// another program's terminal, whose keys a reopening would read.
bool pseudo_terminal(const std::string& device) {
  constexpr std::string_view kPts = "/dev/pts/";
  return device.size() > kPts.size() && device.compare(0, kPts.size(), kPts) == 0 &&
         device.find_first_not_of("0123456789", kPts.size()) == std::string::npos;
}

// A device that vanishes is waited for in terminal mode, where command mode
// still works, and opened again when its path is back.
void watch_line() {
  thread_local bool announced = false;  // one line per thread, as the driver
  thread_local bool gone = false;       // not looked for again
  thread_local uint32_t next_try = 0;
  thread_local std::string told;  // why a device that is there would not open
  std::string device;
  std::string reason;
  if (!com_lost(&device, &reason)) {
    announced = false;
    return;
  }
  // A device awaited from the start (--wait) has not been there before.
  const bool first_time = com_waiting();
  if (!announced) {
    gone = !first_time && pseudo_terminal(device);
    if (first_time) {
      con_printf("Waiting for %s ...\n", device.c_str());
    } else if (gone) {
      con_printf("\nLine lost: %s (%s); a pseudo-terminal does not come back: "
                 "Escape N connects a line\n", device.c_str(), reason.c_str());
    } else {
      con_printf("\nLine lost: %s (%s); waiting for it to come back\n", device.c_str(),
                 reason.c_str());
    }
    announced = true;
    next_try = timer_set(kReopenTenths);
    return;
  }
  if (gone || !timer_expired(next_try)) return;
  next_try = timer_set(kReopenTenths);
  std::string why;
  if (com_reopen(&why)) {
    con_printf(first_time ? "Line open: %s\n" : "Line back: %s\n", device.c_str());
    announced = false;
    told.clear();
    return;
  }
  // A device that is there but will not open (permissions, another program,
  // not a tty) would otherwise be waited for in silence; each reason once.
  FileStatus status;
  if (file_stat(device.c_str(), &status) == 0 && why != told) {
    con_printf("%s\n", why.c_str());
    told = why;
  }
}

}  // namespace

bool terminal_step() {
  bool busy = line_to_screen();
  watch_line();
  watch_closed_line();
  if (key_peek() != -1) {
    busy = true;
    const int key = key_read();
    if ((key & 0xFF) == kEscape) {
      if (command_mode() == CommandEnd::kQuit) return false;
      screen_resume();
    } else if (!key_into_closed_line()) {
      key_to_line(key);
    }
  }
  if (!busy) {
    screen_idle();
    wait_for_input(kWaitSliceMs);
  }
  return true;
}

}  // namespace otty
