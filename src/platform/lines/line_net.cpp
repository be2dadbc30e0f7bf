/*
 * Carries a byte stream to a network peer as plain TCP, telnet, or telnet that also controls a
 * serial port at the far end. begin_connect() and connect_progress() set up the connection without
 * waiting, and open() wraps them in a waiting loop. Outgoing data is escaped into data_out_,
 * option answers gather in control_out_, and flush() sends both. read() passes input through the
 * telnet engine, which strips the options and may call back with port reports. Most public calls
 * flush first, since no timer does it: held data, the end of a break and the loss of the peer are
 * all noticed there.
 */
#include "platform/lines/line_net.h"

#include <poll.h>

#include <cctype>
#include <cstring>

#include "platform/platform.h"
#include "platform/port_env.h"

namespace otty {

namespace {

// The server's queues are kept short so that a stalled peer shows as a
// full line instead of as megabytes taken and never delivered.
constexpr size_t kDataOutLimit = 4096;
// A server that floods negotiation without reading our answers stops
// being read once this many answers wait.
constexpr size_t kControlOutLimit = 65536;
// Longest single wait in open(), and so about how long an interrupt can go unnoticed.
constexpr int kWaitStepMs = 100;
// How long data waits for the server to answer our offer of BINARY: data
// escaped for one mode and read in the other would gain or lose bytes.
constexpr int64_t kBinaryWaitMs = 5000;

// COM-PORT-OPTION commands (client to server; the server answers + 100).
namespace com {
constexpr uint8_t kSetBaudrate = 1, kSetDatasize = 2, kSetParity = 3, kSetStopsize = 4;
constexpr uint8_t kSetControl = 5, kSetModemstateMask = 11, kPurgeData = 12;
constexpr uint8_t kNotifyModemstate = 107;
constexpr uint8_t kParityNone = 1, kStopOne = 1, kStopTwo = 2;
constexpr uint8_t kFlowNone = 1, kFlowXonXoff = 2, kFlowHardware = 3;
constexpr uint8_t kBreakOn = 5, kBreakOff = 6, kDtrOn = 8, kDtrOff = 9;
constexpr uint8_t kRtsOn = 11, kRtsOff = 12;
constexpr uint8_t kPurgeReceive = 1, kPurgeTransmit = 2, kPurgeBoth = 3;
// Together 0x88, the mask com_port_ready() sends so that the server reports carrier and changes of
// it.
constexpr uint8_t kCarrierDetect = 0x80, kDeltaCarrierDetect = 0x08;
}  // namespace com

std::string byte_string(uint8_t b) { return std::string(1, static_cast<char>(b)); }

// SET-PARITY's value for N O E M S.
uint8_t parity_code(char parity) {
  static const char kOrder[] = "NOEMS";
  for (uint8_t i = 0; kOrder[i] != '\0'; ++i) {
    // The code is the position counted from one, so E gives 3. An unknown letter falls back to no
    // parity.
    if (kOrder[i] == parity) return static_cast<uint8_t>(i + 1);
  }
  return com::kParityNone;
}

constexpr uint8_t kTelnetBreak = 243;

// SET-BAUDRATE's value: the speed in four bytes, most significant first.
std::string speed_bytes(int bits_per_second) {
  // 9600 is 0x2580 and gives 00 00 25 80. The brace list fixes the length at four, so the zero
  // bytes are kept.
  uint32_t s = static_cast<uint32_t>(bits_per_second);
  return std::string{static_cast<char>(s >> 24), static_cast<char>(s >> 16),
                     static_cast<char>(s >> 8), static_cast<char>(s)};
}

}  // namespace

std::string NetAddress::text() const {
  // A colon in the host can only mean IPv6, which needs brackets to keep the port apart: ::1 with
  // port 23 reads [::1]:23.
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Splits HOST, HOST:PORT or [IPV6]:PORT. "[::1]:2323" gives ::1 and 2323; an unbracketed "fe80::1"
// fails, because what follows its first colon is not a number. *host may already be overwritten
// when false is returned.
bool parse_host_port(const std::string& text, int default_port, std::string* host, int* port) {
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    size_t end = text.find(']');
    // The second test refuses empty brackets.
    if (end == std::string::npos || end == 1) return false;
    *host = text.substr(1, end - 1);
    rest = text.substr(end + 1);
  } else {
    size_t colon = text.find(':');
    *host = text.substr(0, colon);
    rest = colon == std::string::npos ? "" : text.substr(colon);
  }
  if (host->empty()) return false;
  for (char c : *host) {
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
              (c == ':' && text[0] == '[');
    if (!ok) return false;
  }
  if (rest.empty()) {
    *port = default_port;
    // A default of 0 means that the port must be written out.
    return default_port > 0;
  }
  // A colon and one to five digits: the value stays at or below 99999, which cannot overflow
  // before the range check.
  if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
  int value = 0;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    value = value * 10 + (rest[i] - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

// Returns 1 for a parsed address, 0 when the name has none of these prefixes (nothing is touched,
// so the caller can try other kinds of name), and -1 with *error set when the prefix fits but the
// rest does not. error must not be null.
int parse_net_address(const std::string& name, NetAddress* address, std::string* error) {
  struct Scheme {
    const char* prefix;
    NetAddress::Kind kind;
    int default_port;
    const char* form;
  };
  static const Scheme kSchemes[] = {
      {"telnet://", NetAddress::Kind::kTelnet, 23, "telnet://HOST[:PORT]"},
      {"rfc2217://", NetAddress::Kind::kRfc2217, 0, "rfc2217://HOST:PORT"},
      {"tcp://", NetAddress::Kind::kTcp, 0, "tcp://HOST:PORT"},
  };
  for (const Scheme& s : kSchemes) {
    size_t length = std::strlen(s.prefix);
    if (name.compare(0, length, s.prefix) != 0) continue;
    std::string rest = name.substr(length);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    address->kind = s.kind;
    if (!parse_host_port(rest, s.default_port, &address->host, &address->port)) {
      *error = "\"" + name + "\" is not a network address of the form " + s.form + ".";
      return -1;
    }
    return 1;
  }
  return 0;
}

NetLine::NetLine(NetAddress address, NetEnvironment environment)
    : address_(std::move(address)),
      env_(std::move(environment)),
      socket_(env_.make_socket()),
      engine_(address_.kind == NetAddress::Kind::kRfc2217) {
  // The callbacks hold this, so they are tied to this object at its present address.
  engine_.on_com_port_ready = [this] { com_port_ready(); };
  engine_.on_com_port = [this](const std::string& payload) { com_port_report(payload); };
}

NetLine::~NetLine() { close(); }

bool NetLine::open(int port_index, std::string* error) {
  close();
  // Only a controlled port has settings to read; if they are bad, no connection is attempted.
  if (rfc2217()) {
    PortSettings settings;
    std::string problem;
    if (!read_port_settings(&settings, &problem)) {
      if (error != nullptr) *error = problem;
      return false;
    }
    follow_dcd_ = settings.carrier == "dcd";
    flow_code_ = settings.flow == "rtscts"    ? com::kFlowHardware
                 : settings.flow == "xonxoff" ? com::kFlowXonXoff
                                              : com::kFlowNone;
  }
  begin_connect();
  Progress p = connect_progress();
  while (p == Progress::kConnecting) {
    if (wait_interrupted()) {
      socket_->close();
      state_ = State::kClosed;
      if (error != nullptr) *error = "Cannot connect to " + address_.text() + ": given up";
      return false;
    }
    int64_t left = connect_started_ms_ + kConnectTimeoutMs - env_.now_ms();
    // Waits for the shorter of the step and the time left. With 40 ms left it waits 40; with none
    // left it waits 1, and connect_progress() then declares the timeout.
    socket_->wait(static_cast<int>(left < kWaitStepMs ? (left > 0 ? left : 1) : kWaitStepMs));
    p = connect_progress();
  }
  if (p == Progress::kOpen) return true;
  if (error != nullptr) {
    *error = failure_message() + ". Check the address in " + port_line_source(port_index) + ".";
  }
  state_ = State::kClosed;
  return false;
}

// Clears all that belonged to the previous connection. Speed, framing, flow, DTR and RTS are kept
// on purpose: com_port_ready() sends them to the new server.
void NetLine::begin_connect() {
  socket_->close();
  engine_ = TelnetEngine(rfc2217());
  // The new engine replaced the one that had the callbacks, so they are set again.
  engine_.on_com_port_ready = [this] { com_port_ready(); };
  engine_.on_com_port = [this](const std::string& payload) { com_port_report(payload); };
  control_out_.clear();
  data_out_.clear();
  unsettled_.clear();
  mid_pair_ = false;
  input_noted_ = false;
  timed_out_ = false;
  dcd_ = false;
  dcd_known_ = false;
  drop_shown_until_ms_ = -1;
  break_until_ms_ = -1;
  state_ = State::kConnecting;
  connect_started_ms_ = env_.now_ms();
  socket_->connect(address_.host, address_.port);
}

NetLine::Progress NetLine::connect_progress() {
  // A connection since lost still counts as having opened; its loss shows in carrier() and
  // closed_by_far_end().
  if (state_ == State::kOpen || state_ == State::kGone) return Progress::kOpen;
  // Asking again after a failure gives the same answer, because timed_out_ stays until the next
  // begin_connect().
  if (state_ != State::kConnecting) return timed_out_ ? Progress::kTimedOut : Progress::kFailed;
  switch (socket_->progress()) {
    case NetSocket::State::kOpen:
      on_connected();
      return Progress::kOpen;
    case NetSocket::State::kConnecting:
      if (env_.now_ms() - connect_started_ms_ < kConnectTimeoutMs) return Progress::kConnecting;
      socket_->close();
      timed_out_ = true;
      state_ = State::kClosed;
      return Progress::kTimedOut;
    default:
      state_ = State::kClosed;
      return Progress::kFailed;
  }
}

std::string NetLine::failure_message() const {
  std::string why =
      timed_out_ ? "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " seconds"
                 : socket_->failure_text();
  return "Cannot connect to " + address_.text() + ": " + why;
}

void NetLine::on_connected() {
  state_ = State::kOpen;
  far_closed_ = false;
  // Starts the kBinaryWaitMs clock that binary_unsettled() reads.
  connected_ms_ = env_.now_ms();
  if (!telnet()) return;
  engine_.start();
  int columns = 80, rows = 24;
  if (env_.window_changed && env_.window_changed(&columns, &rows)) {
    engine_.set_window(columns, rows);
  }
  flush();
}

// Whatever is still queued is dropped, not sent.
void NetLine::close() {
  socket_->close();
  state_ = State::kClosed;
  control_out_.clear();
  data_out_.clear();
  unsettled_.clear();
  mid_pair_ = false;
}

void NetLine::refresh_window() {
  int columns = 0, rows = 0;
  if (env_.window_changed && env_.window_changed(&columns, &rows)) {
    engine_.set_window(columns, rows);
  }
}

// Sends what waits: answers first, but never inside an escaped pair of the
// data, which must reach the server whole.
void NetLine::flush() {
  if (state_ != State::kOpen) return;
  // Comes before take_control(), so that a BREAK-OFF falling due goes out in this same flush.
  release_break();
  if (telnet()) {
    refresh_window();
    control_out_ += engine_.take_control();
    // Once the server has answered about BINARY, or the wait has run out, the held bytes are
    // escaped for the mode now in force. write() flushes before it adds anything, so they keep
    // their place ahead of newer data.
    if (!unsettled_.empty() && !binary_unsettled()) {
      std::string held;
      held.swap(unsettled_);
      encode(reinterpret_cast<const uint8_t*>(held.data()), held.size());
    }
  }
  for (;;) {
    if (!control_out_.empty() && !mid_pair_) {
      size_t sent =
          socket_->send(reinterpret_cast<const uint8_t*>(control_out_.data()), control_out_.size());
      control_out_.erase(0, sent);
      // A short send means the socket takes no more for now; the rest waits for a later flush.
      if (!control_out_.empty()) break;
      continue;
    }
    if (data_out_.empty()) break;
    // Answers can be waiting here only in the middle of a pair. One byte completes it, and the
    // next round sends the answers before the remaining data.
    size_t want = control_out_.empty() ? data_out_.size() : 1;
    size_t sent = socket_->send(reinterpret_cast<const uint8_t*>(data_out_.data()), want);
    // Must come before the erase, as it examines the bytes just sent and the one after them.
    note_sent(sent);
    data_out_.erase(0, sent);
    if (sent < want) break;
  }
  check_gone();
}

bool NetLine::binary_unsettled() const {
  // kWantYes means that our offer is still unanswered.
  return engine_.us(telnet::kBinary) == TelnetEngine::Q::kWantYes &&
         env_.now_ms() - connected_ms_ < kBinaryWaitMs;
}

void NetLine::encode(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) engine_.encode(bytes[i], &data_out_);
}

// Works out whether sending stopped between the two bytes of a pair: IAC and its follower, or CR
// and NUL. If FF FF 41 is queued and one byte goes, mid_pair_ becomes true; the next byte sent
// clears it. A CR without a NUL behind it is no pair.
void NetLine::note_sent(size_t count) {
  if (!telnet()) return;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = static_cast<uint8_t>(data_out_[i]);
    if (mid_pair_) {
      mid_pair_ = false;
    } else if (b == telnet::kIac) {
      mid_pair_ = true;
    } else if (b == '\r' && i + 1 < data_out_.size() && data_out_[i + 1] == '\0') {
      mid_pair_ = true;
    }
  }
}

void NetLine::check_gone() {
  // Only an open line can be lost to the far end. A hang-up through set_dtr() sets kGone itself
  // and leaves far_closed_ false, which is how closed_by_far_end() tells them apart.
  if (state_ == State::kOpen && socket_->progress() != NetSocket::State::kOpen) {
    state_ = State::kGone;
    far_closed_ = true;
  }
}

std::string NetLine::closed_by_far_end() const {
  if (state_ != State::kGone || !far_closed_) return {};
  return address_.text();
}

constexpr int64_t kReadBudgetMs = 20;

size_t NetLine::read(uint8_t* buffer, size_t n) {
  if (state_ != State::kOpen || n == 0) return 0;
  // Answers still waiting get a chance to leave before more input creates new ones.
  flush();
  if (control_out_.size() > kControlOutLimit) {
    input_noted_ = true;  // not read again until the answers have gone
    return 0;
  }
  // A read whose bytes were all option traffic (a long subnegotiation)
  // reads on while the socket has more, within a time budget that keeps the
  // keyboard served.
  const int64_t started = env_.now_ms();
  for (;;) {
    size_t got = socket_->receive(buffer, n);
    // A full buffer suggests that more is waiting, so poll need not be asked for input; a short
    // read means that it must be.
    input_noted_ = got == n;
    // Nothing received may mean silence or a closed connection, and check_gone() finds out which.
    if (got == 0) {
      check_gone();
      return 0;
    }
    if (!telnet()) return got;
    decoded_.clear();
    engine_.receive(buffer, got, &decoded_);
    // Decoding happens through decoded_ and back into the caller's buffer, which relies on the
    // result being no longer than the bytes received.
    std::memcpy(buffer, decoded_.data(), decoded_.size());
    flush();
    if (!decoded_.empty() || !input_noted_ || control_out_.size() > kControlOutLimit ||
        env_.now_ms() - started >= kReadBudgetMs) {
      return decoded_.size();
    }
  }
}

size_t NetLine::write(const uint8_t* bytes, size_t n) {
  if (state_ != State::kOpen) return n;  // nowhere to go: dropped, never waited for
  flush();
  // Compared before subtracting, because escaping can push data_out_ past the limit and the
  // unsigned difference would wrap. With 4000 bytes waiting there is room for 96; at 4096 or more
  // there is none.
  size_t room = data_out_.size() + unsettled_.size() < kDataOutLimit
                    ? kDataOutLimit - data_out_.size() - unsettled_.size()
                    : 0;
  // Fewer than n bytes, even none, may be taken; the return value tells the caller how many.
  size_t taken = n < room ? n : room;
  if (!telnet()) {
    data_out_.append(reinterpret_cast<const char*>(bytes), taken);
  } else if (binary_unsettled()) {
    // Kept unescaped, since how to escape them depends on the server's answer.
    unsettled_.append(reinterpret_cast<const char*>(bytes), taken);
  } else {
    encode(bytes, taken);
  }
  flush();
  return taken;
}

size_t NetLine::output_pending() {
  if (state_ != State::kOpen) return 0;
  flush();
  // Counts data only; option answers waiting in control_out_ are left out.
  return data_out_.size() + unsettled_.size() + socket_->unsent();
}

// Erasing from 1 keeps the first byte, the missing half; erasing from 0 empties the queue.
// mid_pair_ stays as it is, so the next flush still knows where it stands.
void NetLine::drop_unsent() {
  // Half of an escaped pair already went; its other half must follow.
  data_out_.erase(mid_pair_ && !data_out_.empty() ? 1 : 0);
  unsettled_.clear();
}

void NetLine::discard_output() {
  drop_unsent();
  // Bytes that have reached the server but not yet left its port are asked to go too.
  if (rfc2217()) send_com_port(com::kPurgeData, byte_string(com::kPurgeTransmit));
}

// Reads and throws away at most 64 times 4096 bytes. Going through read() keeps the option traffic
// among them working, and a read of 0 with input_noted_ set means that there may be more behind
// it.
void NetLine::discard_input() {
  if (state_ != State::kOpen) return;
  uint8_t scratch[4096];
  // Bounded, so that a server that never stops sending cannot hold us here.
  for (int pass = 0; pass < 64 && (read(scratch, sizeof scratch) > 0 || input_noted_); ++pass) {
  }
  input_noted_ = false;
  if (rfc2217()) send_com_port(com::kPurgeData, byte_string(com::kPurgeReceive));
}

void NetLine::set_speed(int bits_per_second) {
  speed_ = bits_per_second;
  // Speed means nothing to telnet:// or tcp://, and what a server sent
  // first (its greeting) must not be thrown away with it.
  if (!rfc2217()) return;
  drop_unsent();
  // The purge goes ahead of the new speed, so old bytes are not sent out at it.
  send_com_port(com::kPurgeData, byte_string(com::kPurgeBoth));
  send_com_port(com::kSetBaudrate, speed_bytes(speed_));
}

void NetLine::set_dtr(bool on) {
  if (rfc2217()) {
    dtr_ = on;
    send_com_port(com::kSetControl, byte_string(on ? com::kDtrOn : com::kDtrOff));
    return;
  }
  // Without a port to control, dropping DTR closes the connection after a last flush. Raising it
  // again does not reconnect.
  if (!on && state_ != State::kClosed) {
    flush();
    socket_->close();
    state_ = State::kGone;
  }
}

// The far port would take XON and XOFF bytes out of a transfer's data.
uint8_t NetLine::flow_now() const {
  // Only XON/XOFF gives way during a binary transfer; hardware flow control stays on.
  return binary_ && flow_code_ == com::kFlowXonXoff ? com::kFlowNone : flow_code_;
}

void NetLine::set_binary(bool binary) {
  if (!rfc2217() || binary == binary_) return;
  const uint8_t before = flow_now();
  binary_ = binary;
  // Sent only if the effective flow control differs, so with rtscts or none nothing goes out.
  if (flow_now() != before) send_com_port(com::kSetControl, byte_string(flow_now()));
}

bool NetLine::carrier() {
  // The flush also runs check_gone(), so the state tested next is current.
  flush();
  if (state_ != State::kOpen) return false;
  // Unless the settings ask to follow DCD, an open connection is the carrier.
  if (!follow_dcd_) return true;
  return dcd_ && (drop_shown_until_ms_ < 0 || env_.now_ms() >= drop_shown_until_ms_);
}

void NetLine::send_com_port(uint8_t command, const std::string& value) {
  // A refusal by the engine is not an error: speed, framing, flow and signals are also kept in
  // members, and com_port_ready() sends them later.
  if (state_ != State::kOpen || !engine_.send_com_port(command, value)) return;
  flush();
}

// The server agreed: the far port gets our settings, and tells us its DCD.
void NetLine::com_port_ready() {
  // These go to the engine directly and wait there for the next flush() to collect them. A speed
  // that is not positive becomes 1200.
  engine_.send_com_port(com::kSetBaudrate, speed_bytes(speed_ > 0 ? speed_ : 1200));
  engine_.send_com_port(com::kSetDatasize, byte_string(static_cast<uint8_t>(framing_.data_bits)));
  engine_.send_com_port(com::kSetParity, byte_string(parity_code(framing_.parity)));
  engine_.send_com_port(com::kSetStopsize,
                        byte_string(framing_.stop_bits == 2 ? com::kStopTwo : com::kStopOne));
  engine_.send_com_port(com::kSetControl, byte_string(flow_now()));
  engine_.send_com_port(com::kSetControl, byte_string(dtr_ ? com::kDtrOn : com::kDtrOff));
  if (!rts_) engine_.send_com_port(com::kSetControl, byte_string(com::kRtsOff));
  engine_.send_com_port(com::kSetModemstateMask,
                        byte_string(com::kCarrierDetect | com::kDeltaCarrierDetect));
}

// A drop read together with its return, or a report of DCD on whose delta
// bit says it changed meanwhile, would pass unseen between two looks at
// carrier(): the drop is shown for kDropShownMs, as a serial port's would be.
void NetLine::com_port_report(const std::string& payload) {
  // The first byte is the command and the second the line state; replies to our own commands are
  // ignored.
  if (payload.size() < 2 || static_cast<uint8_t>(payload[0]) != com::kNotifyModemstate) return;
  const auto state = static_cast<uint8_t>(payload[1]);
  const bool on = (state & com::kCarrierDetect) != 0;
  // With DCD known to be on, 0x08 is a plain drop, and 0x88 means that it fell and came back. The
  // first report cannot be a drop, as there is nothing to compare it with.
  if (dcd_known_ && dcd_ && (!on || (state & com::kDeltaCarrierDetect) != 0)) {
    drop_shown_until_ms_ = env_.now_ms() + kDropShownMs;
  }
  dcd_ = on;
  dcd_known_ = true;
}

int NetLine::poll_fd() const {
  if (state_ != State::kOpen && state_ != State::kConnecting) return -1;
  // With nothing to wait for the descriptor is withheld, because poll reports a hang-up even when
  // no events are asked for and would return at once.
  return poll_interest() != 0 ? socket_->fd() : -1;
}

int NetLine::poll_interest() const {
  if (state_ == State::kConnecting) return kPollOutput;
  int interest = input_noted_ ? 0 : kPollInput;
  // unsettled_ is left out: a writable socket would not release it, and asking would make poll
  // return immediately.
  if (!control_out_.empty() || !data_out_.empty()) interest |= kPollOutput;
  return interest;
}

void NetLine::note_poll(short revents) {
  // Input is not polled for again until a read() finds less than a full buffer.
  if ((revents & ~POLLOUT) != 0) input_noted_ = true;  // input, or hung up
  if ((revents & POLLOUT) != 0) {
    if (state_ == State::kConnecting) {
      connect_progress();
    } else {
      flush();
    }
  }
}

std::string NetLine::describe() const {
  static const char* const kSchemes[] = {"telnet://", "rfc2217://", "tcp://"};
  // The table is indexed by Kind, so its order must follow that enum.
  return kSchemes[static_cast<int>(address_.kind)] + address_.text();
}

bool NetLine::send_break(std::string* why) {
  // Plain TCP has no way to express a break, so the base class answers.
  if (!telnet()) return Line::send_break(why);
  if (state_ != State::kOpen) {
    if (why != nullptr) *why = describe() + " is not connected";
    return false;
  }
  if (!rfc2217()) {
    // In the data stream, so that it follows what was typed before it.
    data_out_.push_back(static_cast<char>(telnet::kIac));
    data_out_.push_back(static_cast<char>(kTelnetBreak));
    flush();
    return true;
  }
  if (!engine_.com_port_ready()) {
    if (why != nullptr) *why = describe() + ": the server has not agreed to control its port";
    return false;
  }
  // Set before sending, since send_com_port() flushes and so runs release_break(). The break ends
  // at the first flush after kBreakMs has passed, so the line must go on being used.
  break_until_ms_ = env_.now_ms() + kBreakMs;
  send_com_port(com::kSetControl, byte_string(com::kBreakOn));
  return true;
}

// Sends BREAK-OFF once the break has lasted; called with every flush.
void NetLine::release_break() {
  if (break_until_ms_ < 0 || env_.now_ms() < break_until_ms_) return;
  // Cleared first, so that BREAK-OFF is queued once per break. flush(), the caller, collects it in
  // its next steps.
  break_until_ms_ = -1;
  engine_.send_com_port(com::kSetControl, byte_string(com::kBreakOff));
}

bool NetLine::set_framing(const Framing& framing, std::string* why) {
  if (!rfc2217()) return Line::set_framing(framing, why);
  // Remembered even without a connection. The true returned means that the framing was accepted
  // here, not that the server confirmed it.
  framing_ = framing;
  // Before the server agrees, com_port_ready() sends it with the rest.
  send_com_port(com::kSetDatasize, byte_string(static_cast<uint8_t>(framing.data_bits)));
  send_com_port(com::kSetParity, byte_string(parity_code(framing.parity)));
  send_com_port(com::kSetStopsize,
                byte_string(framing.stop_bits == 2 ? com::kStopTwo : com::kStopOne));
  return true;
}

bool NetLine::set_flow(const std::string& flow, std::string* why) {
  if (!rfc2217()) return Line::set_flow(flow, why);
  // Any other word selects no flow control. During a binary transfer xonxoff is stored, but
  // flow_now() still sends none.
  flow_code_ = flow == "rtscts" ? com::kFlowHardware
               : flow == "xonxoff" ? com::kFlowXonXoff
                                   : com::kFlowNone;
  // Before the server agrees, com_port_ready() sends it with the rest.
  send_com_port(com::kSetControl, byte_string(flow_now()));
  return true;
}

bool NetLine::set_signal(ModemSignal signal, bool on, std::string* why) {
  if (!rfc2217()) return Line::set_signal(signal, on, why);
  // Every signal other than RTS is treated as DTR. Here, unlike in set_dtr() for plain telnet or
  // TCP, dropping it leaves the connection open.
  if (signal == kSignalRts) {
    rts_ = on;
    send_com_port(com::kSetControl, byte_string(on ? com::kRtsOn : com::kRtsOff));
  } else {
    dtr_ = on;
    send_com_port(com::kSetControl, byte_string(on ? com::kDtrOn : com::kDtrOff));
  }
  return true;
}

ModemLines NetLine::modem_lines() {
  ModemLines lines;
  if (!rfc2217()) return lines;
  // DTR and RTS are what we last asked for, so they count as known at once; DCD is known only
  // after the server's first report. The value is the latest one reported, without the delay
  // carrier() applies after a drop.
  lines.known = kSignalDtr | kSignalRts | (dcd_known_ ? kSignalDcd : 0u);
  lines.on = (dtr_ ? kSignalDtr : 0u) | (rts_ ? kSignalRts : 0u) |
             (dcd_known_ && dcd_ ? kSignalDcd : 0u);
  return lines;
}

}  // namespace otty
