// U: a text file to the line, each of its line ends (LF, CR LF or CR) sent
// as Enter sends it, paced as O P says: a delay after each character and
// each line, and a prompt character awaited after each line. What the far
// end sends meanwhile is shown; Escape stops the upload.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "terminal/line_commands.h"
#include "terminal/options.h"
#include "terminal/screen_path.h"

namespace otty {

namespace {

// A prompt that never comes stops the upload after this long.
constexpr int kPromptTimeoutTenths = 600;
constexpr int kProgressTenths = 2;

struct Upload {
  Pacing pacing;
  std::string enter;
  std::string out;  // waiting to be sent
  uint64_t done = 0;
  uint64_t total = 0;
  uint32_t next_progress = 0;
  std::string stopped;  // why it stopped; empty while it goes on
};

// What the far end sends is shown; true when it held the byte wanted.
bool show_incoming(int wanted) {
  uint8_t buffer[1024];
  bool seen = false;
  for (size_t n; (n = com_read_waiting(buffer, sizeof buffer)) > 0;) {
    screen_show(buffer, n);
    if (wanted >= 0 && std::memchr(buffer, wanted, n) != nullptr) seen = true;
  }
  return seen;
}

bool going_on(Upload* u) {
  if (u->stopped.empty() && operator_abort()) u->stopped = "Escape";
  if (u->stopped.empty() && !com_carrier()) u->stopped = "no carrier";
  return u->stopped.empty();
}

void progress(Upload* u) {
  if (!timer_expired(u->next_progress)) return;
  u->next_progress = timer_set(kProgressTenths);
  con_printf("Upload: %llu of %llu bytes\r", static_cast<unsigned long long>(u->done),
             static_cast<unsigned long long>(u->total));
}

// Sends what waits; *seen when what came back meanwhile held the prompt.
bool flush(Upload* u, int prompt = -1, bool* seen = nullptr) {
  if (!u->out.empty() &&
      !com_write_stream(reinterpret_cast<const uint8_t*>(u->out.data()), u->out.size())) {
    u->stopped = "the line took nothing for 15 seconds";
  }
  u->out.clear();
  if (show_incoming(prompt) && seen != nullptr) *seen = true;
  progress(u);
  return going_on(u);
}

// Waits at least ms (the line shown meanwhile) and, when prompt >= 0, until
// the prompt has come. False when the upload stops.
bool pause(Upload* u, int ms, int prompt) {
  bool seen = prompt < 0;
  if (!flush(u, prompt, &seen)) return false;
  const uint32_t deadline = timer_set(kPromptTimeoutTenths);
  const uint32_t start = time_of_day();
  for (;;) {
    seen = show_incoming(prompt) || seen;
    if (!going_on(u)) return false;
    const int waited_ms =
        static_cast<int>((time_of_day() + kHundredthsPerDay - start) % kHundredthsPerDay * 10);
    if (seen && waited_ms >= ms) return true;
    if (!seen && timer_expired(deadline)) {
      u->stopped = "no prompt within 60 seconds";
      return false;
    }
    wait_for_input(seen ? std::min(kWaitSliceMs, ms - waited_ms) : kWaitSliceMs);
  }
}

// One byte of the file; line ends become Enter's bytes and the line's pause.
bool send_byte(Upload* u, uint8_t b, bool* after_cr) {
  const bool lf_of_crlf = b == '\n' && *after_cr;
  *after_cr = b == '\r';
  ++u->done;
  if (lf_of_crlf) return true;
  if (b == '\r' || b == '\n') {
    u->out += u->enter;
    return pause(u, u->pacing.line_delay_ms, u->pacing.prompt);
  }
  u->out.push_back(static_cast<char>(b));
  return u->pacing.char_delay_ms <= 0 || pause(u, u->pacing.char_delay_ms, -1);
}

void send_file(File* file, Upload* u) {
  uint8_t buffer[4096];
  bool after_cr = false;
  for (long got; (got = file->read(buffer, sizeof buffer)) > 0;) {
    for (long i = 0; i < got; ++i) {
      if (!send_byte(u, buffer[i], &after_cr)) return;
    }
    if (!flush(u)) return;
  }
  flush(u);
}

}  // namespace

void command_upload() {
  con_puts("Upload what? ");
  std::string name;
  if (!con_read_line(&name)) return;
  File file;
  FileStatus status;
  if (!file.open_read(name.c_str()) || !file.status(&status)) {
    con_printf("Cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return;
  }
  Upload u;
  u.pacing = terminal_options().pacing;
  u.enter = enter_bytes(terminal_options().enter);
  u.total = status.size;
  send_file(&file, &u);
  if (u.stopped.empty()) {
    con_printf("\nUpload done: %llu bytes\n", static_cast<unsigned long long>(u.done));
  } else {
    con_printf("\nUpload stopped (%s) after %llu of %llu bytes\n", u.stopped.c_str(),
               static_cast<unsigned long long>(u.done), static_cast<unsigned long long>(u.total));
  }
}

}  // namespace otty
