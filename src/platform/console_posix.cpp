#include "platform/console_posix.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock_posix.h"
#include "platform/console_cp437.h"

namespace otty {

namespace {

using SameBytes = std::array<bool, 256>;

// The bytes the screen shows as themselves in UTF-8 (LF not, when it
// becomes CR LF).
const SameBytes& same_bytes(bool convert_lf) {
  static const std::array<SameBytes, 2> tables = [] {
    std::array<SameBytes, 2> t{};
    for (int b = 0; b < 256; ++b) {
      const std::string_view glyph = cp437_to_utf8(static_cast<uint8_t>(b));
      t[0][b] = glyph.size() == 1 && static_cast<uint8_t>(glyph[0]) == b;
      t[1][b] = t[0][b] && b != '\n';
    }
    return t;
  }();
  return tables[convert_lf ? 1 : 0];
}

constexpr size_t kPendingMax = 4096;
// What a screen that is not read holds for it during a transfer: messages
// up to this much, and the status line's latest text up to the second.
constexpr size_t kKeptMax = 64 * 1024;
constexpr size_t kKeptStatusMax = 256;
// A sequence's bytes come together; a lone Escape has nothing after it.
constexpr int kSequenceGapMs = 50;

// The terminal as it was, for the exit paths (signal handlers included).
termios saved_mode;
int saved_fd = -1;
volatile sig_atomic_t terminal_changed = 0;

// OTTY_CHARSET=raw: line bytes reach the screen unchanged. Keys are not
// affected: they are decoded by the locale in either setting.
bool charset_is_raw() {
  const char* charset = std::getenv("OTTY_CHARSET");
  return charset != nullptr && std::strcmp(charset, "raw") == 0;
}

bool locale_is_utf8() {
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }
  std::setlocale(LC_CTYPE, "C");  // the program itself works in bytes
  return utf8;
}

}  // namespace

void console_restore_terminal() {
  if (terminal_changed != 0) {
    tcsetattr(saved_fd, TCSANOW, &saved_mode);
    terminal_changed = 0;
  }
}

PosixConsole::PosixConsole(int in_fd, int out_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      in_tty_(isatty(in_fd) == 1),
      out_tty_(isatty(out_fd) == 1),
      keys_utf8_(locale_is_utf8()),
      screen_utf8_(keys_utf8_ && !charset_is_raw()) {
  update_line_ends();
}

void PosixConsole::start_keyboard() {
  if (started_) return;
  started_ = true;
  if (!in_tty_) return;
  if (tcgetattr(in_fd_, &saved_mode) != 0) {
    in_tty_ = false;
    return;
  }
  saved_fd = in_fd_;
  set_raw(true);
}

// Raw for single keys; for reply lines the terminal's own echo and editing,
// but never its signals, so that Ctrl-C cannot end the program.
void PosixConsole::set_raw(bool raw) {
  termios mode = saved_mode;
  if (raw) {
    mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    mode.c_oflag &= ~OPOST;
    mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  } else {
    mode.c_iflag |= ICRNL;
    mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
    mode.c_lflag &= ~ISIG;
    mode.c_cc[VEOL] = 0x1B;  // Escape ends a reply at once (and cancels it)
  }
  terminal_changed = 1;
  tcsetattr(in_fd_, TCSANOW, &mode);
  update_line_ends();
}

// A line feed must reach the screen as CR LF; we add the CR ourselves
// unless the terminal does.
void PosixConsole::update_line_ends() {
  termios mode{};
  convert_lf_ = out_tty_ && tcgetattr(out_fd_, &mode) == 0 &&
                !((mode.c_oflag & OPOST) && (mode.c_oflag & ONLCR));
}

void PosixConsole::pull(int timeout_ms) {
  if (in_fd_ < 0) ended_ = true;  // no keyboard at all
  if (ended_) return;
  size_t room = kPendingMax - pending_.size();
  if (room == 0) {
    input_waiting_ = true;
    return;
  }
  pollfd p{in_fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buffer[kPendingMax];
  ssize_t got = ::read(in_fd_, buffer, room);
  if (got > 0) {
    pending_.append(buffer, static_cast<size_t>(got));
    input_waiting_ = static_cast<size_t>(got) == room;
  } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
    // The end of a pipe, or the terminal has gone (a hang-up reads as 0).
    keyboard_ended((p.revents & POLLHUP) != 0 || (got < 0 && errno == EIO));
  }
}

// A terminal that has gone (its window closed) ends us as its hang-up
// signal would have; that signal comes only where it is our controlling
// terminal, and otherwise an otty without keys or screen would stay on,
// holding its line. The end of a pipe leaves the program running.
void PosixConsole::keyboard_ended(bool hung_up) {
  ended_ = true;
  if (in_tty_ && hung_up) raise(SIGHUP);
}

void PosixConsole::note_poll(short /*revents*/) {
  start_keyboard();
  pull(0);
}

KeyDecode PosixConsole::decode(bool complete) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(pending_.data());
  if (!in_tty_) return KeyDecode{bytes[0], 1};
  return decode_key(bytes, pending_.size(), complete, keys_utf8_);
}

