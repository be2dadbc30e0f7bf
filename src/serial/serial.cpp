#include "serial/serial.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"

namespace otty {

namespace {

// Every standard speed from 50 to 4,000,000 bit/s, and any number between
// that the port takes.
constexpr int kLowestSpeed = 50;
constexpr int kHighestSpeed = 4'000'000;
constexpr int kFallbackSpeed = 1200;
// A port that runs within 2 % of the speed asked for frames bytes as well as
// a UART does; its drivers round to their divisors.
constexpr int kSpeedTolerance = 50;
// The kernel's tty buffer size, so that one read takes all it holds.
constexpr size_t kRxRingSize = 4096;
constexpr int kPutTimeoutTenths = 2;
constexpr int kDrainTimeoutTenths = 150;
// Output space is not polled for; a full output queue is retried after
// 1 ms, and less often while it drains slowly (at most every 10 ms), so that
// a fast line is kept busy and a slow one costs few wake-ups.
constexpr int kOutputRetryMs = 10;
constexpr size_t kOutputDrainedFast = 256;

// The receive ring between the kernel's buffer and the callers. It is only
// filled from the kernel when it has room, so a full ring keeps the rest
// waiting in the kernel instead of losing it.
struct Driver {
  bool port_open = false;
  int port_index = 0;
  int baud = 0;
  std::string awaited;  // the device not there yet (com_open_waiting)
  std::array<uint8_t, kRxRingSize> ring{};
  size_t tail = 0;   // oldest unread byte
  size_t count = 0;  // bytes in the ring
  Framing framing;
  std::string flow;  // com_set_flow's choice; "": as OTTY_FLOW says
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
};

// One driver per thread, like the platform it runs on.
thread_local Driver driver;

Line* line() { return platform().line; }

void empty_ring() {
  driver.tail = 0;
  driver.count = 0;
}

void refill() {
  Line* l = line();
  if (l == nullptr || !driver.port_open) return;
  for (int pass = 0; pass < 2 && driver.count < kRxRingSize; ++pass) {
    size_t head = (driver.tail + driver.count) % kRxRingSize;
    size_t room = head >= driver.tail ? kRxRingSize - head : driver.tail - head;
    size_t got = l->read(driver.ring.data() + head, room);
    driver.count += got;
    driver.bytes_in += got;
    if (got < room) break;
  }
}

bool take(uint8_t* byte) {
  if (driver.count == 0) return false;
  *byte = driver.ring[driver.tail];
  driver.tail = (driver.tail + 1) % kRxRingSize;
  // An empty ring starts over, so the next read has it all in one piece.
  if (--driver.count == 0) driver.tail = 0;
  return true;
}

// What the UART's start-up does here: DTR and RTS up, the ring empty.
void line_init() {
  if (line() != nullptr) line()->set_dtr(true);
  empty_ring();
}

// Hands bytes to the line. A full output queue gets give_up_tenths per
// byte to make room; then that byte is lost (lossy) or the rest is
// (otherwise, and the result is false).
bool put_bytes(const uint8_t* bytes, size_t n, int give_up_tenths = kPutTimeoutTenths,
               bool lossy = true) {
  Line* l = line();
  if (l == nullptr) return true;
  int retry_ms = 1;
  while (n > 0) {
    size_t done = l->write(bytes, n);
    if (done == 0) {
      uint32_t deadline = timer_set(give_up_tenths);
      while (done == 0 && !timer_expired(deadline) && !escape_stops_line(true)) {
        int slice = timer_remaining_ms(deadline);
        wait_for_input(slice < retry_ms ? slice : retry_ms);
        done = l->write(bytes, n);
        if (done < kOutputDrainedFast && retry_ms < kOutputRetryMs) {
          retry_ms = std::min(kOutputRetryMs, retry_ms * 2);
        }
      }
      if (done == 0 && !lossy) return false;
      if (done == 0) done = 1;
    }
    bytes += done;
    n -= done;
    driver.bytes_out += done;
  }
  return true;
}

}  // namespace

bool com_open(int port_index, std::string* error) {
  if (driver.port_open) com_close();
  driver.port_index = port_index;
  driver.awaited.clear();
  std::string reason;
  if (line() == nullptr || !line()->open(port_index, &reason)) {
    if (error != nullptr) *error = reason;
    return false;
  }
  driver.port_open = true;
  line()->set_framing(driver.framing, nullptr);
  if (!driver.flow.empty()) line()->set_flow(driver.flow, nullptr);
  line_init();
  return true;
}

void com_close() {
  if (!driver.port_open) return;
  line()->close();  // DTR stays as it is
  driver.port_open = false;
  driver.awaited.clear();
}

// Asks the port for a speed: the speed it runs at, or 0 when it refused.
int try_speed(int bits_per_second) {
  if (bits_per_second < kLowestSpeed || bits_per_second > kHighestSpeed) return 0;
  Line* l = line();
  if (l == nullptr) return bits_per_second;
  l->set_speed(bits_per_second);
  int reported = l->actual_speed();
  if (reported < 0) return bits_per_second;  // the line cannot tell
  if (reported > 0 && std::abs(reported - bits_per_second) * kSpeedTolerance <= bits_per_second) {
    return reported;
  }
  return 0;
}

bool com_set_baud(int bits_per_second, const char* as_typed) {
  int running = try_speed(bits_per_second);
  bool accepted = running > 0;
  if (!accepted) {
    running = try_speed(kFallbackSpeed);
    if (running == 0 && line() != nullptr) running = line()->actual_speed();
    if (running <= 0) running = kFallbackSpeed;
    const std::string refused = as_typed != nullptr ? as_typed : std::to_string(bits_per_second);
    con_printf("Port refused %s baud; running at %d\n", refused.c_str(), running);
  }
  driver.baud = running;
  line_init();
  return accepted;
}

int com_current_baud() { return driver.baud; }

namespace {

// Until the ring holds a byte: false at the time-out, without carrier or
// when Escape stops the line.
bool await_bytes(int timeout_tenths) {
  if (escape_stops_line(false)) return false;
  if (driver.count > 0) return true;
  refill();
  uint32_t deadline = timer_set(timeout_tenths);
  for (;;) {
    if (driver.count > 0) return true;
    if (!com_carrier()) return false;
    if (timer_expired(deadline) || escape_stops_line(true)) return false;
    wait_until(deadline);
    refill();
  }
}

}  // namespace

int com_getc(int timeout_tenths) {
  uint8_t byte = 0;
  if (!await_bytes(timeout_tenths) || !take(&byte)) return -1;
  return byte;
}

size_t com_peek(const uint8_t** run, int timeout_tenths) {
  if (!await_bytes(timeout_tenths)) return 0;
  *run = driver.ring.data() + driver.tail;
  return std::min(driver.count, kRxRingSize - driver.tail);
}

void com_skip(size_t n) {
  n = std::min(n, driver.count);
  driver.count -= n;
  driver.tail = driver.count == 0 ? 0 : (driver.tail + n) % kRxRingSize;
}

size_t com_read_waiting(unsigned char* buffer, size_t n, int stop) {
  if (driver.count == 0) refill();
  size_t got = 0;
  bool stopped = false;
  while (got < n && driver.count > 0 && !stopped) {
    size_t run = std::min({n - got, driver.count, kRxRingSize - driver.tail});
    const uint8_t* from = driver.ring.data() + driver.tail;
    if (const void* hit = stop >= 0 ? std::memchr(from, stop, run) : nullptr) {
      run = static_cast<size_t>(static_cast<const uint8_t*>(hit) - from) + 1;
      stopped = true;
    }
    std::memcpy(buffer + got, from, run);
    got += run;
    driver.count -= run;
    driver.tail = driver.count == 0 ? 0 : (driver.tail + run) % kRxRingSize;
  }
  return got;
}

char* com_gets(char* buffer, int n, int timeout_tenths) {
  uint32_t deadline = timer_set(timeout_tenths);
  int stored = 0;
  while (n > 0 && !timer_expired(deadline)) {
    int c = com_getc(0);
    if (c < 0) {
      if (escape_stops_line(true)) break;
      wait_until(deadline);
      continue;
    }
    c &= 0x7F;
    if (c == '\n') c = '\r';
    buffer[stored++] = static_cast<char>(c);
    --n;
    if (c == '\r') break;
  }
  buffer[stored] = '\0';
  return stored > 0 ? buffer : nullptr;
}

void com_putc(int byte) {
  uint8_t b = static_cast<uint8_t>(byte);
  put_bytes(&b, 1);
}

void com_puts(const char* text) {
  put_bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void com_puts_now(const char* text) {
  Line* l = line();
  if (l == nullptr) return;
  l->write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void com_write(const uint8_t* bytes, size_t n) { put_bytes(bytes, n); }

bool com_write_stream(const uint8_t* bytes, size_t n) {
  return put_bytes(bytes, n, kDrainTimeoutTenths, false);
}

size_t com_output_pending() { return line() != nullptr ? line()->output_pending() : 0; }

void com_purge_output() {
  if (line() != nullptr) line()->discard_output();
}

void com_drain_output() {
  Line* l = line();
  if (l == nullptr) return;
  if (l->output_pending() > 0) {
    uint32_t deadline = timer_set(kDrainTimeoutTenths);
    while (l->output_pending() > 0 && !timer_expired(deadline) && !escape_stops_line(true)) {
      wait_until(deadline);
    }
  }
  // Only what is still queued after the wait is thrown away: a pseudo-terminal
  // may report an empty queue while the far end has not read the last bytes.
  if (l->output_pending() > 0) l->discard_output();
}

void com_set_dtr(bool on) {
  if (line() != nullptr) line()->set_dtr(on);
}

int com_carrier() { return driver.port_open && line()->carrier() ? 1 : 0; }

bool com_carrier_has_signal() { return driver.port_open && line()->carrier_follows_signal(); }

void com_set_binary(bool binary) {
  if (driver.port_open) line()->set_binary(binary);
}

namespace {

bool not_open(std::string* why) {
  if (why != nullptr) *why = "The line is not open";
  return false;
}

}  // namespace

bool com_send_break(std::string* why) {
  if (!driver.port_open) return not_open(why);
  return line()->send_break(why);
}

bool com_set_framing(const Framing& framing, std::string* why) {
  if (driver.port_open && !line()->set_framing(framing, why)) return false;
  driver.framing = framing;
  return true;
}

const Framing& com_framing() { return driver.framing; }

bool com_set_flow(const std::string& flow, std::string* why) {
  if (!driver.port_open) return not_open(why);
  if (!line()->set_flow(flow, why)) return false;
  driver.flow = flow;
  return true;
}

bool com_set_signal(ModemSignal signal, bool on, std::string* why) {
  if (!driver.port_open) return not_open(why);
  return line()->set_signal(signal, on, why);
}

ModemLines com_modem_lines() { return driver.port_open ? line()->modem_lines() : ModemLines{}; }

std::string com_describe() { return line() != nullptr ? line()->describe() : "no line"; }

uint64_t com_bytes_in() { return driver.bytes_in; }
uint64_t com_bytes_out() { return driver.bytes_out; }

bool com_lost(std::string* device, std::string* reason) {
  if (driver.port_open && !driver.awaited.empty()) {
    if (device != nullptr) *device = driver.awaited;
    if (reason != nullptr) *reason = "not there yet";
    return true;
  }
  return driver.port_open && line()->lost(device, reason);
}

std::string com_closed_by_far_end() {
  return driver.port_open && driver.awaited.empty() ? line()->closed_by_far_end() : std::string();
}

void com_open_waiting(int port_index, const std::string& device) {
  if (driver.port_open) com_close();
  driver.port_index = port_index;
  driver.awaited = device;
  driver.port_open = true;
  empty_ring();
}

bool com_waiting() { return driver.port_open && !driver.awaited.empty(); }

bool com_reopen(std::string* why) {
  if (!driver.port_open) return false;
  std::string reason;
  if (!line()->open(driver.port_index, &reason)) {
    if (why != nullptr) *why = reason;
    return false;
  }
  driver.awaited.clear();
  line()->set_framing(driver.framing, nullptr);
  if (!driver.flow.empty()) line()->set_flow(driver.flow, nullptr);
  line()->set_speed(driver.baud);
  line_init();
  return true;
}

}  // namespace otty
