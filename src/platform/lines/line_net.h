// Lines over the network: telnet://HOST[:PORT] (a telnet client),
// rfc2217://HOST:PORT (telnet plus the remote serial port's speed, DTR and
// DCD) and tcp://HOST:PORT (raw bytes). Each is a Line like the tty device,
// so nothing above the platform layer knows it is not a serial port.
//
// Carrier is the connection being open; on rfc2217:// with
// OTTY_CARRIER=dcd it is the far port's DCD as the server reports it, a
// drop shown for a while even when its return came in the same read.
// Dropping DTR closes a telnet:// or tcp:// connection (a hang-up); on
// rfc2217:// it drops DTR on the far port and keeps the connection.
// Connecting never waits longer than kConnectTimeoutMs, and gives up
// sooner when wait_interrupted() says so (Escape). Nothing listens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/line.h"
#include "platform/lines/net_socket.h"
#include "platform/lines/telnet.h"

namespace otty {

// What the network lines need from their surroundings; the real ones on
// Linux, fakes in tests.
struct NetEnvironment {
  std::function<std::unique_ptr<NetSocket>()> make_socket;
  std::function<int64_t()> now_ms;  // a steady clock
  // The console's size; true only when it is new since the last call.
  std::function<bool(int* columns, int* rows)> window_changed;
};

// The real ones: TCP sockets, CLOCK_MONOTONIC and the terminal's size,
// watched through SIGWINCH.
NetEnvironment posix_net_environment();

constexpr int64_t kConnectTimeoutMs = 30'000;

struct NetAddress {
  enum class Kind { kTelnet, kRfc2217, kTcp };
  Kind kind = Kind::kTelnet;
  std::string host;
  int port = 23;
  std::string text() const;  // host:port, as messages show it
};

// HOST or HOST:PORT (an IPv6 address in brackets); false when malformed.
bool parse_host_port(const std::string& text, int default_port, std::string* host, int* port);

// A line name that is a network address. 1 with *address filled, 0 when
// the name is no network address (a device path), -1 with *error when it
// is one but malformed.
int parse_net_address(const std::string& name, NetAddress* address, std::string* error);

class NetLine : public Line {
 public:
  NetLine(NetAddress address, NetEnvironment environment);
  ~NetLine() override;
  NetLine(const NetLine&) = delete;
  NetLine& operator=(const NetLine&) = delete;

  // Connects, waiting up to kConnectTimeoutMs. port_index names the
  // variable in messages.
  bool open(int port_index, std::string* error) override;
  void close() override;
  bool is_open() const override { return state_ != State::kClosed; }
  void set_speed(int bits_per_second) override;
  size_t read(uint8_t* buffer, size_t n) override;
  size_t write(const uint8_t* bytes, size_t n) override;
  size_t output_pending() override;
  void discard_output() override;
  void discard_input() override;
  void set_dtr(bool on) override;
  bool carrier() override;
  // A hang-up brings carrier down, except on rfc2217:// where carrier is
  // the connection and only DTR drops.
  bool carrier_follows_signal() const override { return !rfc2217() || follow_dcd_; }
  std::string closed_by_far_end() const override;
  // rfc2217://: the far port's XON/XOFF, when set, is off while binary.
  void set_binary(bool binary) override;
  int poll_fd() const override;
  int poll_interest() const override;
  void note_poll(short revents) override;
  // "telnet://host:port" and the like.
  std::string describe() const override;
  // telnet:// sends IAC BRK; rfc2217:// holds the far port's break for
  // kBreakMs and releases it on a later call; tcp:// has none.
  bool send_break(std::string* why) override;
  // rfc2217:// only (the far port's data size, parity and stop size).
  bool set_framing(const Framing& framing, std::string* why) override;
  bool set_flow(const std::string& flow, std::string* why) override;
  // rfc2217:// only: the far port's DTR or RTS.
  bool set_signal(ModemSignal signal, bool on, std::string* why) override;
  // rfc2217://: DTR and RTS as set, DCD once the server has told it.
  ModemLines modem_lines() override;

  static constexpr int64_t kBreakMs = 250;
  // How long carrier() stays down after a DCD drop however soon it returns.
  static constexpr int64_t kDropShownMs = 1000;

  // Connecting without waiting, for the built-in modem.
  enum class Progress { kConnecting, kOpen, kFailed, kTimedOut };
  void begin_connect();
  Progress connect_progress();
  NetSocket::Failure failure() const { return socket_->failure(); }
  // "Cannot connect to HOST:PORT: reason".
  std::string failure_message() const;
  bool connected() const { return state_ == State::kOpen; }

  const NetAddress& address() const { return address_; }
  const TelnetEngine& engine() const { return engine_; }

 private:
  enum class State { kClosed, kConnecting, kOpen, kGone };

  bool telnet() const { return address_.kind != NetAddress::Kind::kTcp; }
  bool rfc2217() const { return address_.kind == NetAddress::Kind::kRfc2217; }
  void on_connected();
  void flush();
  void note_sent(size_t count);
  bool binary_unsettled() const;
  void encode(const uint8_t* bytes, size_t n);
  // Drops the data not yet given to the socket.
  void drop_unsent();
  void check_gone();
  void send_com_port(uint8_t command, const std::string& value);
  void com_port_ready();
  uint8_t flow_now() const;
  void com_port_report(const std::string& payload);
  void refresh_window();
  void release_break();

  NetAddress address_;
  NetEnvironment env_;
  std::unique_ptr<NetSocket> socket_;
  TelnetEngine engine_;
  State state_ = State::kClosed;
  int64_t connect_started_ms_ = 0;
  bool timed_out_ = false;
  bool input_noted_ = false;
  bool far_closed_ = false;  // gone because the far end closed
  std::string control_out_;  // negotiation, sent ahead of data
  std::string data_out_;     // data, escaped
  std::string unsettled_;    // data held until BINARY is agreed or refused
  int64_t connected_ms_ = 0;
  bool mid_pair_ = false;  // the data sent so far ends inside IAC IAC or CR NUL
  std::string decoded_;
  // The far serial port, as rfc2217:// sets it.
  int speed_ = 0;
  bool dtr_ = true;
  bool rts_ = true;
  Framing framing_;
  int64_t break_until_ms_ = -1;  // the far port's break is on until then
  bool dcd_known_ = false;
  uint8_t flow_code_ = 1;
  bool binary_ = false;
  bool follow_dcd_ = false;
  bool dcd_ = false;
  int64_t drop_shown_until_ms_ = -1;
};

}  // namespace otty
