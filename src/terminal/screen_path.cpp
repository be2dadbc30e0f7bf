/*
 * Carries bytes from the line through the steps that are switched on, in a fixed order: line ends,
 * hex view, timestamps, log, console. One ScreenPath holds the filters' state between calls, and
 * its three strings are reused as buffers. screen_show brings bytes in, while screen_idle and
 * screen_resume push out a hex line left unfinished; what these produce leaves through deliver,
 * except on the short way straight to the console.
 */
#include "terminal/screen_path.h"

#include <string>

#include "platform/platform.h"
#include "serial/console_io.h"
#include "terminal/options.h"
#include "terminal/query_answers.h"
#include "terminal/screen_filters.h"

namespace otty {

namespace {

// Each step has its own buffer because it reads the output of the step before while writing its
// own.
struct ScreenPath {
  HexView hex;
  bool hex_shown = false;  // a hex line may be under way
  Timestamps stamps;
  std::string ends_out, hex_out, stamps_out;
};

ScreenPath& path() {
  static ScreenPath p;
  return p;
}

uint32_t now_ms() { return platform().clock->ms_of_day(); }

// The log, then the console. A log that fails is closed with one message.
void deliver(const char* bytes, size_t n) {
  if (n == 0) return;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes);
  std::string error;
  // log_write also returns true when no log is open. On failure the received bytes are shown
  // before the message, so none are lost from the screen, and the message then makes the next byte
  // start a line.
  if (!log_write(data, n, &error)) {
    platform().console->write_received(data, n);
    con_printf("\n%s\n", error.c_str());
    path().stamps.restart();
    return;
  }
  platform().console->write_received(data, n);
}

// After the line-end step: hex view and timestamps as they are set.
void after_line_ends(const char* bytes, size_t n) {
  const TerminalOptions& o = terminal_options();
  ScreenPath& p = path();
  if (o.hex_view) {
    p.hex_out.clear();
    p.hex.feed(reinterpret_cast<const uint8_t*>(bytes), n, now_ms(), &p.hex_out);
    p.hex_shown = true;
    // From here bytes points into hex_out, which must stay untouched until deliver is done.
    bytes = p.hex_out.data();
    n = p.hex_out.size();
  }
  if (o.timestamps) {
    p.stamps_out.clear();
    p.stamps.feed(bytes, n, now_ms(), &p.stamps_out);
    bytes = p.stamps_out.data();
    n = p.stamps_out.size();
  }
  deliver(bytes, n);
}

}  // namespace

void screen_show(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  // The watch sees the raw bytes, ahead of the short way out below and of any filter that would
  // rewrite an escape sequence.
  query_watch().feed(bytes, n, now_ms());
  const TerminalOptions& o = terminal_options();
  if (!o.hex_view && !o.timestamps && o.incoming == IncomingEnds::kAsSent && !log_is_open()) {
    platform().console->write_received(bytes, n);  // the everyday fast path
    return;
  }
  const char* data = reinterpret_cast<const char*>(bytes);
  if (o.incoming != IncomingEnds::kAsSent) {
    ScreenPath& p = path();
    p.ends_out.clear();
    map_line_ends(o.incoming, bytes, n, &p.ends_out);
    data = p.ends_out.data();
    n = p.ends_out.size();
  }
  after_line_ends(data, n);
}

void screen_idle() {
  ScreenPath& p = path();
  // Only for a view that is still on; a line left over after it was turned off is ended by
  // screen_resume.
  if (!p.hex_shown || !terminal_options().hex_view) return;
  p.hex_out.clear();
  if (!p.hex.tick(now_ms(), &p.hex_out)) return;
  const char* bytes = p.hex_out.data();
  size_t n = p.hex_out.size();
  if (terminal_options().timestamps) {
    p.stamps_out.clear();
    p.stamps.feed(bytes, n, now_ms(), &p.stamps_out);
    bytes = p.stamps_out.data();
    n = p.stamps_out.size();
  }
  deliver(bytes, n);
}

void screen_log_note(const char* text) {
  // The note goes to the log alone, past the filters and the screen, and nothing happens when no
  // log is open.
  const std::string note = std::string("\n--- ") + text + " ---\n";
  std::string error;
  if (!log_write(reinterpret_cast<const uint8_t*>(note.data()), note.size(), &error)) {
    con_printf("\n%s\n", error.c_str());
  }
}

void screen_resume() {
  ScreenPath& p = path();
  // Clearing hex_shown makes this happen once for each time the view is turned off. If no line was
  // under way, finish adds nothing and deliver returns at once.
  if (p.hex_shown && !terminal_options().hex_view) {
    p.hex_out.clear();
    p.hex.finish(&p.hex_out);
    p.hex_shown = false;
    deliver(p.hex_out.data(), p.hex_out.size());
  }
  p.stamps.restart();
}

// Goes past query_watch too, so typed bytes do not count as a question from the far end.
void screen_echo(const uint8_t* bytes, size_t n) { platform().console->write_received(bytes, n); }

}  // namespace otty
