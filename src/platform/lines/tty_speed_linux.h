// Line speeds of a Linux tty: the standard codes from 50 to 4,000,000 bit/s,
// and any other number through termios2 with BOTHER, which USB adapters and
// most UART drivers take.
#pragma once

namespace otty {

// Sets both directions of the tty fd to bits_per_second, by its standard
// code where it has one. Gives the output speed the device reports
// afterwards (a driver may clamp or round it), or 0 when it refused.
int set_tty_speed(int fd, int bits_per_second);

// The output speed the device reports; 0 when it cannot be read.
int tty_speed(int fd);

}  // namespace otty
