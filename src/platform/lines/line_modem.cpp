/*
 * Turns bytes written by a terminal program into either modem commands or call data, depending on
 * mode_. In command mode write() collects a line, execute() and run_commands() act on it, and echo
 * and results queue in to_dte_ for read() to hand out ahead of call data. There is no thread or
 * timer: progress(), run from read(), write(), carrier() and dial(), moves a call from dialing to
 * online and notices its end. call_ is non-null whenever mode_ is dialing or online. An eventfd
 * lets a poll loop wake for queued text that no socket would announce.
 */
#include "platform/lines/line_modem.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "base/ascii.h"

namespace otty {

namespace {
// command_byte() stores one character beyond this, so that execute() can tell an overlong line
// from one that just fits.
constexpr size_t kCommandMost = 255;  // a longer command line is an error
constexpr uint8_t kBackspace = 8, kDelete = 127;

bool address_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
         c == ':' || c == '[' || c == ']';
}

// The digits after a command letter; 0 when there are none.
int number_at(const std::string& text, size_t* i) {
  int value = 0;
  while (*i < text.size() && std::isdigit(static_cast<unsigned char>(text[*i]))) {
    value = value * 10 + (text[*i] - '0');
    // Sticks at 256, so a long run of digits cannot overflow and callers can still see it was out
    // of range: "300" goes 3, 30, 256.
    if (value > 255) value = 256;
    ++*i;
  }
  return value;
}
}  // namespace

