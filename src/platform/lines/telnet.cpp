/*
 * Runs one side of a telnet connection as a state machine that is fed one byte at a time, so a
 * command may be split anywhere between two calls of receive(). Plain bytes go through data_byte()
 * to the caller, verbs go to command(), and finished subnegotiations go to subnegotiation().
 * Whatever has to be answered is appended to control_, which the caller must fetch with
 * take_control() and send itself. Agreement on an option passes through became(), which sends the
 * window size or reports that the COM port option is ready.
 */
#include "platform/lines/telnet.h"

#include "base/ascii.h"

namespace otty {

using namespace telnet;

namespace {
constexpr uint8_t kNul = 0;
const char kTerminalTypeName[] = "ANSI";

// 255 starts a command on the wire, so a data byte of that value is sent twice: 255 becomes 255
// 255.
void put_escaped(uint8_t byte, std::string* out) {
  out->push_back(static_cast<char>(byte));
  if (byte == kIac) out->push_back(static_cast<char>(kIac));
}
}  // namespace

TelnetEngine::TelnetEngine(bool com_port) : com_port_(com_port) {}

// Queues five requests of three bytes each, or six with the COM port option. A repeated call sends
// nothing for options already agreed or still awaiting an answer. The terminal type is not offered
// here; it is only accepted when the server asks.
void TelnetEngine::start() {
  request(Side::kUs, kBinary, true);
  request(Side::kHim, kBinary, true);
  request(Side::kUs, kSuppressGoAhead, true);
  request(Side::kHim, kSuppressGoAhead, true);
  request(Side::kUs, kWindowSize, true);
  if (com_port_) request(Side::kUs, kComPort, true);
}

bool TelnetEngine::accepts(Side side, uint8_t option) const {
  if (side == Side::kHim) return option == kBinary || option == kSuppressGoAhead || option == kEcho;
  return option == kBinary || option == kSuppressGoAhead || option == kTerminalType ||
         option == kWindowSize || (option == kComPort && com_port_);
}

std::string TelnetEngine::take_control() {
  std::string out;
  // The swap leaves control_ empty, so has_control() is false until something new is queued.
  out.swap(control_);
  return out;
}

void TelnetEngine::send_verb(uint8_t verb, uint8_t option) {
  control_.push_back(static_cast<char>(kIac));
  control_.push_back(static_cast<char>(verb));
  control_.push_back(static_cast<char>(option));
}

// Without BINARY a lone CR must be followed by NUL, so one byte can become two; the caller's
// buffer has to allow for that.
void TelnetEngine::encode(uint8_t byte, std::string* out) const {
  put_escaped(byte, out);
  if (byte == kEnter && !binary_out()) out->push_back(static_cast<char>(kNul));
}

void TelnetEngine::receive(const uint8_t* in, size_t n, std::string* data) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          data_byte(b, data);
        }
        break;
      case State::kIac:
        // Set before the byte is looked at, so that a command with no branch below is dropped and
        // data resumes.
        state_ = State::kData;
        if (b == kIac) {
          data_byte(b, data);
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kVerb;
        } else if (b == kSb) {
          state_ = State::kSbOption;
        }  // NOP, GA, AYT and the rest: nothing to do
        break;
      case State::kVerb:
        state_ = State::kData;
        command(verb_, b);
        break;
      case State::kSbOption:
        sb_option_ = b;
        sb_.clear();
        sb_overflow_ = false;
        state_ = State::kSbData;
        break;
      case State::kSbData:
        if (b == kIac) {
          state_ = State::kSbIac;
        } else if (sb_.size() < kMaxSubnegotiation) {
          sb_.push_back(static_cast<char>(b));
        } else {
          sb_overflow_ = true;
        }
        break;
      case State::kSbIac:
        if (b == kIac) {
          state_ = State::kSbData;
          if (sb_.size() < kMaxSubnegotiation) {
            sb_.push_back(static_cast<char>(kIac));
          } else {
            sb_overflow_ = true;
          }
        } else if (b == kSe) {
          state_ = State::kData;
          if (!sb_overflow_) subnegotiation();
        } else {
          // An unterminated subnegotiation: drop it and take the command.
          state_ = State::kIac;
          // The same byte is read again in state kIac. For IAC SB 44 1 IAC WILL 1, the WILL is
          // taken as a verb and the unfinished payload is lost. If i is 0 it wraps round, and the
          // loop's increment brings it back to 0.
          --i;
        }
        break;
    }
  }
}

// CR NUL is CR and CR LF stays CR LF while the server is not in BINARY.
void TelnetEngine::data_byte(uint8_t byte, std::string* data) {
  // The flag outlives the call, so a NUL that arrives in the next buffer is still dropped after
  // its CR.
  if (cr_seen_) {
    cr_seen_ = false;
    if (byte == kNul) return;
  }
  if (byte == kEnter && !binary_in()) cr_seen_ = true;
  data->push_back(static_cast<char>(byte));
}

