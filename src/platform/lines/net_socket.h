// The seam under the network lines: one outgoing TCP connection, made and
// used without blocking. A real socket on Linux, a scripted one in tests.
// Nothing here listens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace otty {

class NetSocket {
 public:
  enum class State { kIdle, kConnecting, kOpen, kClosed, kFailed };
  // Why a connection could not be made, for the modem's result codes.
  enum class Failure { kNone, kNotFound, kRefused, kOther };

  virtual ~NetSocket() = default;

  // Starts connecting to host:port (name lookup included) and returns at
  // once; progress() moves it on.
  virtual void connect(const std::string& host, int port) = 0;
  // The state after taking in what has happened since the last call.
  virtual State progress() = 0;
  virtual Failure failure() const = 0;
  // Why it failed or closed, as the system says it ("Connection refused").
  virtual std::string failure_text() const = 0;

  // Up to n bytes; 0 when none is waiting. The far end closing or resetting
  // the connection makes the state kClosed.
  virtual size_t receive(uint8_t* buffer, size_t n) = 0;
  // How many bytes were taken (0 when the system's buffer is full).
  virtual size_t send(const uint8_t* bytes, size_t n) = 0;
  // Bytes taken by send() that the far end has not yet acknowledged.
  virtual size_t unsent() = 0;
  virtual void close() = 0;

  // A descriptor to poll: readable with data, writable when a connection
  // completes or output room returns. -1 while there is none (name lookup).
  virtual int fd() const = 0;
  // Blocks until fd() is ready for output or input, or milliseconds pass
  // (connecting at start-up). A fake advances its clock.
  virtual void wait(int milliseconds) = 0;
};

// A real TCP socket; name lookup runs beside the program so that a slow
// name server cannot stall it.
std::unique_ptr<NetSocket> make_posix_socket();

}  // namespace otty
