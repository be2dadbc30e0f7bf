// Fakes of the line, console and clock for tests: a scripted peer on the
// line, keys and reply lines typed in advance, and a clock that advances
// only when the program waits, so that long time-outs cost no real time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace otty {

class FakeLine;
class FakeConsole;

class FakeClock : public Clock {
 public:
  // Starts at noon unless told otherwise.
  explicit FakeClock(uint32_t start_hundredths = 12u * 360000u);

  uint32_t time_of_day() override;
  uint32_t ms_of_day() override;
  // kEpochStart plus the time waited.
  int64_t epoch_seconds() override { return kEpochStart + now_ms_ / 1000; }
  static constexpr int64_t kEpochStart = 1'797'422'400;  // 2026-12-16 12:00:00 UTC
  // Advances the time by milliseconds (at least 1) and lets the peer act.
  void wait(int milliseconds, std::span<Waitable* const> watched) override;

  void advance(int64_t milliseconds);
  int64_t now_ms() const { return now_ms_; }  // since construction
  // A runaway wait loop aborts the test instead of hanging it.
  void set_limit_ms(int64_t limit) { limit_ms_ = limit; }

 private:
  int64_t start_ms_;
  int64_t now_ms_ = 0;
  int64_t limit_ms_ = 48LL * 3600 * 1000;
};

class FakeLine : public Line {
 public:
  explicit FakeLine(FakeClock* clock);

  // Line, as the program sees it.
  bool open(int port_index, std::string* error) override;
  void close() override;
  bool is_open() const override { return open_; }
  void set_speed(int bits_per_second) override;
  int actual_speed() override { return highest_speed > 0 ? speed : -1; }
  size_t read(uint8_t* buffer, size_t n) override;
  size_t write(const uint8_t* bytes, size_t n) override;
  size_t output_pending() override;
  void discard_output() override;
  void discard_input() override;
  void set_dtr(bool on) override;
  bool carrier() override { return carrier_ && !vanished; }
  bool carrier_follows_signal() const override { return carrier_signal; }
  void set_binary(bool on) override { binary_history.push_back(on); }
  bool lost(std::string* device, std::string* reason) override;
  int poll_fd() const override { return -1; }
  std::string describe() const override { return "fake line"; }
  bool send_break(std::string* why) override;
  bool set_framing(const Framing& framing, std::string* why) override;
  bool set_signal(ModemSignal signal, bool on, std::string* why) override;
  bool set_flow(const std::string& wanted, std::string* why) override;
  ModemLines modem_lines() override { return lines; }
  std::string closed_by_far_end() const override { return closed_by; }

  // The peer's side.
  // Bytes that arrive after_ms from now (in order with earlier ones).
  void inject(std::string_view bytes, int64_t after_ms = 0);
  void inject_byte(uint8_t byte, int64_t after_ms = 0);
  void set_carrier(bool on) { carrier_ = on; }
  // Everything the program has written, in order.
  const std::string& sent() const { return sent_; }
  // What the program wrote since the last take: on a slow line only what has
  // left it by now.
  std::string take_sent();
  // A slow line: written bytes leave at drain_cps (0: at once), and at most
  // output_room bytes wait to leave (0: no limit), as in a UART's queue.
  int drain_cps = 0;
  size_t output_room = 0;
  // As a pseudo-terminal: output_pending() says 0 while bytes still wait.
  bool hides_pending = false;
  size_t pending_input() const { return incoming_.size(); }

  // Called with each chunk the program writes; the peer answers by inject().
  std::function<void(FakeLine&, std::string_view)> on_send;
  // Called each time the program waits, after the clock has advanced.
  std::function<void(FakeLine&)> on_wait;
  void waited() override {
    if (on_wait) on_wait(*this);
  }

  bool fail_open = false;
  // Opening takes this long, as a network line's connect does, and gives
  // up as soon as wait_interrupted() says so.
  int64_t open_ms = 0;
  int opens = 0;               // attempts, failed ones included
  std::string device_name = "/dev/ttyFAKE";  // as lost() names it
  bool carrier_signal = true;  // false: carrier as on a three-wire cable
  int port_index = -1;
  int speed = 0;
  // Above it the fake clamps and reports, as a UART driver does; 0: it takes
  // every speed and cannot tell.
  int highest_speed = 0;
  std::vector<bool> binary_history;
  // The device has vanished; open() brings it back unless fail_open.
  bool vanished = false;
  bool dtr = false;
  std::vector<bool> dtr_history;
  int output_discards = 0;
  int input_discards = 0;
  std::string closed_by;  // what closed_by_far_end() says
  // false: the line has no BREAK, framing or signals of its own, as tcp://.
  bool has_controls = true;
  int breaks = 0;  // BREAKs sent
  Framing framing;
  bool rts = true;  // RTS as set_signal left it
  std::string flow = "none";  // as set_flow left it
  ModemLines lines;  // what modem_lines() reports
  FakeClock* clock() const { return clock_; }

 private:
  struct Arrival {
    int64_t at_ms;
    uint8_t byte;
  };
  FakeClock* clock_;
  bool open_ = false;
  bool carrier_ = true;
  // Bytes at the end of sent_ that have not left yet, and the time up to
  // which the line has carried bytes.
  void drain();
  size_t queued_ = 0;
  int64_t drained_to_ = 0;
  std::string sent_;
  std::deque<Arrival> incoming_;
};

class FakeConsole : public Console {
 public:
  explicit FakeConsole(FakeClock* clock = nullptr) : clock_(clock) {}

  int key_peek() override;
  int key_take() override;
  bool input_ended() override { return keys_.empty() && end_of_input; }
  void write(std::string_view text) override { screen += text; }
  void write_received(const uint8_t* bytes, size_t n) override;
  bool read_line(std::string* line) override;
  int poll_fd() const override { return -1; }

  // Each byte one key value (its character code); a line is its bytes and "\n".
  void type(std::string_view keys, int64_t after_ms = 0);
  // A key with a scan code, such as 0x4800 for the up arrow.
  void press(int key_value, int64_t after_ms = 0);
  // A key that a terminal sends as an escape sequence: key value
  // key_value, and key_sequence() gives its bytes once taken.
  void press_sequence(std::string_view bytes, int key_value = 0, int64_t after_ms = 0);
  std::string key_sequence() const override { return last_sequence_; }
  std::string take_screen();

  std::string screen;    // messages as written ("\n", not CR LF)
  std::string received;  // bytes shown in terminal mode, unchanged
  bool end_of_input = false;

 private:
  struct Key {
    int64_t at_ms;
    int value;
    std::string sequence;
  };
  bool key_due() const;
  FakeClock* clock_;
  std::string last_sequence_;
  std::deque<Key> keys_;
};

// Owns one fake of each and installs them as this thread's platform.
struct FakePlatform {
  FakeClock clock;
  FakeLine line{&clock};
  FakeConsole console{&clock};
  FakePlatform() { install(); }
  void install() { set_platform(Platform{&line, &console, &clock}); }
};

}  // namespace otty
