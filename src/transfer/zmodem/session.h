// What the ZMODEM sender and receiver share: the line as a byte source,
// the frame coder, and the tests every wait makes (carrier, Escape).
#pragma once

#include <cstdint>

#include "serial/serial.h"
#include "transfer/zmodem/frame.h"

namespace otty {

class LineSource : public ZmSource {
 public:
  int get(int timeout_tenths) override { return com_getc(timeout_tenths); }
  size_t peek(const uint8_t** run, int timeout_tenths) override {
    return com_peek(run, timeout_tenths);
  }
  void take(size_t n) override { com_skip(n); }
  uint32_t now_hundredths() override;
};

struct ZmSession {
  LineSource source;
  ZmReader reader{&source};
  ZmEncoder out;
  int errors = 0;
  bool line_stuck = false;

  // Puts what out holds on the line.
  void flush();
  void send_hex(int type, uint32_t position);
  // Cancels the far end's side of the session.
  void cancel();
  // False, with the message shown, when carrier went or Escape was pressed
  // (then the far end is cancelled too); looked at every 50 ms at most.
  bool still_on();

 private:
  bool time_to_look();
  bool looked_ = false;
  uint32_t looked_at_ = 0;
};

constexpr int kZmHeaderTenths = 100;  // the far end answers within 10 s
constexpr int kZmMaxErrors = 20;      // in a row, without progress

// Shows "what: done of total bytes" at most twice a second.
class ZmProgress {
 public:
  void start(const char* what, uint64_t total);
  void update(uint64_t done);

 private:
  const char* what_ = "";
  uint64_t total_ = 0;
  uint32_t shown_at_ = 0;
};

}  // namespace otty