ModemLine::ModemLine(NetEnvironment environment) : env_(std::move(environment)) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ModemLine::~ModemLine() {
  close();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Opening places no call and cannot fail; a call starts only with a D command.
bool ModemLine::open(int, std::string*) {
  close();
  open_ = true;
  mode_ = Mode::kCommand;
  echo_ = verbose_ = true;
  quiet_ = false;
  command_.clear();
  return true;
}

void ModemLine::close() {
  call_.reset();
  mode_ = Mode::kCommand;
  open_ = false;
  to_dte_.clear();
}

bool ModemLine::dial_address(const std::string& dial_string, NetAddress* address) {
  std::string s;
  for (char c : dial_string) {
    if (c != ' ' && c != ';') s.push_back(c);
  }
  if (!s.empty() && (std::toupper(static_cast<unsigned char>(s[0])) == 'T' ||
                     std::toupper(static_cast<unsigned char>(s[0])) == 'P')) {
    s.erase(0, 1);
  }
  // Pauses: dropped at the ends, a dot between two characters.
  std::string text;
  bool pause = false;
  for (char c : s) {
    if (c == ',') {
      // A comma is only remembered here and becomes a dot when another character follows. So
      // "1,,2" gives "1.2", and commas at either end vanish.
      pause = !text.empty();
      continue;
    }
    if (!address_char(c)) return false;
    if (pause) text.push_back('.');
    pause = false;
    text.push_back(c);
  }
  address->kind = NetAddress::Kind::kTelnet;
  return parse_host_port(text, 23, &address->host, &address->port);
}

void ModemLine::say(const std::string& text) {
  if (text.empty()) return;
  // Signals only when the queue goes from empty to filled; the eventfd then stays readable until
  // drain_wake().
  if (to_dte_.empty() && wake_fd_ >= 0) {
    uint64_t one = 1;
    ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
    (void)ignored;
  }
  to_dte_ += text;
}

void ModemLine::result(const char* words, int code) {
  if (quiet_) return;
  // OK reads as "\r\nOK\r\n" in words and as "0\r" in numbers.
  say(verbose_ ? std::string("\r\n") + words + "\r\n" : std::to_string(code) + "\r");
}

// Destroying the NetLine closes its socket. to_dte_ is kept, so results already queued can still
// be read.
void ModemLine::hang_up() {
  call_.reset();
  mode_ = Mode::kCommand;
  plus_count_ = 0;
}

void ModemLine::progress() {
  if (call_ == nullptr) return;
  int64_t now = env_.now_ms();
  if (mode_ == Mode::kDialing) {
    switch (call_->connect_progress()) {
      case NetLine::Progress::kConnecting:
        return;
      case NetLine::Progress::kOpen:
        mode_ = Mode::kOnline;
        // The guard time counts from here, so an escape needs a full second of silence after
        // connecting too.
        last_sent_ms_ = now;
        plus_count_ = 0;
        result(("CONNECT " + std::to_string(speed_)).c_str(), 1);
        return;
      case NetLine::Progress::kTimedOut:
        hang_up();
        result("NO ANSWER", 8);
        return;
      case NetLine::Progress::kFailed:
        // The reason has to be fetched before hang_up() destroys the call that holds it.
        NetSocket::Failure why = call_->failure();
        hang_up();
        if (why == NetSocket::Failure::kNotFound) {
          result("NO DIALTONE", 6);
        } else if (why == NetSocket::Failure::kRefused) {
          result("BUSY", 7);
        } else {
          result("NO CARRIER", 3);
        }
        return;
    }
  }
  // Reached online and also in command mode with a call held, so a lost call is reported in both.
  if (!call_->carrier()) {
    hang_up();
    result("NO CARRIER", 3);
    return;
  }
  // The third plus alone does nothing. If it went at 5000 ms, the first progress() at 6000 ms or
  // later leaves online mode, provided nothing was sent between.
  if (mode_ == Mode::kOnline && plus_count_ == 3 && now - last_sent_ms_ >= kGuardMs) {
    plus_count_ = 0;
    mode_ = Mode::kCommand;  // the call stays up
    result("OK", 0);
  }
}

void ModemLine::watch_escape(const uint8_t* bytes, size_t n) {
  int64_t now = env_.now_ms();
  for (size_t i = 0; i < n; ++i) {
    bool quiet_before = now - last_sent_ms_ >= kGuardMs;
    // The first plus needs silence before it, the next two only have to follow directly, and a
    // fourth resets the count. In "a+++" written at once, the a has just set last_sent_ms_, so no
    // plus counts.
    if (bytes[i] == '+' && (plus_count_ > 0 ? plus_count_ < 3 : quiet_before)) {
      ++plus_count_;
    } else {
      plus_count_ = 0;
    }
    last_sent_ms_ = now;
  }
}

size_t ModemLine::write(const uint8_t* bytes, size_t n) {
  if (!open_) return n;
  // Brings mode_ up to date first, so that bytes arriving just after the connection opens go to
  // the call and do not cancel it.
  progress();
  if (mode_ == Mode::kOnline) {
    size_t taken = call_->write(bytes, n);
    watch_escape(bytes, taken);
    return taken;
  }
  if (mode_ == Mode::kDialing) {  // a key while dialing gives up, as a modem does
    hang_up();
    result("NO CARRIER", 3);
    return n;
  }
  for (size_t i = 0; i < n; ++i) command_byte(bytes[i]);
  return n;
}

void ModemLine::command_byte(uint8_t byte) {
  if (mode_ != Mode::kCommand) return;  // the rest of a line that dialed
  // Lets a line ended by Enter and a line feed count once.
  if (byte == kLineFeed) return;
  if (byte == kBackspace || byte == kDelete) {
    // With nothing typed there is no echo, so the cursor cannot back over earlier text.
    if (!command_.empty()) {
      command_.pop_back();
      if (echo_) say("\b \b");
    }
    return;
  }
  if (echo_) say(std::string(1, static_cast<char>(byte)));
  if (byte != kEnter) {
    if (command_.size() <= kCommandMost) command_.push_back(static_cast<char>(byte));
    return;
  }
  std::string line;
  // Emptied before execution, so the next line starts afresh whatever the command does.
  line.swap(command_);
  execute(line);
}

void ModemLine::execute(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return;
  if (line.size() < start + 2 || std::toupper(static_cast<unsigned char>(line[start])) != 'A' ||
      std::toupper(static_cast<unsigned char>(line[start + 1])) != 'T') {
    return;  // not a command: a modem ignores it
  }
  if (line.size() > kCommandMost) {
    result("ERROR", 4);
    return;
  }
  if (run_commands(line.substr(start + 2))) result("OK", 0);
}

// The commands after AT, in order; false when a result has been given
// already (dialing, going online, an error).
bool ModemLine::run_commands(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    switch (c) {
      case ' ':
        break;
      case 'D':
        // The rest of the line is the dial string, so no command can follow D.
        dial(text.substr(i));
        return false;
      case 'Z':
        hang_up();
        echo_ = verbose_ = true;
        quiet_ = false;
        // Whatever follows Z on the line is skipped. The S registers keep their values.
        return true;
      case 'E':
        echo_ = number_at(text, &i) != 0;
        break;
      case 'V':
        verbose_ = number_at(text, &i) != 0;
        break;
      case 'Q':
        quiet_ = number_at(text, &i) != 0;
        break;
      case 'H':
        number_at(text, &i);
        hang_up();
        break;
      case 'O':
        number_at(text, &i);
        if (call_ == nullptr || !call_->connected()) {
          result("NO CARRIER", 3);
          return false;
        }
        mode_ = Mode::kOnline;
        // Restarts the guard time, as a new connection does.
        last_sent_ms_ = env_.now_ms();
        result(("CONNECT " + std::to_string(speed_)).c_str(), 1);
        return false;
      case 'I':
        number_at(text, &i);
        say("\r\nOTTY network modem");
        break;
      case 'S': {
        int reg = number_at(text, &i);
        // number_at() can return 256, one past the end of registers_.
        if (reg > 255) {
          result("ERROR", 4);
          return false;
        }
        // Registers are only stored and shown: after "S7=30", "S7?" queues 030. Nothing else here
        // acts on them.
        if (i < text.size() && text[i] == '?') {
          ++i;
          char value[8];
          std::snprintf(value, sizeof value, "%03d", registers_[reg]);
          say(std::string("\r\n") + value);
        } else if (i < text.size() && text[i] == '=') {
          ++i;
          registers_[reg] = static_cast<uint8_t>(number_at(text, &i) & 0xFF);
        }
        break;
      }
      case '&':
      case '\\':
      case '%':
        // These prefixes need a letter: "&C1" is accepted without effect, "&" or "&1" is an error.
        if (i >= text.size() || !std::isalpha(static_cast<unsigned char>(text[i]))) {
          result("ERROR", 4);
          return false;
        }
        ++i;
        number_at(text, &i);
        break;
      case 'B':
      case 'C':
      case 'L':
      case 'M':
      case 'N':
      case 'P':
      case 'T':
      case 'W':
      case 'X':
      case 'Y':
        number_at(text, &i);  // settings of a telephone line: nothing to do
        break;
      default:
        result("ERROR", 4);
        return false;
    }
  }
  return true;
}

