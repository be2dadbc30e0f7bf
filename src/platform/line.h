// The serial line seam: a tty device on Linux, a scripted fake in tests.
//
// Everything is non-blocking; waiting is done by wait_for_input() (platform.h),
// so that one poll() covers the line and the keyboard: a line is a Waitable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/framing.h"
#include "platform/waitable.h"

namespace otty {

// The modem control lines, as bits of ModemLines.
enum ModemSignal : unsigned {
  kSignalDtr = 1,
  kSignalRts = 2,
  kSignalCts = 4,
  kSignalDsr = 8,
  kSignalDcd = 16,
  kSignalRi = 32,
};

struct ModemLines {
  unsigned known = 0;  // the signals this line can tell
  unsigned on = 0;     // of those, the ones that are up
};

class Line : public Waitable {
 public:
  virtual ~Line() = default;

  // Opens the device of port_index (0 = COM1, 1 = COM2). On failure *error
  // names the device and what the operator can do about it.
  virtual bool open(int port_index, std::string* error) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;

  // Speed in bit/s (the driver passes 50 .. 4,000,000), with the framing last
  // set (8N1 until then). Discards what is queued in both directions.
  virtual void set_speed(int bits_per_second) = 0;
  // The speed the device reports after set_speed(): 0 when it refused it,
  // -1 when the line cannot tell (it then runs at what was asked).
  virtual int actual_speed() { return -1; }

  // Up to n received bytes; 0 when none is waiting.
  virtual size_t read(uint8_t* buffer, size_t n) = 0;
  // How many of the n bytes were taken for sending (0 when the output is full).
  virtual size_t write(const uint8_t* bytes, size_t n) = 0;
  // Bytes taken by write() that have not yet left.
  virtual size_t output_pending() = 0;
  virtual void discard_output() = 0;
  virtual void discard_input() = 0;

  virtual void set_dtr(bool on) = 0;  // DTR and RTS together (a hang-up)
  virtual bool carrier() = 0;
  // Whether carrier() follows a signal that dropping DTR can bring down;
  // false where carrier is taken as always present.
  virtual bool carrier_follows_signal() const { return true; }

  // During a file transfer every byte is data: software flow control, where
  // the line has it, is off while binary is true.
  virtual void set_binary(bool /*binary*/) {}

  // What the line is, for the operator: "serial port /dev/ttyUSB0",
  // "telnet://host:23" and the like.
  virtual std::string describe() const { return "line"; }

  // Sends a BREAK (about 0.25 s; a network line takes as long). False, with
  // *why saying so, where the line has no BREAK.
  virtual bool send_break(std::string* why);
  // Data bits, parity and stop bits from now on, kept across set_speed()
  // and a reopen. False, with *why, where the line cannot set them.
  virtual bool set_framing(const Framing& framing, std::string* why);
  // Raises or drops one signal, kSignalDtr or kSignalRts, leaving the
  // other as it is. False, with *why, where the line has no such signal.
  virtual bool set_signal(ModemSignal signal, bool on, std::string* why);
  // Flow control from now on, named as OTTY_FLOW names it: "none",
  // "rtscts" or "xonxoff" (the driver sets it again after an open). False,
  // with *why, where the line cannot (every line can do without).
  virtual bool set_flow(const std::string& flow, std::string* why);
  // The modem lines as far as the line can tell them; none by default.
  virtual ModemLines modem_lines() { return {}; }

  // The device has vanished under the program (unplugged, its far end
  // closed): true, with its path and why, and the device is let go so that
  // it can come back under the same name. open() brings it back.
  virtual bool lost(std::string* /*device*/, std::string* /*reason*/) { return false; }

  // A network connection that the far end closed, reset or half-closed:
  // its "HOST:PORT"; empty while open, and for every other line.
  virtual std::string closed_by_far_end() const { return {}; }
};

}  // namespace otty