// WILL and WONT speak of the server's side and are answered with DO or DONT; DO and DONT speak of
// ours and are answered with WILL or WONT. The option is a single byte, so it cannot run past the
// 256 entries of the tables.
void TelnetEngine::command(uint8_t verb, uint8_t option) {
  bool for_him = verb == kWill || verb == kWont;
  bool positive = verb == kWill || verb == kDo;
  Side side = for_him ? Side::kHim : Side::kUs;
  Q& q = for_him ? him_[option] : us_[option];
  bool& queued = for_him ? him_queued_[option] : us_queued_[option];
  uint8_t yes = for_him ? kDo : kWill;
  uint8_t no = for_him ? kDont : kWont;
  if (positive) {
    switch (q) {
      case Q::kNo:
        if (accepts(side, option)) {
          q = Q::kYes;
          send_verb(yes, option);
          // Called after the state is set and the verb is queued, so anything became() sends, or
          // its callback sends through send_com_port(), follows our agreement on the wire.
          became(side, option, true);
        } else {
          send_verb(no, option);
        }
        break;
      case Q::kYes:
        break;
      case Q::kWantNo:
        // A refusal answered by agreement: take it as agreement only when we
        // had meanwhile changed our mind.
        if (queued) {
          queued = false;
          q = Q::kYes;
          became(side, option, true);
        } else {
          q = Q::kNo;
        }
        break;
      case Q::kWantYes:
        // We changed our mind while the request was under way, so the agreement just received is
        // withdrawn at once.
        if (queued) {
          queued = false;
          q = Q::kWantNo;
          send_verb(no, option);
        } else {
          q = Q::kYes;
          became(side, option, true);
        }
        break;
    }
    return;
  }
  switch (q) {
    case Q::kNo:
      break;
    case Q::kYes:
      q = Q::kNo;
      send_verb(no, option);
      became(side, option, false);
      break;
    case Q::kWantNo:
      if (queued) {
        queued = false;
        q = Q::kWantYes;
        send_verb(yes, option);
      } else {
        q = Q::kNo;
      }
      break;
    case Q::kWantYes:
      // The server refused, which also settles any queued wish to turn the option off.
      queued = false;
      q = Q::kNo;
      break;
  }
}

void TelnetEngine::request(Side side, uint8_t option, bool enable) {
  Q& q = side == Side::kHim ? him_[option] : us_[option];
  bool& queued = side == Side::kHim ? him_queued_[option] : us_queued_[option];
  uint8_t yes = side == Side::kHim ? kDo : kWill;
  uint8_t no = side == Side::kHim ? kDont : kWont;
  switch (q) {
    case Q::kNo:
      if (enable) {
        q = Q::kWantYes;
        send_verb(yes, option);
      }
      break;
    case Q::kYes:
      if (!enable) {
        q = Q::kWantNo;
        send_verb(no, option);
        became(side, option, false);
      }
      break;
    case Q::kWantNo:
      // No new verb goes out while an answer is pending; the bit only records that the opposite is
      // wanted once it arrives.
      queued = enable;
      break;
    case Q::kWantYes:
      queued = !enable;
      break;
  }
}

void TelnetEngine::became(Side side, uint8_t option, bool enabled) {
  if (side != Side::kUs || !enabled) return;
  if (option == kWindowSize) {
    // Cleared so that a renewed agreement sends the size again even if it has not changed.
    window_sent_ = false;
    send_window();
  } else if (option == kComPort && on_com_port_ready) {
    on_com_port_ready();
  }
}

void TelnetEngine::subnegotiation() {
  if (sb_option_ == kTerminalType && us_[kTerminalType] == Q::kYes && !sb_.empty() &&
      static_cast<uint8_t>(sb_[0]) == kTypeSend) {
    control_ += std::string{static_cast<char>(kIac), static_cast<char>(kSb),
                            static_cast<char>(kTerminalType), static_cast<char>(kTypeIs)};
    control_ += kTerminalTypeName;
    control_ += std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
  } else if (sb_option_ == kComPort && com_port_ && on_com_port) {
    on_com_port(sb_);
  }
}

void TelnetEngine::set_window(int columns, int rows) {
  if (columns == columns_ && rows == rows_ && window_sent_) return;
  columns_ = columns;
  rows_ = rows;
  // The size is stored even when it cannot be sent yet; became() sends it once the server agrees.
  window_sent_ = false;
  send_window();
}

void TelnetEngine::send_window() {
  if (us_[kWindowSize] != Q::kYes || window_sent_) return;
  // Each dimension travels as two bytes, high byte first. 80 by 24 gives 0 80 0 24, and a width of
  // 255 gives 0 255 255 because of the escaping.
  auto clamp = [](int v) { return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v; };
  int w = clamp(columns_), h = clamp(rows_);
  control_ +=
      std::string{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kWindowSize)};
  put_escaped(static_cast<uint8_t>(w >> 8), &control_);
  put_escaped(static_cast<uint8_t>(w & 0xFF), &control_);
  put_escaped(static_cast<uint8_t>(h >> 8), &control_);
  put_escaped(static_cast<uint8_t>(h & 0xFF), &control_);
  control_ += std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
  window_sent_ = true;
}

bool TelnetEngine::send_com_port(uint8_t command_code, const std::string& value) {
  if (!com_port_ready()) return false;
  control_ +=
      std::string{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort)};
  put_escaped(command_code, &control_);
  for (char c : value) put_escaped(static_cast<uint8_t>(c), &control_);
  control_ += std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
  return true;
}

}  // namespace otty
