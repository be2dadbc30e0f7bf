/*
 * Drives a tty through termios, ioctl and non-blocking reads and writes, and notices when the
 * device dies. open() takes the device for itself, makes it raw and settles flow control and how
 * carrier is read. A read or write that fails for good, or a hang-up seen by carrier() or
 * note_poll(), goes to mark_gone(), which only records it; the descriptor stays open until lost()
 * or close() releases it. input_waiting_ ties note_poll(), poll_fd() and read() together: it keeps
 * the line out of polling until a read has emptied it.
 */
#include "platform/lines/line_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/port_env.h"
#include "platform/lines/tty_framing_linux.h"
#include "platform/lines/tty_speed_linux.h"

namespace otty {

namespace {

std::string port_name(int port_index) { return port_index == 1 ? "COM2" : "COM1"; }

bool set_software_flow(int fd, bool on) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  if (on) {
    mode.c_iflag |= IXON | IXOFF;
  } else {
    mode.c_iflag &= ~(IXON | IXOFF | IXANY);
  }
  return tcsetattr(fd, TCSANOW, &mode) == 0;
}

// The order matters: cfmakeraw() sets 8 data bits and no parity, so the framing has to go in after
// it. Both kinds of flow control are cleared before the wanted one is set, because the device may
// still carry flags from its last user.
bool make_raw(int fd, bool rts_cts, bool xon_xoff, const Framing& framing) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;  // carrier is read, never obeyed
  mode.c_cflag &= ~(HUPCL | CRTSCTS);
  frame_termios(framing, &mode);
  if (rts_cts) mode.c_cflag |= CRTSCTS;
  mode.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (xon_xoff) mode.c_iflag |= IXON | IXOFF;
  mode.c_cc[VMIN] = 1;  // so that an empty read is EAGAIN, never 0
  mode.c_cc[VTIME] = 0;
  // Set even when flow control is off, since set_flow() and set_binary() later turn the flags on
  // without touching these characters.
  mode.c_cc[VSTART] = 0x11;
  mode.c_cc[VSTOP] = 0x13;
  return tcsetattr(fd, TCSANOW, &mode) == 0;
}

// Another program's lock (flock) or exclusive open (TIOCEXCL) on the device.
bool in_use(int error) { return error == EWOULDBLOCK || error == EBUSY; }

}  // namespace

PosixLine::~PosixLine() { close(); }

std::string PosixLine::device_of(int port_index) { return port_line_name(port_index); }

// fd_ is assigned only once every step that can refuse has passed; until then each early exit
// closes the local descriptor itself, and the line stays closed.
bool PosixLine::open(int port_index, std::string* error) {
  close();
  std::string device = device_of(port_index);
  std::string name = port_name(port_index) + " (" + device + ")";
  std::string hint = std::string("Set ") + port_variable(port_index) +
                     " to the serial device to use, for example " + port_variable(port_index) +
                     "=/dev/ttyUSB0.";
  if (line_from_command_line()) {
    name = device;
    hint = "Give the serial device to use, for example otty /dev/ttyUSB0 (otty --list shows them).";
  }
  auto fail = [error](const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
  };
  PortSettings settings;
  std::string problem;
  if (!read_port_settings(&settings, &problem)) return fail(problem);
  const std::string& carrier = settings.carrier;
  const std::string& flow = settings.flow;
  // O_NONBLOCK also keeps the open from waiting for carrier, and O_NOCTTY keeps the device from
  // becoming the controlling terminal, whose hang-up would signal this program.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (in_use(errno)) return fail(name + " is in use by another program");
    std::string why = std::strerror(errno);
    if (errno == EACCES) why += " (is this user in the group dialout?)";
    return fail("Cannot open " + name + ": " + why + ". " + hint);
  }
  if (!isatty(fd)) {
    ::close(fd);
    return fail(name + " is not a serial device. " + hint);
  }
  // Only a lock held elsewhere refuses the device; a flock() that fails for another reason is let
  // through.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && in_use(errno)) {
    ::close(fd);
    return fail(name + " is in use by another program");
  }
  // framing_ outlives close(), so a framing set earlier, even while the line was closed, takes
  // effect here.
  if (!make_raw(fd, flow == "rtscts", flow == "xonxoff", framing_)) {
    ::close(fd);
    return fail(name + " is not a serial device. " + hint);
  }
  ioctl(fd, TIOCEXCL);  // no other open while it is ours (root excepted)
  fd_ = fd;
  device_ = device;
  flow_ = flow == "rtscts" ? Flow::kRtsCts : flow == "xonxoff" ? Flow::kXonXoff : Flow::kNone;
  speed_ = tty_speed(fd_);
  gone_ = false;
  gone_error_ = 0;
  input_waiting_ = false;
  int lines = 0;
  bool has_modem_lines = ioctl(fd_, TIOCMGET, &lines) == 0;
  // With auto, a pseudo-terminal fails TIOCMGET and gets kOn, while a UART that answers gets kDcd.
  // An explicit dcd is kept even without modem lines, and carrier() then reads false.
  mode_ = carrier == "dcd" || (carrier == "auto" && has_modem_lines) ? CarrierMode::kDcd
                                                                     : CarrierMode::kOn;
  return true;
}

