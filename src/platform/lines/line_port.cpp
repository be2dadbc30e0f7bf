/*
 * Passes each call on to whichever line the port's name calls for. open() reads the name, makes a
 * network or modem line or takes its own tty line, and points active_ at it; the other methods go
 * through active_ and do nothing, or give a neutral answer, while it is null. device_ lives as
 * long as the port, so framing given to it survives a reopen, while network_ is made anew.
 */
#include "platform/lines/line_port.h"

#include "platform/lines/line_modem.h"
#include "platform/port_env.h"

namespace otty {

PortLine::PortLine(NetEnvironment environment) : env_(std::move(environment)) {}

// active_ may point into network_, so the old line is closed before network_ is freed. A malformed
// name leaves no line at all; a line that was chosen but failed to open stays active, so
// describe() can still name it.
bool PortLine::open(int port_index, std::string* error) {
  close();
  network_.reset();
  active_ = nullptr;
  std::string name = PosixLine::device_of(port_index);
  NetAddress address;
  std::string problem = unknown_line_form(name);
  // A name that unknown_line_form() objects to is not parsed and takes -1, as a malformed address
  // does. Above 0 is a network address; 0 leaves modem: or a device path.
  int kind = problem.empty() ? parse_net_address(name, &address, &problem) : -1;
  if (kind < 0) {
    if (error != nullptr) *error = port_line_source(port_index) + ": " + problem;
    return false;
  }
  if (kind > 0) {
    network_ = std::make_unique<NetLine>(address, env_);
  } else if (name == "modem:") {
    network_ = std::make_unique<ModemLine>(env_);
  }
  active_ = network_ != nullptr ? network_.get() : static_cast<Line*>(&device_);
  return active_->open(port_index, error);
}

void PortLine::close() {
  if (active_ != nullptr) active_->close();
}

void PortLine::set_speed(int bits_per_second) {
  if (active_ != nullptr) active_->set_speed(bits_per_second);
}

int PortLine::actual_speed() { return active_ != nullptr ? active_->actual_speed() : -1; }

size_t PortLine::read(uint8_t* buffer, size_t n) {
  return active_ != nullptr ? active_->read(buffer, n) : 0;
}

// With no line the bytes count as taken and are dropped, so a caller that repeats until all are
// written does not loop forever.
size_t PortLine::write(const uint8_t* bytes, size_t n) {
  return active_ != nullptr ? active_->write(bytes, n) : n;
}

size_t PortLine::output_pending() { return active_ != nullptr ? active_->output_pending() : 0; }

void PortLine::discard_output() {
  if (active_ != nullptr) active_->discard_output();
}

void PortLine::discard_input() {
  if (active_ != nullptr) active_->discard_input();
}

void PortLine::set_dtr(bool on) {
  if (active_ != nullptr) active_->set_dtr(on);
}

bool PortLine::carrier() { return active_ != nullptr && active_->carrier(); }

bool PortLine::carrier_follows_signal() const {
  return active_ == nullptr || active_->carrier_follows_signal();
}

void PortLine::set_binary(bool binary) {
  if (active_ != nullptr) active_->set_binary(binary);
}

bool PortLine::lost(std::string* device, std::string* reason) {
  return active_ != nullptr && active_->lost(device, reason);
}

int PortLine::poll_fd() const { return active_ != nullptr ? active_->poll_fd() : -1; }

int PortLine::poll_interest() const {
  return active_ != nullptr ? active_->poll_interest() : kPollInput;
}

void PortLine::note_poll(short revents) {
  if (active_ != nullptr) active_->note_poll(revents);
}

std::string PortLine::closed_by_far_end() const {
  return active_ != nullptr ? active_->closed_by_far_end() : std::string();
}

std::string PortLine::describe() const {
  return active_ != nullptr ? active_->describe() : "no line";
}

// The qualified Line:: call, here and in the three setters below, runs the base class's own
// version; an unqualified one would call this override again without end.
bool PortLine::send_break(std::string* why) {
  return active_ != nullptr ? active_->send_break(why) : Line::send_break(why);
}

bool PortLine::set_framing(const Framing& framing, std::string* why) {
  return active_ != nullptr ? active_->set_framing(framing, why) : Line::set_framing(framing, why);
}

bool PortLine::set_flow(const std::string& flow, std::string* why) {
  return active_ != nullptr ? active_->set_flow(flow, why) : Line::set_flow(flow, why);
}

bool PortLine::set_signal(ModemSignal signal, bool on, std::string* why) {
  return active_ != nullptr ? active_->set_signal(signal, on, why)
                            : Line::set_signal(signal, on, why);
}

ModemLines PortLine::modem_lines() { return active_ != nullptr ? active_->modem_lines() : ModemLines{}; }

}  // namespace otty
