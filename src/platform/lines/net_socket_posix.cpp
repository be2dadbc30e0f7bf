/*
 * Makes one TCP connection at a time on a non-blocking descriptor and moves bytes over it.
 * connect() only starts a detached thread for the name lookup; after that the caller must poll
 * progress(), which collects the addresses, tries them in order and reports the state. Once the
 * state is open, receive() and send() do the transfers, and either one closes the descriptor when
 * the connection ends. The Lookup object is all that the two threads share; the state, the
 * descriptor and the address list belong to the calling thread.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/lines/net_socket.h"

namespace otty {

namespace {

// The answer of one name lookup, shared with the thread that asks, which
// may outlive the socket that wanted it.
struct Lookup {
  std::mutex mutex;
  // Set last and under the mutex; until it is true the other fields are not ready to be read.
  bool done = false;
  int error = 0;
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
};

// The pointer and the host are taken by value, so both stay valid after the socket has dropped its
// own reference or begun another connect().
void look_up(std::shared_ptr<Lookup> lookup, std::string host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  // Taken only after getaddrinfo() has returned, so progress() does not wait on the mutex for the
  // length of a lookup.
  std::lock_guard<std::mutex> hold(lookup->mutex);
  lookup->error = error;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    lookup->addresses.push_back(s);
    lookup->lengths.push_back(a->ai_addrlen);
  }
  if (found != nullptr) freeaddrinfo(found);
  lookup->done = true;
}

class PosixSocket : public NetSocket {
 public:
  ~PosixSocket() override { close(); }

  void connect(const std::string& host, int port) override {
    close();
    state_ = State::kConnecting;
    failure_ = Failure::kNone;
    text_.clear();
    next_ = 0;
    lookup_ = std::make_shared<Lookup>();
    std::thread(look_up, lookup_, host, port).detach();
  }

  State progress() override {
    if (state_ != State::kConnecting) return state_;
    if (lookup_ != nullptr) {
      std::lock_guard<std::mutex> hold(lookup_->mutex);
      if (!lookup_->done) return state_;
      if (lookup_->error != 0) {
        fail(Failure::kNotFound,
             lookup_->error == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(lookup_->error));
        lookup_.reset();
        return state_;
      }
      addresses_ = lookup_->addresses;
      lengths_ = lookup_->lengths;
    }
    lookup_.reset();
    // A failed attempt also counts as finished and leaves fd_ at -1, so the loop below goes on to
    // the next address in the same call.
    if (fd_ >= 0 && !connect_finished()) return state_;
    while (fd_ < 0 && state_ == State::kConnecting) try_next_address();
    return state_;
  }

  Failure failure() const override { return failure_; }
  std::string failure_text() const override { return text_; }

  size_t receive(uint8_t* buffer, size_t n) override {
    // Asking recv() for zero bytes would give 0, which below means that the far end has closed.
    if (state_ != State::kOpen || n == 0) return 0;
    ssize_t got = ::recv(fd_, buffer, n, 0);
    if (got > 0) return static_cast<size_t>(got);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    ended(got == 0 ? "Connection closed by the far end" : std::strerror(errno));
    return 0;
  }

  size_t send(const uint8_t* bytes, size_t n) override {
    if (state_ != State::kOpen) return 0;
    // With MSG_NOSIGNAL a broken connection gives EPIPE here instead of raising SIGPIPE, which by
    // default ends the process. A short count is passed on, and the caller must offer the rest
    // again.
    ssize_t done = ::send(fd_, bytes, n, MSG_NOSIGNAL);
    if (done >= 0) return static_cast<size_t>(done);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ended(std::strerror(errno));
    return 0;
  }

  size_t unsent() override {
    int queued = 0;
    if (state_ != State::kOpen || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<size_t>(queued);
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    lookup_.reset();
    // kFailed and kClosed are kept, so the outcome can still be read after close().
    if (state_ == State::kOpen || state_ == State::kConnecting) state_ = State::kIdle;
  }

  int fd() const override {
    return state_ == State::kOpen || state_ == State::kConnecting ? fd_ : -1;
  }

  void wait(int milliseconds) override {
    // A connecting socket turns writable when the attempt ends, well or badly; an open one is
    // watched for input.
    pollfd p{fd(), static_cast<short>(state_ == State::kConnecting ? POLLOUT : POLLIN), 0};
    if (p.fd < 0) {
      poll(nullptr, 0, milliseconds < 20 ? milliseconds : 20);  // the lookup runs
    } else {
      poll(&p, 1, milliseconds);
    }
  }

 private:
  void fail(Failure why, const std::string& text) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::kFailed;
    failure_ = why;
    text_ = text;
  }

  void ended(const std::string& text) {
    state_ = State::kClosed;
    text_ = text;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void try_next_address() {
    if (next_ >= addresses_.size()) {
      // failure_ is still kNone only when there was no address to try; otherwise the reason noted
      // for the last address stands.
      if (failure_ == Failure::kNone) fail(Failure::kOther, "No address to connect to");
      state_ = State::kFailed;
      return;
    }
    const sockaddr_storage& a = addresses_[next_];
    socklen_t length = lengths_[next_];
    ++next_;
    int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      note_error(errno);
      return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // blocks are small
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0) {
      fd_ = fd;
      state_ = State::kOpen;
      return;
    }
    // The attempt goes on in the kernel. Storing the descriptor stops the loop in progress(), and
    // later calls ask connect_finished() about it.
    if (errno == EINPROGRESS) {
      fd_ = fd;
      return;
    }
    note_error(errno);
    ::close(fd);
  }

  // A failed address; the next one may still answer, so this is only noted.
  void note_error(int error) {
    failure_ = error == ECONNREFUSED ? Failure::kRefused : Failure::kOther;
    text_ = std::strerror(error);
  }

  bool connect_finished() {
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    int error = 0;
    socklen_t size = sizeof error;
    // Being writable does not mean connected; SO_ERROR holds the result of the attempt.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) {
      state_ = State::kOpen;
      failure_ = Failure::kNone;
      text_.clear();
      return true;
    }
    note_error(error);
    ::close(fd_);
    fd_ = -1;
    return true;
  }

  State state_ = State::kIdle;
  Failure failure_ = Failure::kNone;
  std::string text_;
  int fd_ = -1;
  std::shared_ptr<Lookup> lookup_;
  std::vector<sockaddr_storage> addresses_;
  std::vector<socklen_t> lengths_;
  // Indexes addresses_ and lengths_ alike, which are filled in step.
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<NetSocket> make_posix_socket() { return std::make_unique<PosixSocket>(); }

}  // namespace otty