// Leaves device_, gone_ and gone_error_ alone: lost() reads them after closing, and describe()
// still names the device.
void PosixLine::close() {
  if (fd_ >= 0) {
    ioctl(fd_, TIOCNXCL);  // for whoever holds it open after us
    ::close(fd_);          // HUPCL is clear: DTR stays as it is; the lock goes
  }
  fd_ = -1;
}

void PosixLine::set_speed(int bits_per_second) {
  if (fd_ < 0 || gone_) {
    speed_ = -1;  // cannot tell; open() and the driver set it when it is back
    return;
  }
  speed_ = set_tty_speed(fd_, bits_per_second);
  apply_framing();
  // Bytes queued in either direction around the change are dropped, so nothing is left for
  // input_waiting_ to stand for.
  tcflush(fd_, TCIOFLUSH);
  input_waiting_ = false;
}

size_t PosixLine::read(uint8_t* buffer, size_t n) {
  if (fd_ < 0 || n == 0) return 0;
  ssize_t got = ::read(fd_, buffer, n);
  if (got > 0) {
    // A full buffer may mean more is waiting: 64 bytes for n = 64 keeps the line out of polling,
    // 40 means it was emptied. Clearing the flag too soon does no harm, as poll() reports leftover
    // input again.
    input_waiting_ = static_cast<size_t>(got) == n;
    return static_cast<size_t>(got);
  }
  // With VMIN at 1 an empty line gives EAGAIN, so 0 can only be a hang-up.
  if (got == 0) {
    mark_gone(0);
  } else if (errno != EAGAIN && errno != EINTR) {
    mark_gone(errno);
  }
  input_waiting_ = false;
  return 0;
}

size_t PosixLine::write(const uint8_t* bytes, size_t n) {
  if (fd_ < 0) return n;  // nowhere to go: dropped, never waited for
  ssize_t done = ::write(fd_, bytes, n);
  if (done >= 0) return static_cast<size_t>(done);
  // 0 asks the caller to try again later; the fatal case below returns n instead, so that nobody
  // keeps retrying on a dead device.
  if (errno == EAGAIN || errno == EINTR) return 0;
  mark_gone(errno);
  return n;
}

