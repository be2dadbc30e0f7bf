/*
 * Puts messages on the platform's console and reads the operator's reply lines. Progress text is
 * gathered in a string held per thread and let out no more than once in 100 ms. The other output
 * functions write that held text first, so text reaches the screen in the order it was made.
 */
#include "serial/console_io.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "serial/clock.h"

namespace otty {

namespace {

constexpr uint32_t kProgressGapHundredths = 10;
constexpr size_t kHeldMax = 256;
thread_local std::string held;
thread_local uint32_t shown_at = 0;
thread_local bool shown_once = false;

// Only the text from the last carriage return before the end would stay on
// the screen: the rest need not go out.
void cut_to_visible() {
  if (held.size() < 2) return;
  // The search starts before the last byte, so a closing carriage return is not taken for the cut:
  // "\rBlock 1\rBlock 2\r" becomes "\rBlock 2\r".
  const size_t cut = held.rfind('\r', held.size() - 2);
  if (cut != std::string::npos && cut > 0) held.erase(0, cut);
  if (held.size() > kHeldMax) held.erase(0, held.size() - kHeldMax);
}

void show_held() {
  if (held.empty()) return;
  cut_to_visible();
  platform().console->write(held);
  held.clear();
}

void hold(std::string_view text) {
  held.append(text);
  if (held.size() > kHeldMax) cut_to_visible();
}

}  // namespace

void con_printf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args; a text of 512 bytes or more is formatted again from this
  // copy.
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  show_held();
  if (static_cast<size_t>(length) < sizeof small) {
    platform().console->write(std::string_view(small, static_cast<size_t>(length)));
  } else {
    // One more byte for the terminator, which is formatted but not written.
    std::vector<char> big(static_cast<size_t>(length) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    platform().console->write(std::string_view(big.data(), static_cast<size_t>(length)));
  }
  va_end(again);
}

void con_puts(const char* text) {
  show_held();
  platform().console->write(text);
}

void con_progress(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  hold(std::string_view(text, std::min(static_cast<size_t>(length), sizeof text - 1)));
  // A status line is whole at its carriage return; a piece before it (the
  // reply a sender's block status follows) waits for the rest.
  if (held.empty() || held.back() != '\r') return;
  const uint32_t now = time_of_day();
  // Adding a day before the modulo carries the gap over midnight: shown at 8,639,995 and now 3
  // gives 8, still too soon.
  if (shown_once && (now + kHundredthsPerDay - shown_at) % kHundredthsPerDay < kProgressGapHundredths)
    return;
  shown_once = true;
  shown_at = now;
  show_held();
}

ScreenNeverWaits::ScreenNeverWaits() { platform().console->set_never_wait(true); }

ScreenNeverWaits::~ScreenNeverWaits() {
  // A last status held back by the time limit would otherwise wait for the next message.
  show_held();
  platform().console->set_never_wait(false);
}

bool con_read_line(std::string* line) {
  if (!platform().console->read_line(line)) return false;
  if (line->find('\x1b') == std::string::npos) return true;
  line->clear();
  con_puts("\n");
  return false;
}

}  // namespace otty
