// The line of a port as OTTY_COM1 / OTTY_COM2 names it: a tty device, or
// telnet://, rfc2217://, tcp:// or modem: for the lines over the network.
// The choice is made at each open; everything else goes to the line chosen.
#pragma once

#include <memory>
#include <string>

#include "platform/line.h"
#include "platform/lines/line_net.h"
#include "platform/lines/line_posix.h"

namespace otty {

class PortLine : public Line {
 public:
  explicit PortLine(NetEnvironment environment);

  bool open(int port_index, std::string* error) override;
  void close() override;
  bool is_open() const override { return active_ != nullptr && active_->is_open(); }
  void set_speed(int bits_per_second) override;
  int actual_speed() override;
  size_t read(uint8_t* buffer, size_t n) override;
  size_t write(const uint8_t* bytes, size_t n) override;
  size_t output_pending() override;
  void discard_output() override;
  void discard_input() override;
  void set_dtr(bool on) override;
  bool carrier() override;
  bool carrier_follows_signal() const override;
  void set_binary(bool binary) override;
  bool lost(std::string* device, std::string* reason) override;
  std::string closed_by_far_end() const override;
  int poll_fd() const override;
  int poll_interest() const override;
  void note_poll(short revents) override;
  std::string describe() const override;
  bool send_break(std::string* why) override;
  bool set_framing(const Framing& framing, std::string* why) override;
  bool set_signal(ModemSignal signal, bool on, std::string* why) override;
  bool set_flow(const std::string& flow, std::string* why) override;
  ModemLines modem_lines() override;

  // The line in use; null before the first open.
  Line* active() const { return active_; }

 private:
  NetEnvironment env_;
  PosixLine device_;
  std::unique_ptr<Line> network_;
  Line* active_ = nullptr;
};

}  // namespace otty
