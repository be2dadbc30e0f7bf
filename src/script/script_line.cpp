#include "script/script_line.h"

#include <algorithm>

#include "base/ascii.h"
#include "serial/clock.h"
#include "serial/keyboard.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/screen_path.h"
#include "transfer/batch.h"

namespace otty {

namespace {

constexpr double kLongestWaitSeconds = 12.0 * 3600 - 1;
// A line that takes nothing this long (flow control held, a wedged device)
// is given up, as a streaming sender gives up.
constexpr int kStallTenths = 150;
constexpr size_t kReadPiece = 4096;

}  // namespace

int ScriptConsole::key_take() {
  const int key = inner_->key_take();
  if (key >= 0 && (key & 0xFF) == kEscape) escape_taken_ = true;
  return key;
}

bool ScriptConsole::read_line(std::string* line) {
  if (!has_reply_) return false;
  has_reply_ = false;
  *line = std::move(reply_);
  // Shown as the operator's typed reply would be.
  inner_->write(*line + "\n");
  return true;
}

ScriptDeadline deadline_in(double seconds) {
  // NaN and negatives both wait for nothing.
  if (!(seconds > 0)) seconds = 0;
  seconds = std::min(seconds, kLongestWaitSeconds);
  const auto hundredths = static_cast<uint32_t>(seconds * 100 + 0.5);
  return ScriptDeadline{(time_of_day() + hundredths) % kHundredthsPerDay};
}

bool deadline_passed(ScriptDeadline deadline) { return timer_expired(deadline.at) != 0; }

ScriptLine::ScriptLine() : console_(platform().console), outer_(platform()) {
  Platform inner = outer_;
  inner.console = &console_;
  set_platform(inner);
}

ScriptLine::~ScriptLine() { set_platform(outer_); }

void ScriptLine::keep(const uint8_t* bytes, size_t n) {
  arrived_ += n;
  received_.append(reinterpret_cast<const char*>(bytes), n);
  if (received_.size() > kKeptMost) received_.erase(0, received_.size() - kKeptMost);
}

bool ScriptLine::pump() {
  uint8_t piece[kReadPiece];
  bool any = false;
  for (;;) {
    const size_t n = com_read_waiting(piece, sizeof piece);
    if (n == 0) return any;
    any = true;
    // The terminal's own path: its options and the log apply as they are set.
    screen_show(piece, n);
    // A receiver's start request seen here lets a send_file begin at once.
    note_shown_bytes(piece, n);
    keep(piece, n);
  }
}

// Other keys are not the script's: the watch drops them.
bool ScriptLine::escape_seen() { return escape_pressed() || console_.escape_taken(); }

bool ScriptLine::wait_step(ScriptDeadline deadline) {
  if (escape_seen()) return false;
  if (!pump()) {
    screen_idle();  // a hex line that has paused is ended
    wait_until(deadline.at);
  }
  pump();
  return !escape_seen();
}

bool ScriptLine::sleep_until(ScriptDeadline deadline) {
  while (!deadline_passed(deadline)) {
    if (!wait_step(deadline)) return false;
  }
  return !escape_seen();
}

ScriptLine::SendEnd ScriptLine::send(std::string_view bytes) {
  Line* line = platform().line;
  if (line == nullptr || !line->is_open()) return SendEnd::kNoLine;
  ScriptDeadline give_up = deadline_in(kStallTenths / 10.0);
  while (!bytes.empty()) {
    if (escape_seen()) return SendEnd::kEscape;
    const size_t done = line->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (done > 0) {
      bytes.remove_prefix(done);
      give_up = deadline_in(kStallTenths / 10.0);
      continue;
    }
    if (deadline_passed(give_up)) return SendEnd::kStalled;
    // Short steps: the room comes back as the line drains.
    if (!wait_step(deadline_in(0.01))) return SendEnd::kEscape;
  }
  pump();
  return SendEnd::kSent;
}

void ScriptLine::consume(size_t end) { received_.erase(0, std::min(end, received_.size())); }

}  // namespace otty
