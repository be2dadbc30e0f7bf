/*
 * Runs a tty in raw, non-blocking mode. open() chooses the device, prepares it and settles how
 * carrier is judged; after that read(), write() and carrier() pass a failing device to
 * mark_gone(). Two flags tie polling to reading: input_waiting_ is set when a poll or a full read
 * suggests more bytes and cleared by a short or empty read, while gone_ makes carrier and pending
 * output read as absent. Either flag takes the descriptor out of poll_fd().
 */
#include "platform/line_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace otty {

namespace {

struct Speed {
  int bits_per_second;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {110, B110},   {150, B150},   {300, B300},   {600, B600},
    {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600},
};

// An index other than 1 means COM1, here and in the two functions that name the port and the
// device.
const char* port_variable(int port_index) { return port_index == 1 ? "OTTY_COM2" : "OTTY_COM1"; }

std::string port_name(int port_index) { return port_index == 1 ? "COM2" : "COM1"; }

// dcd, on or auto (the default); false for anything else.
bool carrier_setting(std::string* value) {
  const char* env = std::getenv("OTTY_CARRIER");
  *value = env != nullptr && *env != '\0' ? env : "auto";
  return *value == "dcd" || *value == "on" || *value == "auto";
}

bool make_raw(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;  // carrier is read, never obeyed
  // These come after cfmakeraw(), which leaves several of them, such as CSTOPB and CRTSCTS, as the
  // last user of the device set them.
  mode.c_cflag &= ~(HUPCL | CSTOPB | PARENB | CRTSCTS);
  mode.c_iflag &= ~(IXON | IXOFF | IXANY);
  mode.c_cc[VMIN] = 1;  // so that an empty read is EAGAIN, never 0
  mode.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &mode) == 0;
}

}  // namespace

PosixLine::~PosixLine() { close(); }

std::string PosixLine::device_of(int port_index) {
  const char* env = std::getenv(port_variable(port_index));
  if (env != nullptr && *env != '\0') return env;
  return port_index == 1 ? "/dev/ttyS1" : "/dev/ttyS0";
}

bool PosixLine::open(int port_index, std::string* error) {
  close();
  std::string device = device_of(port_index);
  std::string hint = std::string("Set ") + port_variable(port_index) +
                     " to the serial device to use, for example " + port_variable(port_index) +
                     "=/dev/ttyUSB0.";
  std::string carrier;
  // Checked before the device is opened, so a bad setting does not touch the port.
  if (!carrier_setting(&carrier)) {
    if (error != nullptr) {
      *error = "OTTY_CARRIER is \"" + carrier + "\"; it must be dcd, on or auto.";
    }
    return false;
  }
  // O_NONBLOCK also keeps the open from waiting for carrier, and O_NOCTTY keeps the device from
  // becoming the program's controlling terminal.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) {
      *error = "Cannot open " + port_name(port_index) + " (" + device +
               "): " + std::strerror(errno) + ". " + hint;
    }
    return false;
  }
  if (!isatty(fd) || !make_raw(fd)) {
    if (error != nullptr) {
      *error = port_name(port_index) + " (" + device + ") is not a serial device. " + hint;
    }
    ::close(fd);
    return false;
  }
  fd_ = fd;
  gone_ = false;
  input_waiting_ = false;
  int lines = 0;
  bool has_modem_lines = ioctl(fd_, TIOCMGET, &lines) == 0;
  // With auto, a device that answers TIOCMGET is judged by its DCD signal; one that does not, such
  // as a pseudo-terminal, counts as having carrier. An explicit dcd is kept even where there is no
  // signal to read, and carrier() is then false.
  mode_ = carrier == "dcd" || (carrier == "auto" && has_modem_lines) ? CarrierMode::kDcd
                                                                     : CarrierMode::kOn;
  return true;
}

void PosixLine::close() {
  if (fd_ >= 0) ::close(fd_);  // HUPCL is clear: DTR stays as it is
  fd_ = -1;
}

void PosixLine::set_speed(int bits_per_second) {
  if (fd_ < 0) return;
  speed_t code = B1200;
  for (const Speed& s : kSpeeds) {
    if (s.bits_per_second == bits_per_second) code = s.code;
  }
  termios mode{};
  // The present mode is read and changed rather than built anew, so the raw settings from open()
  // survive.
  if (tcgetattr(fd_, &mode) == 0) {
    cfsetispeed(&mode, code);
    cfsetospeed(&mode, code);
    mode.c_cflag = (mode.c_cflag & ~CSIZE) | CS8;
    tcsetattr(fd_, TCSANOW, &mode);
  }
  // Flushed after the change, so that bytes received at the old speed are not taken for data.
  // Nothing is left to read, so the descriptor may be polled again.
  tcflush(fd_, TCIOFLUSH);
  input_waiting_ = false;
}

size_t PosixLine::read(uint8_t* buffer, size_t n) {
  if (fd_ < 0 || n == 0) return 0;
  ssize_t got = ::read(fd_, buffer, n);
  if (got > 0) {
    // A full buffer suggests that more is queued: 256 bytes of 256 keep the flag set, 100 of 256
    // clear it.
    input_waiting_ = static_cast<size_t>(got) == n;
    return static_cast<size_t>(got);
  }
  // With VMIN at 1 an empty queue gives EAGAIN, so a plain 0 means a hang-up. The two excepted
  // errors only mean nothing for now.
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) mark_gone();
  input_waiting_ = false;
  return 0;
}

size_t PosixLine::write(const uint8_t* bytes, size_t n) {
  if (fd_ < 0) return n;  // nowhere to go: dropped, never waited for
  ssize_t done = ::write(fd_, bytes, n);
  if (done >= 0) return static_cast<size_t>(done);
  // Nothing was taken, but the device is still there; the caller keeps the bytes and can offer
  // them again.
  if (errno == EAGAIN || errno == EINTR) return 0;
  mark_gone();
  // Claims all the bytes, so that a loop sending the rest does not go on forever against a dead
  // device.
  return n;
}

size_t PosixLine::output_pending() {
  int queued = 0;
  // An unknown count reads as 0, so a wait for the output to drain ends instead of hanging.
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

void PosixLine::set_dtr(bool on) {
  int bits = TIOCM_DTR | TIOCM_RTS;
  // TIOCMBIS and TIOCMBIC change only the bits named, so the other modem lines keep their state.
  if (fd_ >= 0) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);  // a pty has none
}

bool PosixLine::carrier() {
  if (fd_ < 0 || gone_) return false;
  // No events are requested because poll() reports hang-up and errors regardless; the time-out of
  // 0 makes it a mere look.
  pollfd p{fd_, 0, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    mark_gone();
    return false;
  }
  if (mode_ == CarrierMode::kOn) return true;
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return false;  // no DCD line to read
  return (lines & TIOCM_CAR) != 0;
}

// poll() skips a negative descriptor. Bytes known to be waiting, or a hang-up, would otherwise
// make each poll() return at once and turn a wait into a busy loop.
int PosixLine::poll_fd() const { return fd_ < 0 || gone_ || input_waiting_ ? -1 : fd_; }

void PosixLine::note_poll(short revents) {
  if ((revents & POLLIN) != 0) input_waiting_ = true;
  // Tested separately from POLLIN, since the last bytes and the hang-up can be reported together.
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) mark_gone();
}

}  // namespace otty
