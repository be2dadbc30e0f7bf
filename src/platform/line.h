// The serial line seam: a tty device on Linux, a scripted fake in tests.
//
// Everything is non-blocking; waiting is done by wait_for_input() (platform.h),
// so that one poll() covers the line and the keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace otty {

class Line {
 public:
  virtual ~Line() = default;

  // Opens the device of port_index (0 = COM1, 1 = COM2). On failure *error
  // names the device and what the operator can do about it.
  virtual bool open(int port_index, std::string* error) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;

  // Speed in bit/s (the driver passes 50 .. 4,000,000); format 8N1. Discards what is
  // queued in both directions.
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

  virtual void set_dtr(bool on) = 0;  // DTR and RTS together
  virtual bool carrier() = 0;
  // Whether carrier() follows a signal that dropping DTR can bring down;
  // false where carrier is taken as always present.
  virtual bool carrier_follows_signal() const { return true; }

  // During a file transfer every byte is data: software flow control, where
  // the line has it, is off while binary is true.
  virtual void set_binary(bool /*binary*/) {}

  // The device has vanished under the program (unplugged, its far end
  // closed): true, with its path and why, and the device is let go so that
  // it can come back under the same name. open() brings it back.
  virtual bool lost(std::string* /*device*/, std::string* /*reason*/) { return false; }

  // A descriptor that polls readable when bytes arrive; -1 for fakes.
  virtual int poll_fd() const = 0;

  // Which readiness of poll_fd() a wait wakes for: a network line also
  // waits for room to send what it holds, or for its connection to complete.
  static constexpr int kPollInput = 1;
  static constexpr int kPollOutput = 2;
  virtual int poll_interest() const { return kPollInput; }
  // What poll() found on poll_fd() (its revents), so the line can take note.
  virtual void note_poll(short revents) { (void)revents; }
};

}  // namespace otty
