// The telnet protocol as pure logic: bytes from the server in, data and
// answers out; data for the server in, escaped bytes out. No socket here.
//
// Options are negotiated by the method that cannot loop (a state and a
// queue bit per option and side): an answer is sent only when a state
// changes, so a server that repeats itself gets no echo of it.
//
// We offer and accept BINARY both ways, SUPPRESS-GO-AHEAD both ways, accept
// the server's ECHO, answer TERMINAL-TYPE with "ANSI", send our window size
// (NAWS), and, for a remote serial port, use COM-PORT-OPTION, whose
// subnegotiations are handed to on_com_port. While BINARY is off in a
// direction, CR travels as CR NUL (or CR LF) in that direction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace otty {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24;
constexpr uint8_t kWindowSize = 31, kComPort = 44;
constexpr uint8_t kTypeIs = 0, kTypeSend = 1;
}  // namespace telnet

class TelnetEngine {
 public:
  // Where an option stands on one side, as the negotiation method keeps it.
  enum class Q : uint8_t { kNo, kYes, kWantNo, kWantYes };

  explicit TelnetEngine(bool com_port = false);

  // Our opening requests; call once the connection is up.
  void start();

  // Raw bytes from the server. Data bytes are appended to *data (never more
  // than n); answers to send are queued for take_control().
  void receive(const uint8_t* in, size_t n, std::string* data);

  // One data byte for the server, escaped, appended to *out.
  void encode(uint8_t byte, std::string* out) const;

  // Negotiation and subnegotiation bytes waiting to be sent.
  bool has_control() const { return !control_.empty(); }
  std::string take_control();

  // The console's size; sent now if the server agreed to NAWS, else when it
  // does. Sent again only when it changes.
  void set_window(int columns, int rows);

  // A COM-PORT-OPTION command (code and value), sent only once the server
  // has agreed to the option; false when it has not.
  bool send_com_port(uint8_t command, const std::string& value);
  bool com_port_ready() const { return us_[telnet::kComPort] == Q::kYes; }

  // Called with each COM-PORT subnegotiation from the server (its payload
  // after the option byte), and once when the option is agreed.
  std::function<void(const std::string& payload)> on_com_port;
  std::function<void()> on_com_port_ready;

  bool binary_out() const { return us_[telnet::kBinary] == Q::kYes; }
  bool binary_in() const { return him_[telnet::kBinary] == Q::kYes; }
  Q us(uint8_t option) const { return us_[option]; }
  Q him(uint8_t option) const { return him_[option]; }

  // Subnegotiations longer than this are dropped whole: a server that never
  // ends one cannot make us hold more.
  static constexpr size_t kMaxSubnegotiation = 512;

 private:
  enum class State : uint8_t { kData, kIac, kVerb, kSbOption, kSbData, kSbIac };
  enum class Side : uint8_t { kUs, kHim };

  void command(uint8_t verb, uint8_t option);
  void request(Side side, uint8_t option, bool enable);
  void became(Side side, uint8_t option, bool enabled);
  void subnegotiation();
  void send_verb(uint8_t verb, uint8_t option);
  void send_window();
  void data_byte(uint8_t byte, std::string* data);
  bool accepts(Side side, uint8_t option) const;

  bool com_port_;
  State state_ = State::kData;
  uint8_t verb_ = 0;
  bool cr_seen_ = false;  // last data byte was CR while BINARY in is off
  uint8_t sb_option_ = 0;
  bool sb_overflow_ = false;
  std::string sb_;
  std::array<Q, 256> us_{};
  std::array<Q, 256> him_{};
  std::array<bool, 256> us_queued_{};  // the OPPOSITE queue bit
  std::array<bool, 256> him_queued_{};
  std::string control_;
  int columns_ = 80;
  int rows_ = 24;
  bool window_sent_ = false;
};

}  // namespace otty