KeyDecode PosixConsole::decode_front() {
  KeyDecode d = decode(false);
  if (d.used != 0) return d;
  // Part of a sequence: the rest follows at once, or it was a key by itself.
  int64_t start = monotonic_ms();
  for (;;) {
    int left = kSequenceGapMs - static_cast<int>(monotonic_ms() - start);
    if (left <= 0 || ended_ || pending_.size() >= kPendingMax) return decode(true);
    pull(left);
    d = decode(false);
    if (d.used != 0) return d;
  }
}

int PosixConsole::key_peek() {
  start_keyboard();
  pull(0);
  while (!pending_.empty()) {
    KeyDecode d = decode_front();
    if (d.value >= 0) {
      peeked_used_ = d.used;
      return d.value;
    }
    pending_.erase(0, d.used);  // a character the PC cannot send
  }
  return -1;
}

int PosixConsole::key_take() {
  int value = key_peek();
  if (value < 0) return value;
  const bool sequence = peeked_used_ > 1 && pending_[0] == '\x1b';
  last_sequence_ = sequence ? pending_.substr(0, peeked_used_) : std::string();
  pending_.erase(0, peeked_used_);
  return value;
}

bool PosixConsole::input_ended() { return ended_ && pending_.empty(); }

int PosixConsole::poll_fd() const { return ended_ || input_waiting_ ? -1 : in_fd_; }

PosixConsole::~PosixConsole() {
  if (quick_fd_ >= 0) ::close(quick_fd_);
}

void PosixConsole::write_all(std::string_view bytes) {
  if (never_wait_) {
    keep(bytes);
    write_kept_now();
    return;
  }
  if (!kept_.empty()) {
    std::string earlier;
    earlier.swap(kept_);
    write_waiting(earlier);
  }
  write_waiting(bytes);
}

void PosixConsole::write_waiting(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(out_fd_, bytes.data(), bytes.size());
    if (done > 0) {
      bytes.remove_prefix(static_cast<size_t>(done));
    } else if (done < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the screen has gone; nothing to tell
    }
  }
}

// A status text (no line feed) replaces the unfinished line kept before it
// once that has grown long: the screen would overwrite it anyway.
void PosixConsole::keep(std::string_view bytes) {
  const bool status = bytes.find('\n') == std::string_view::npos;
  if (status) {
    size_t line_start = kept_.rfind('\n');
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    if (kept_.size() - line_start + bytes.size() > kKeptStatusMax) kept_.resize(line_start);
    if (bytes.size() > kKeptStatusMax) bytes = bytes.substr(bytes.size() - kKeptStatusMax);
  }
  if (kept_.size() + bytes.size() <= kKeptMax + kKeptStatusMax) kept_.append(bytes);
}

// The screen opened a second time, non-blocking, so that this program's
// own descriptor (shared with the shell) keeps its flags.
int PosixConsole::quick_fd() {
  if (quick_fd_ == -1) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", out_fd_);
    quick_fd_ = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (quick_fd_ < 0) quick_fd_ = -2;
  }
  return quick_fd_;
}

