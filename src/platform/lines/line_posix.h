// The serial line on a tty device: an on-board UART, a USB adapter or a
// pseudo-terminal, named by OTTY_COM1 / OTTY_COM2.
//
// The device is non-blocking and raw, 8N1 unless framed otherwise, with HUPCL cleared so that
// closing it leaves DTR up, and it is ours alone: flock(LOCK_EX) as other
// serial tools take it, and TIOCEXCL. OTTY_CARRIER picks how carrier is
// read: dcd (the DCD line), on (always present), auto (dcd where the device
// has modem lines, else on). OTTY_FLOW picks flow control: none, rtscts or
// xonxoff. A device that has vanished or whose far end has gone (EIO, ENXIO,
// POLLHUP, POLLERR) has no carrier in every mode and is reported lost.
#pragma once

#include <string>

#include "platform/line.h"

namespace otty {

class PosixLine : public Line {
 public:
  PosixLine() = default;
  ~PosixLine() override;
  PosixLine(const PosixLine&) = delete;
  PosixLine& operator=(const PosixLine&) = delete;

  bool open(int port_index, std::string* error) override;
  void close() override;
  bool is_open() const override { return fd_ >= 0; }
  void set_speed(int bits_per_second) override;
  int actual_speed() override { return speed_; }
  size_t read(uint8_t* buffer, size_t n) override;
  size_t write(const uint8_t* bytes, size_t n) override;
  size_t output_pending() override;
  void discard_output() override;
  void discard_input() override;
  void set_dtr(bool on) override;
  bool carrier() override;
  bool carrier_follows_signal() const override { return mode_ == CarrierMode::kDcd; }
  void set_binary(bool binary) override;
  bool lost(std::string* device, std::string* reason) override;
  std::string describe() const override { return "serial port " + device_; }
  bool send_break(std::string* why) override;
  bool set_framing(const Framing& framing, std::string* why) override;
  bool set_signal(ModemSignal signal, bool on, std::string* why) override;
  bool set_flow(const std::string& flow, std::string* why) override;
  ModemLines modem_lines() override;
  int poll_fd() const override;

  // poll() found the line readable or hung up. Until a read empties the
  // kernel's buffer the line is not polled again, so that a wait which does
  // not read the line sleeps instead of spinning.
  void note_poll(short revents) override;

  // The device of a port: $OTTY_COM1 / $OTTY_COM2, else /dev/ttyS0 / ttyS1.
  static std::string device_of(int port_index);

 private:
  enum class CarrierMode { kDcd, kOn };
  enum class Flow { kNone, kRtsCts, kXonXoff };

  // error: the errno of the failure, 0 for a hang-up.
  void mark_gone(int error);
  bool apply_framing();

  int fd_ = -1;
  std::string device_;
  CarrierMode mode_ = CarrierMode::kOn;
  Flow flow_ = Flow::kNone;
  int speed_ = 0;
  Framing framing_;
  bool gone_ = false;
  int gone_error_ = 0;
  bool input_waiting_ = false;
};

}  // namespace otty
