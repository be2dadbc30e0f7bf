// Apart from line_posix.cpp: the kernel's termios2 header and glibc's
// <termios.h> cannot meet in one file.
#include "platform/lines/tty_speed_linux.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace otty {

namespace {

struct StandardSpeed {
  int bits_per_second;
  unsigned code;
};
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

int set_tty_speed(int fd, int bits_per_second) {
  if (bits_per_second <= 0) return 0;  // B0 would hang up
  termios2 mode{};
  if (ioctl(fd, TCGETS2, &mode) != 0) return 0;
  // A standard speed goes by its code, so that drivers and programs that
  // know only the codes read it back as such.
  unsigned code = BOTHER;
  for (const StandardSpeed& s : kStandardSpeeds) {
    if (s.bits_per_second == bits_per_second) code = s.code;
  }
  mode.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  mode.c_cflag |= code;  // input speed 0: the same as the output speed
  mode.c_ispeed = static_cast<speed_t>(bits_per_second);
  mode.c_ospeed = static_cast<speed_t>(bits_per_second);
  if (ioctl(fd, TCSETS2, &mode) != 0) return 0;
  return tty_speed(fd);
}

int tty_speed(int fd) {
  termios2 mode{};
  if (ioctl(fd, TCGETS2, &mode) != 0) return 0;
  return static_cast<int>(mode.c_ospeed);
}

}  // namespace otty