void PosixConsole::write_kept_now() {
  // Without a second descriptor, only what a ready screen takes in one
  // small write may go out.
  const int fd = quick_fd();
  while (!kept_.empty()) {
    size_t size = kept_.size();
    if (fd < 0) {
      pollfd p{out_fd_, POLLOUT, 0};
      if (poll(&p, 1, 0) <= 0 || (p.revents & POLLOUT) == 0) return;
      size = std::min<size_t>(size, 64);
    }
    ssize_t done = ::write(fd < 0 ? out_fd_ : fd, kept_.data(), size);
    if (done > 0) {
      kept_.erase(0, static_cast<size_t>(done));
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else {
      if (done < 0 && errno != EAGAIN) kept_.clear();  // the screen has gone
      return;
    }
    if (fd < 0) return;
  }
}

void PosixConsole::set_never_wait(bool on) {
  never_wait_ = on;
  if (!on) write_all({});
}

void PosixConsole::waited() {
  if (never_wait_ && !kept_.empty()) write_kept_now();
}

void PosixConsole::write(std::string_view text) {
  if (!convert_lf_) {
    write_all(text);
    return;
  }
  out_.clear();
  for (char c : text) {
    if (c == '\n') out_.push_back('\r');
    out_.push_back(c);
  }
  write_all(out_);
}

void PosixConsole::write_received(const uint8_t* bytes, size_t n) {
  const char* text = reinterpret_cast<const char*>(bytes);
  if (!screen_utf8_ && !convert_lf_) {
    write_all(std::string_view(text, n));
    return;
  }
  out_.clear();
  if (!screen_utf8_) {
    for (const char *p = text, *end = text + n; p < end;) {
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      out_.append(p, lf != nullptr ? lf : end);
      if (lf == nullptr) break;
      out_.append("\r\n");
      p = lf + 1;
    }
  } else {
    // At most three UTF-8 bytes for each, or CR LF. Runs of bytes that show
    // as themselves (text, mostly) are copied whole.
    out_.resize(3 * n);
    char* to = out_.data();
    const SameBytes& same = same_bytes(convert_lf_);
    for (size_t i = 0; i < n; ++i) {
      size_t run = i;
      while (run < n && same[bytes[run]]) ++run;
      std::memcpy(to, text + i, run - i);
      to += run - i;
      i = run;
      if (i == n) break;
      if (bytes[i] == '\n') {
        *to++ = '\r';
        *to++ = '\n';
      } else {
        std::string_view glyph = cp437_to_utf8(bytes[i]);
        for (char c : glyph) *to++ = c;
      }
    }
    out_.resize(static_cast<size_t>(to - out_.data()));
  }
  write_all(out_);
}

bool PosixConsole::read_line_bytes(std::string* line) {
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line->assign(pending_, 0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    if (ended_ || pending_.size() >= kPendingMax) {
      if (pending_.empty()) return false;
      line->swap(pending_);
      pending_.clear();
      return true;
    }
    pull(-1);
  }
}

bool PosixConsole::read_line_cooked(std::string* line) {
  char buffer[512];
  for (;;) {
    ssize_t got = ::read(in_fd_, buffer, sizeof buffer);
    if (got > 0) {
      line->append(buffer, static_cast<size_t>(got));
      if (line->back() == '\n') {
        line->pop_back();
        return true;
      }
      if (line->back() == 0x1B) {
        drop_sequence_rest();
        return true;
      }
    } else if (got == 0) {
      return true;  // end-of-file key: the line as it stands
    } else if (errno == EAGAIN) {
      pollfd p{in_fd_, POLLIN, 0};
      poll(&p, 1, -1);
    } else if (errno != EINTR) {
      keyboard_ended(errno == EIO);
      return false;
    }
  }
}

// An Escape that ended a reply may have begun a key's sequence (an arrow):
// what follows it at once is the rest of that key, not the next input.
void PosixConsole::drop_sequence_rest() {
  pollfd p{in_fd_, POLLIN, 0};
  char scratch[64];
  while (poll(&p, 1, kSequenceGapMs) > 0 && ::read(in_fd_, scratch, sizeof scratch) > 0) {
  }
}

// What is waiting at once, in cooked mode; false for the end-of-file key,
// which must end this line, not the keyboard.
bool PosixConsole::take_waiting_cooked() {
  pollfd p{in_fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return true;
  char buffer[kPendingMax];
  ssize_t got = ::read(in_fd_, buffer, sizeof buffer);
  if (got > 0) pending_.append(buffer, static_cast<size_t>(got));
  return got != 0;
}

bool PosixConsole::read_line(std::string* line) {
  // The prompt must be seen before the operator answers it.
  const bool was_never_wait = std::exchange(never_wait_, false);
  write_all({});
  struct Restore {
    bool* flag;
    bool value;
    ~Restore() { *flag = value; }
  } restore{&never_wait_, was_never_wait};
  start_keyboard();
  line->clear();
  if (!in_tty_ || ended_) {
    pull(0);
    return read_line_bytes(line);
  }
  // Cooked mode first, then take what is waiting: keys typed while the
  // terminal was raw come through unechoed and with CR unmapped, so only
  // what was waiting at the switch can hold a raw CR.
  set_raw(false);
  size_t pulled_raw = pending_.size();
  bool end_of_file_key = !take_waiting_cooked();
  // Keys typed before the prompt begin the line.
  size_t end = pending_.find_first_of("\r\n\x1b");
  const bool escaped = end != std::string::npos && pending_[end] == 0x1B;
  if (end_of_file_key && end == std::string::npos) end = pending_.size();
  std::string ahead;
  for (size_t i = 0; i < pending_.size() && i < end; ++i) {
    if (static_cast<uint8_t>(pending_[i]) >= 0x20) ahead.push_back(pending_[i]);
  }
  if (end != std::string::npos) {
    // A line ended by LF after the switch was typed cooked and echoed by
    // the terminal; the rest were typed raw and are echoed by us.
    bool echoed = end >= pulled_raw && end < pending_.size() && pending_[end] == '\n';
    pending_.erase(0, end + 1);
    set_raw(true);
    *line = ahead;
    if (escaped) {
      // Typed raw, so unechoed: show it as the terminal shows a cooked one.
      write(ahead + "^[");
      line->push_back('\x1b');
      return true;
    }
    if (!echoed) write(ahead + "\n");
    return true;
  }
  pending_.clear();
  input_waiting_ = false;
  write_all(ahead);  // echoed by us: the terminal never saw them in this mode
  bool ok = read_line_cooked(line);
  set_raw(true);
  line->insert(0, ahead);
  return ok;
}

}  // namespace otty
