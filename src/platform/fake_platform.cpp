/*
 * Simulates time, a serial line and a keyboard from one millisecond count that the test and the
 * waiting program move by hand. Injected bytes and typed keys are queued with a due time, and
 * ordinary reads hand out only entries whose time has come. A wait moves the count first and then
 * calls the watched objects, which is where a scripted peer can act. Output takes the same count:
 * a slow line works out from the elapsed time how many written bytes have left.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace otty {

namespace {
constexpr int64_t kMsPerDay = 24LL * 3600 * 1000;
}

// Widened before the multiplication, which could wrap in 32 bits. The default 4,320,000 hundredths
// become 43,200,000 ms, which is noon.
FakeClock::FakeClock(uint32_t start_hundredths) : start_ms_(int64_t{start_hundredths} * 10) {}

uint32_t FakeClock::time_of_day() {
  // Wraps at midnight: 86,399,990 ms plus 20 ms leaves 10 ms, so the result is 1 hundredth.
  return static_cast<uint32_t>(((start_ms_ + now_ms_) % kMsPerDay) / 10);
}

uint32_t FakeClock::ms_of_day() { return static_cast<uint32_t>((start_ms_ + now_ms_) % kMsPerDay); }

void FakeClock::advance(int64_t milliseconds) {
  now_ms_ += milliseconds;
  if (now_ms_ > limit_ms_) {
    std::fprintf(stderr, "FakeClock: waited past the limit of %lld ms; a wait loop runs away\n",
                 static_cast<long long>(limit_ms_));
    std::abort();
  }
}

void FakeClock::wait(int milliseconds, std::span<Waitable* const> watched) {
  // Even a wait of 0 costs 1 ms, so a loop that polls without a time-out still reaches the limit.
  advance(milliseconds < 1 ? 1 : milliseconds);
  for (Waitable* w : watched) {
    if (w != nullptr) w->waited();
  }
}

FakeLine::FakeLine(FakeClock* clock) : clock_(clock) {}

bool FakeLine::open(int port, std::string* error) {
  ++opens;
  // The deadline is fixed before the loop and time moves in steps of 10 ms, so an open_ms of 25
  // takes 30. With 0 the loop, and with it the interrupt check, is skipped.
  for (const int64_t until = clock_->now_ms() + open_ms; clock_->now_ms() < until;) {
    if (wait_interrupted()) {
      if (error != nullptr) *error = "fake line: connecting given up";
      return false;
    }
    clock_->advance(10);
  }
  // Checked after the delay, so a refused open costs the same time as a good one.
  if (fail_open) {
    if (error != nullptr) *error = "fake line refuses to open";
    return false;
  }
  open_ = true;
  vanished = false;
  port_index = port;
  return true;
}

bool FakeLine::lost(std::string* device, std::string* reason) {
  // vanished stays set here, so further calls report the loss again until an open() succeeds.
  if (!vanished) return false;
  open_ = false;
  if (device != nullptr) *device = device_name;
  if (reason != nullptr) *reason = "No such device";
  return true;
}

void FakeLine::close() { open_ = false; }

void FakeLine::set_speed(int bits_per_second) {
  speed = highest_speed > 0 && bits_per_second > highest_speed ? highest_speed : bits_per_second;
  discard_input();
}

size_t FakeLine::read(uint8_t* buffer, size_t n) {
  size_t got = 0;
  // Stopping at the first byte not yet due is enough, because inject_byte() keeps the due times in
  // ascending order.
  while (got < n && !incoming_.empty() && incoming_.front().at_ms <= clock_->now_ms()) {
    buffer[got++] = incoming_.front().byte;
    incoming_.pop_front();
  }
  return got;
}

size_t FakeLine::write(const uint8_t* bytes, size_t n) {
  // Brings queued_ up to date first, so that the room is judged as of now.
  drain();
  // With room for 10 and 7 queued, a write of 5 takes 3. The inner min keeps the unsigned
  // subtraction from wrapping when output_room is set below what is already queued.
  if (output_room > 0) n = std::min(n, output_room - std::min(output_room, queued_));
  if (n == 0) return 0;
  std::string_view chunk(reinterpret_cast<const char*>(bytes), n);
  sent_.append(chunk);
  if (drain_cps > 0) queued_ += n;
  // Called last, so a peer that looks at sent() or injects a reply finds this chunk already
  // recorded.
  if (on_send) on_send(*this, chunk);
  return n;
}

void FakeLine::drain() {
  // Kept in milliseconds times characters a second, so that a few bytes
  // at a time add up to the exact speed.
  const int64_t now = clock_->now_ms() * drain_cps;
  // An idle line moves its mark along too; otherwise the idle time would count as carrying time
  // for the next bytes.
  if (drain_cps <= 0 || queued_ == 0) {
    drained_to_ = now;
    return;
  }
  // At 960 characters a second, 5 ms make 4800 units: 4 bytes leave, the mark moves by 4000, and
  // the other 800 count towards the next byte.
  const auto gone = static_cast<size_t>((now - drained_to_) / 1000);
  if (gone == 0) return;
  if (gone >= queued_) {
    queued_ = 0;
    drained_to_ = now;
  } else {
    queued_ -= gone;
    drained_to_ += static_cast<int64_t>(gone) * 1000;
  }
}

size_t FakeLine::output_pending() {
  drain();
  return hides_pending ? 0 : queued_;
}

void FakeLine::discard_output() {
  ++output_discards;
  drain();
  // Bytes still queued are the tail of sent_, so cutting the tail makes them never sent.
  sent_.resize(sent_.size() - queued_);
  queued_ = 0;
}

void FakeLine::discard_input() {
  ++input_discards;
  // Only what has already arrived is lost; the peer's later bytes still come.
  while (!incoming_.empty() && incoming_.front().at_ms <= clock_->now_ms()) incoming_.pop_front();
}

void FakeLine::set_dtr(bool on) {
  dtr = on;
  dtr_history.push_back(on);
}

bool FakeLine::send_break(std::string* why) {
  if (!has_controls) return Line::send_break(why);
  ++breaks;
  return true;
}

bool FakeLine::set_framing(const Framing& wanted, std::string* why) {
  // The base class refuses with a reason but still accepts the default framing, as for a line
  // without controls.
  if (!has_controls) return Line::set_framing(wanted, why);
  framing = wanted;
  return true;
}

bool FakeLine::set_flow(const std::string& wanted, std::string* why) {
  if (!has_controls) return Line::set_flow(wanted, why);
  flow = wanted;
  return true;
}

bool FakeLine::set_signal(ModemSignal signal, bool on, std::string* why) {
  if (!has_controls) return Line::set_signal(signal, on, why);
  (signal == kSignalRts ? rts : dtr) = on;
  return true;
}

void FakeLine::inject(std::string_view bytes, int64_t after_ms) {
  for (char c : bytes) inject_byte(static_cast<uint8_t>(c), after_ms);
}

void FakeLine::inject_byte(uint8_t byte, int64_t after_ms) {
  int64_t at = clock_->now_ms() + after_ms;
  // A byte cannot overtake an earlier one: after one due at 100 ms, a byte asked for at 50 ms is
  // also due at 100.
  if (!incoming_.empty() && incoming_.back().at_ms > at) at = incoming_.back().at_ms;
  incoming_.push_back(Arrival{at, byte});
}

std::string FakeLine::take_sent() {
  drain();
  // The queued tail stays in sent_ for a later take, since drain() and discard_output() count on
  // finding it there.
  std::string out = sent_.substr(0, sent_.size() - queued_);
  sent_.erase(0, out.size());
  return out;
}

bool FakeConsole::key_due() const {
  // Without a clock the due times mean nothing, so each queued key is ready at once.
  return !keys_.empty() && (clock_ == nullptr || keys_.front().at_ms <= clock_->now_ms());
}

int FakeConsole::key_peek() { return key_due() ? keys_.front().value : -1; }

int FakeConsole::key_take() {
  if (!key_due()) return -1;
  int value = keys_.front().value;
  // Copied before the pop destroys the entry. A plain key has an empty sequence, which clears the
  // one before.
  last_sequence_ = keys_.front().sequence;
  keys_.pop_front();
  return value;
}

void FakeConsole::write_received(const uint8_t* bytes, size_t n) {
  received.append(reinterpret_cast<const char*>(bytes), n);
}

bool FakeConsole::read_line(std::string* line) {
  // Typing a line takes no fake time: the keys queued so far are the line.
  if (keys_.empty()) return false;
  line->clear();
  while (!keys_.empty()) {
    int value = keys_.front().value;
    keys_.pop_front();
    // The newline is consumed but not stored, and keys after it stay for the next call. A queue
    // that runs out first still counts as a complete line.
    if ((value & 0xFF) == '\n') return true;
    line->push_back(static_cast<char>(value & 0xFF));
  }
  return true;
}

void FakeConsole::type(std::string_view keys, int64_t after_ms) {
  for (char c : keys) press(static_cast<uint8_t>(c), after_ms);
}

void FakeConsole::press(int key_value, int64_t after_ms) {
  int64_t at = (clock_ != nullptr ? clock_->now_ms() : 0) + after_ms;
  if (!keys_.empty() && keys_.back().at_ms > at) at = keys_.back().at_ms;
  keys_.push_back(Key{at, key_value, {}});
}

void FakeConsole::press_sequence(std::string_view bytes, int key_value, int64_t after_ms) {
  press(key_value, after_ms);
  // press() has just appended the key, so the last entry is the one to complete.
  keys_.back().sequence = bytes;
}

std::string FakeConsole::take_screen() {
  std::string out;
  out.swap(screen);
  return out;
}

}  // namespace otty