size_t PosixLine::output_pending() {
  int queued = 0;
  if (fd_ < 0 || gone_ || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

void PosixLine::discard_output() {
  if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

void PosixLine::discard_input() {
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
  input_waiting_ = false;
}

// tcsetattr succeeds when any part of a change was made: what the device
// took is read back, and a framing it changed is undone and refused.
bool PosixLine::apply_framing() {
  termios mode{};
  if (tcgetattr(fd_, &mode) != 0) return false;
  termios framed = mode;
  frame_termios(framing_, &framed);
  // Nothing is written when the control flags already match.
  if (framed.c_cflag == mode.c_cflag) return true;
  termios now{};
  if (tcsetattr(fd_, TCSANOW, &framed) == 0 && tcgetattr(fd_, &now) == 0 &&
      now.c_cflag == framed.c_cflag) {
    return true;
  }
  tcsetattr(fd_, TCSANOW, &mode);
  // Set after the undo, whose own tcsetattr() could change errno; set_framing() puts errno in its
  // message.
  errno = EINVAL;
  return false;
}

// apply_framing() works from framing_, so the new value goes in first and the old one is put back
// on refusal. A closed or gone line accepts any framing and keeps it for the next open().
bool PosixLine::set_framing(const Framing& framing, std::string* why) {
  Framing before = framing_;
  framing_ = framing;
  if (fd_ < 0 || gone_ || apply_framing()) return true;
  framing_ = before;
  if (why != nullptr) {
    *why = describe() + " refused " + framing_name(framing) + ": " + std::strerror(errno);
  }
  return false;
}

bool PosixLine::send_break(std::string* why) {
  if (fd_ >= 0 && !gone_ && tcsendbreak(fd_, 0) == 0) return true;  // 0: 0.25 s on Linux
  // On a closed or gone line no call was made and errno would be stale, so ENODEV is reported.
  if (why != nullptr) {
    *why = describe() + " cannot send a BREAK: " + std::strerror(fd_ < 0 || gone_ ? ENODEV : errno);
  }
  return false;
}

// Any name other than rtscts or xonxoff means none. flow_ changes only after the device has
// accepted, since set_binary() relies on it.
bool PosixLine::set_flow(const std::string& flow, std::string* why) {
  const Flow wanted = flow == "rtscts"    ? Flow::kRtsCts
                      : flow == "xonxoff" ? Flow::kXonXoff
                                          : Flow::kNone;
  termios mode{};
  if (fd_ >= 0 && !gone_) {
    bool done = tcgetattr(fd_, &mode) == 0;
    if (done) {
      mode.c_cflag &= ~CRTSCTS;
      mode.c_iflag &= ~(IXON | IXOFF | IXANY);
      if (wanted == Flow::kRtsCts) mode.c_cflag |= CRTSCTS;
      if (wanted == Flow::kXonXoff) mode.c_iflag |= IXON | IXOFF;
      done = tcsetattr(fd_, TCSANOW, &mode) == 0;
    }
    if (!done) {
      if (why != nullptr) {
        *why = describe() + " refused flow control " + flow + ": " + std::strerror(errno);
      }
      return false;
    }
  }
  flow_ = wanted;
  return true;
}

// Moves one line and leaves the other as it was, unlike set_dtr(); any signal but kSignalRts is
// taken as DTR.
bool PosixLine::set_signal(ModemSignal signal, bool on, std::string* why) {
  int bits = signal == kSignalRts ? TIOCM_RTS : TIOCM_DTR;
  if (fd_ >= 0 && !gone_ && ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
  if (why != nullptr) {
    *why = describe() + " has no " + (signal == kSignalRts ? "RTS" : "DTR") + " line to set";
  }
  return false;
}

ModemLines PosixLine::modem_lines() {
  struct Bit {
    int tiocm;
    ModemSignal signal;
  };
  static const Bit kBits[] = {{TIOCM_DTR, kSignalDtr}, {TIOCM_RTS, kSignalRts},
                              {TIOCM_CTS, kSignalCts}, {TIOCM_DSR, kSignalDsr},
                              {TIOCM_CAR, kSignalDcd}, {TIOCM_RI, kSignalRi}};
  ModemLines lines;
  int state = 0;
  if (fd_ < 0 || gone_ || ioctl(fd_, TIOCMGET, &state) != 0) return lines;  // a pty has none
  for (const Bit& b : kBits) {
    // One successful TIOCMGET makes all six known; with only DTR and DCD up, known holds six bits
    // and on holds two.
    lines.known |= b.signal;
    if ((state & b.tiocm) != 0) lines.on |= b.signal;
  }
  return lines;
}

void PosixLine::set_dtr(bool on) {
  int bits = TIOCM_DTR | TIOCM_RTS;
  if (fd_ >= 0) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);  // a pty has none
}

bool PosixLine::carrier() {
  if (fd_ < 0 || gone_) return false;
  // No events are asked for because poll() reports hang-up and errors regardless. This comes
  // before the mode check so that a dead device loses carrier under kOn too.
  pollfd p{fd_, 0, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    mark_gone(0);
    return false;
  }
  if (mode_ == CarrierMode::kOn) return true;
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return false;  // no DCD line to read
  return (lines & TIOCM_CAR) != 0;
}

// poll() skips a negative descriptor, so a line left out this way cannot wake the wait.
int PosixLine::poll_fd() const { return fd_ < 0 || gone_ || input_waiting_ ? -1 : fd_; }

void PosixLine::note_poll(short revents) {
  if ((revents & POLLIN) != 0) input_waiting_ = true;
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) mark_gone(0);
}

// In binary data the XON and XOFF bytes are ordinary content, which the tty would otherwise act on
// and remove.
void PosixLine::set_binary(bool binary) {
  if (fd_ >= 0 && !gone_ && flow_ == Flow::kXonXoff) set_software_flow(fd_, !binary);
}

// The first cause wins; later failures on the same dead device do not replace it. A missing node
// gives ENODEV whatever the errno was, and a hang-up (error 0) with the node still there gives
// EIO.
void PosixLine::mark_gone(int error) {
  if (gone_) return;
  gone_ = true;
  // An unplugged adapter's node goes, and so does a closed pty's.
  bool vanished = access(device_.c_str(), F_OK) != 0;
  gone_error_ = vanished ? ENODEV : error != 0 ? error : EIO;
}

// Keeps returning true until the next open(), which clears gone_.
bool PosixLine::lost(std::string* device, std::string* reason) {
  if (!gone_) return false;
  // Holding the dead device would keep its name: a USB adapter plugged in
  // again would come back under another one.
  close();
  if (device != nullptr) *device = device_;
  if (reason != nullptr) *reason = std::strerror(gone_error_);
  return true;
}

}  // namespace otty
