// Reading the far side of a pseudo-terminal in tests of the tty code.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace otty {

// What arrives on fd, up to want bytes, waiting at most a second for each
// piece (polls; never sleeps).
inline std::string read_some(int fd, size_t want) {
  std::string got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace otty