void ModemLine::dial(const std::string& dial_string) {
  NetAddress address;
  // A new dial ends the call in progress even when the address proves unusable.
  hang_up();
  if (!dial_address(dial_string, &address)) {
    result("NO DIALTONE", 6);
    return;
  }
  call_ = std::make_unique<NetLine>(address, env_);
  call_->begin_connect();
  mode_ = Mode::kDialing;
  // Reports at once a call that has already failed or connected; mode_ must be kDialing by now for
  // that.
  progress();
}

size_t ModemLine::read(uint8_t* buffer, size_t n) {
  if (!open_ || n == 0) return 0;
  progress();
  // Modem text goes out alone and first, so CONNECT is read before the first bytes of the call.
  if (!to_dte_.empty()) {
    size_t count = to_dte_.size() < n ? to_dte_.size() : n;
    to_dte_.copy(reinterpret_cast<char*>(buffer), count);
    to_dte_.erase(0, count);
    // The signal is taken back only when the queue is empty; a partial read leaves it standing.
    if (to_dte_.empty()) {
      drain_wake();
      wake_noted_ = false;
    }
    return count;
  }
  if (mode_ != Mode::kOnline) return 0;
  size_t got = call_->read(buffer, n);
  if (got == 0) progress();  // the far end may have hung up
  return got;
}

size_t ModemLine::output_pending() { return mode_ == Mode::kOnline ? call_->output_pending() : 0; }

void ModemLine::discard_output() {
  if (mode_ == Mode::kOnline) call_->discard_output();
}

void ModemLine::discard_input() {
  if (!to_dte_.empty()) drain_wake();
  to_dte_.clear();
  wake_noted_ = false;
  if (mode_ == Mode::kOnline) call_->discard_input();
}

void ModemLine::set_speed(int bits_per_second) {
  // The speed appears only in the CONNECT text; the call itself is not told.
  speed_ = bits_per_second;
  discard_output();
  discard_input();
}

void ModemLine::set_dtr(bool on) {
  if (!on) hang_up();
}

bool ModemLine::carrier() {
  progress();
  // Stays true in command mode while a call is held, and is false while dialing.
  return call_ != nullptr && mode_ != Mode::kDialing && call_->connected();
}

void ModemLine::drain_wake() {
  uint64_t value = 0;
  ssize_t ignored = ::read(wake_fd_, &value, sizeof value);  // non-blocking
  (void)ignored;
}

// Once the wake has been noted, polling moves on to the call; the eventfd, readable until the text
// is read, would otherwise end each poll at once.
bool ModemLine::wake_polled() const { return !to_dte_.empty() && !wake_noted_; }

int ModemLine::poll_fd() const {
  if (wake_polled()) return wake_fd_;
  if (call_ == nullptr || mode_ == Mode::kCommand) return -1;  // the far end waits its turn
  return call_->poll_fd();
}

int ModemLine::poll_interest() const {
  if (wake_polled()) return kPollInput;
  return call_ != nullptr ? call_->poll_interest() : 0;
}

void ModemLine::note_poll(short revents) {
  // Tests the same condition as poll_fd(), so the events are credited to the descriptor that was
  // polled.
  if (wake_polled()) {
    wake_noted_ = true;
  } else if (call_ != nullptr && mode_ != Mode::kCommand) {
    call_->note_poll(revents);
  }
}

}  // namespace otty
