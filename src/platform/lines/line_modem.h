// modem: as a line: a Hayes-style modem with word result codes whose
// telephone line is the network, so that the dialer and the node list work
// unchanged with internet addresses.
//
// ATDT (or ATDP, ATD) followed by host or host:port calls by telnet (port
// 23 unless given); a comma between two characters of the address reads as
// a dot, since the dialer turns the dots of a number into commas. Results:
// "CONNECT <speed>" with carrier up, "BUSY" (refused), "NO ANSWER" (no
// answer within kConnectTimeoutMs), "NO DIALTONE" (no such address),
// "NO CARRIER" (any other failure, or the far end hanging up). "+++"
// between a second of silence on either side returns to commands with the
// call up; ATH or dropping DTR ends the call; ATO goes back online.
// AT, ATZ, ATE0/1, ATV0/1, ATQ0/1 and the common settings answer OK.
#pragma once

#include <memory>
#include <string>

#include "platform/lines/line_net.h"

namespace otty {

class ModemLine : public Line {
 public:
  explicit ModemLine(NetEnvironment environment);
  ~ModemLine() override;
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  bool open(int port_index, std::string* error) override;
  void close() override;
  bool is_open() const override { return open_; }
  void set_speed(int bits_per_second) override;
  size_t read(uint8_t* buffer, size_t n) override;
  size_t write(const uint8_t* bytes, size_t n) override;
  size_t output_pending() override;
  void discard_output() override;
  void discard_input() override;
  void set_dtr(bool on) override;
  bool carrier() override;
  int poll_fd() const override;
  int poll_interest() const override;
  void note_poll(short revents) override;
  // No BREAK, framing or separate signals: each says it cannot.
  std::string describe() const override { return "modem:"; }

  static constexpr int64_t kGuardMs = 1000;

  // The address a dial string calls: commas between characters read as
  // dots, a leading T or P and blanks dropped. False when it is none.
  static bool dial_address(const std::string& dial_string, NetAddress* address);

 private:
  enum class Mode { kCommand, kDialing, kOnline };

  void progress();
  void command_byte(uint8_t byte);
  void execute(const std::string& line);
  bool run_commands(const std::string& text);
  void dial(const std::string& dial_string);
  void hang_up();
  void result(const char* words, int code);
  void say(const std::string& text);
  void watch_escape(const uint8_t* bytes, size_t n);
  bool wake_polled() const;
  // Takes back the signal say() gave when to_dte_ stopped being empty.
  void drain_wake();

  NetEnvironment env_;
  bool open_ = false;
  Mode mode_ = Mode::kCommand;
  std::unique_ptr<NetLine> call_;
  std::string command_;
  std::string to_dte_;  // echo and results waiting to be read
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int speed_ = 1200;
  uint8_t registers_[256] = {};
  int64_t last_sent_ms_ = 0;
  int plus_count_ = 0;
  int wake_fd_ = -1;
  bool wake_noted_ = false;
};

}  // namespace otty
