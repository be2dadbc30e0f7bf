// linesim: a serial line between two pseudo-terminals, for tests and
// benchmarks. Each direction is a wire of the given speed: a byte is taken
// from the sending side only when the wire is free (so the sender's queue
// fills as on a real UART and can be purged), arrives after the one-way
// delay, and may be corrupted or dropped by a seeded generator.
//
//   linesim [--cps N] [--delay-ms N] [--corrupt P] [--drop P] [--seed N]
//           [--time SECONDS] [--link-a PATH] [--link-b PATH] [--lookahead-ms N]
//           [--log PATH]
//
// Prints "A <path>\nB <path>\n" when ready; ends after --time seconds or on
// SIGTERM or SIGINT, removing the links. --log writes every read from a side
// and every write to a side, with the time, in hex, to see which end lost what.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>

namespace {

struct Options {
  double cps = 0;  // 0: as fast as the ptys go
  double delay_ms = 0;
  double corrupt = 0;
  double drop = 0;
  uint64_t seed = 1;
  double seconds = 0;  // 0: until a signal
  // Bytes are taken and delivered up to this much ahead of their exact time,
  // so a slow line wakes a few hundred times a second, not once per byte. A
  // delay of a few ms needs less, or it is mostly taken back.
  double lookahead_ns = 4e6;
  std::string link[2];
  std::string log;
};

FILE* log_file = nullptr;
int64_t log_start_ns = 0;

constexpr size_t kMaxInFlight = 1 << 20;  // unlimited speed: bounded memory
constexpr size_t kMaxTake = 4096;

volatile sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// what: "A>" read from side A, ">B" written to side B, and so on.
void log_bytes(const char* what, const uint8_t* bytes, size_t n) {
  if (log_file == nullptr || n == 0) return;
  std::fprintf(log_file, "%10.4f %s %4zu ", static_cast<double>(now_ns() - log_start_ns) / 1e9,
               what, n);
  for (size_t i = 0; i < n; ++i) std::fprintf(log_file, "%02x", bytes[i]);
  std::fputc('\n', log_file);
}

struct Pty {
  int master = -1;
  int slave = -1;  // held open so the master never sees a hang-up
  std::string path;
};

bool make_pty(Pty* pty) {
  pty->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty->master < 0 || grantpt(pty->master) != 0 || unlockpt(pty->master) != 0) return false;
  char name[256];
  if (ptsname_r(pty->master, name, sizeof name) != 0) return false;
  pty->path = name;
  pty->slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty->slave < 0) return false;
  struct termios t;
  if (tcgetattr(pty->slave, &t) == 0) {
    cfmakeraw(&t);  // a program that opens it late sees no echo meanwhile
    tcsetattr(pty->slave, TCSANOW, &t);
  }
  return true;
}

struct InFlight {
  double arrive_ns;
  uint8_t byte;
  bool dropped;
};

class Wire {
 public:
  Wire(int from, int to, const Options& options, uint64_t seed, const char* from_name,
       const char* to_name)
      : from_(from), to_(to), options_(options), random_(seed), from_name_(from_name),
        to_name_(to_name) {}

  // Takes what the wire can carry by now, delivers what has arrived.
  void step(double now) {
    take(now);
    deliver(now);
  }
  // Poll events wanted on the two descriptors, and the next time to wake.
  short from_events(double now) const { return wire_free(now) && room() ? POLLIN : 0; }
  short to_events(double now) const { return due(now) && blocked_ ? POLLOUT : 0; }
  double next_wake(double now) const {
    double wake = INFINITY;
    if (!wire_free(now)) wake = free_at_;
    if (!flight_.empty() && !blocked_) wake = std::fmin(wake, flight_.front().arrive_ns);
    return wake;
  }
  void unblock() { blocked_ = false; }

 private:
  bool room() const { return flight_.size() < kMaxInFlight; }
  bool wire_free(double now) const {
    return options_.cps <= 0 || free_at_ <= now + options_.lookahead_ns;
  }
  bool due(double now) const {
    return !flight_.empty() && flight_.front().arrive_ns <= now + options_.lookahead_ns;
  }

  void take(double now) {
    if (!wire_free(now) || !room()) return;
    size_t want = kMaxTake;
    double start = now;
    double per_byte = 0;
    if (options_.cps > 0) {
      per_byte = 1e9 / options_.cps;
      // While the sender kept the wire busy, bytes follow back to back.
      start = busy_ ? free_at_ : std::fmax(free_at_, now);
      want = static_cast<size_t>((now + options_.lookahead_ns - start) / per_byte) + 1;
      if (want > kMaxTake) want = kMaxTake;
    }
    uint8_t buffer[kMaxTake];
    ssize_t got = read(from_, buffer, want);
    if (got <= 0) {
      busy_ = false;
      return;
    }
    log_bytes(from_name_, buffer, static_cast<size_t>(got));
    for (ssize_t i = 0; i < got; ++i) {
      double done = start + per_byte * static_cast<double>(i + 1);
      flight_.push_back(InFlight{done + options_.delay_ms * 1e6, damage(buffer[i]), dropped_});
    }
    free_at_ = start + per_byte * static_cast<double>(got);
    busy_ = options_.cps > 0 && static_cast<size_t>(got) == want;
  }

  uint8_t damage(uint8_t byte) {
    dropped_ = options_.drop > 0 && chance(options_.drop);
    if (options_.corrupt > 0 && chance(options_.corrupt)) {
      byte = static_cast<uint8_t>(byte ^ (1 + random_() % 255));
    }
    return byte;
  }
  bool chance(double p) { return static_cast<double>(random_() >> 11) * 0x1p-53 < p; }

  void deliver(double now) {
    uint8_t buffer[kMaxTake];
    while (!blocked_ && due(now)) {
      size_t n = 0;
      size_t scanned = 0;
      for (auto it = flight_.begin();
           it != flight_.end() && it->arrive_ns <= now + options_.lookahead_ns && n < kMaxTake;
           ++it, ++scanned) {
        if (!it->dropped) buffer[n++] = it->byte;
      }
      ssize_t put = 0;
      if (n > 0) {
        put = write(to_, buffer, n);
        if (put < 0) {
          if (errno != EINTR) blocked_ = true;  // the far side reads too slowly
          return;
        }
        log_bytes(to_name_, buffer, static_cast<size_t>(put));
      }
      size_t written = static_cast<size_t>(put);
      while (scanned > 0 && (written > 0 || flight_.front().dropped)) {
        if (!flight_.front().dropped) --written;
        flight_.pop_front();
        --scanned;
      }
      if (static_cast<size_t>(put) < n) blocked_ = true;
    }
  }

  int from_;
  int to_;
  const Options& options_;
  std::mt19937_64 random_;
  std::deque<InFlight> flight_;
  double free_at_ = 0;
  bool busy_ = false;
  bool blocked_ = false;
  bool dropped_ = false;
  const char* from_name_;
  const char* to_name_;
};

bool parse_number(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: linesim [--cps N] [--delay-ms N] [--corrupt P] [--drop P] [--seed N]\n"
               "               [--time SECONDS] [--link-a PATH] [--link-b PATH]\n"
               "               [--lookahead-ms N] [--log PATH]\n");
  return 2;
}

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    double number = 0;
    bool numeric = parse_number(value, &number);
    if (flag == "--cps" && numeric) {
      o->cps = number;
    } else if (flag == "--delay-ms" && numeric) {
      o->delay_ms = number;
    } else if (flag == "--corrupt" && numeric && number <= 1) {
      o->corrupt = number;
    } else if (flag == "--drop" && numeric && number <= 1) {
      o->drop = number;
    } else if (flag == "--seed" && numeric) {
      o->seed = static_cast<uint64_t>(number);
    } else if (flag == "--lookahead-ms" && numeric) {
      o->lookahead_ns = number * 1e6;
    } else if (flag == "--time" && numeric) {
      o->seconds = number;
    } else if (flag == "--link-a") {
      o->link[0] = value;
    } else if (flag == "--link-b") {
      o->link[1] = value;
    } else if (flag == "--log") {
      o->log = value;
    } else {
      return false;
    }
  }
  return true;
}

bool make_link(const std::string& link, const std::string& target) {
  if (link.empty()) return true;
  unlink(link.c_str());  // a stale link from an earlier run
  if (symlink(target.c_str(), link.c_str()) == 0) return true;
  std::fprintf(stderr, "linesim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
  return false;
}

void remove_link(const std::string& link, const std::string& target) {
  if (link.empty()) return;
  char buffer[512];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return;
  buffer[n] = '\0';
  if (target == buffer) unlink(link.c_str());  // only our own
}

void run(Pty* ptys, const Options& options) {
  Wire wires[2] = {
      Wire(ptys[0].master, ptys[1].master, options, options.seed, "A>", ">B"),
      Wire(ptys[1].master, ptys[0].master, options, options.seed ^ 0x9E3779B97F4A7C15u, "B>",
           ">A")};
  const double end =
      options.seconds > 0 ? static_cast<double>(now_ns()) + options.seconds * 1e9 : INFINITY;
  sigset_t during_poll;
  sigprocmask(SIG_SETMASK, nullptr, &during_poll);
  sigdelset(&during_poll, SIGTERM);
  sigdelset(&during_poll, SIGINT);
  while (!stop_requested) {
    double now = static_cast<double>(now_ns());
    if (now >= end) break;
    for (Wire& w : wires) w.step(now);
    struct pollfd fds[2] = {{ptys[0].master, 0, 0}, {ptys[1].master, 0, 0}};
    double wake = end;
    for (int d = 0; d < 2; ++d) {
      fds[d].events = static_cast<short>(fds[d].events | wires[d].from_events(now));
      fds[1 - d].events = static_cast<short>(fds[1 - d].events | wires[d].to_events(now));
      wake = std::fmin(wake, wires[d].next_wake(now));
    }
    struct timespec timeout;
    struct timespec* timeout_ptr = nullptr;
    if (std::isfinite(wake)) {
      double left = std::fmax(0, wake - now);
      timeout.tv_sec = static_cast<time_t>(left / 1e9);
      timeout.tv_nsec = static_cast<long>(std::fmod(left, 1e9));
      timeout_ptr = &timeout;
    }
    if (ppoll(fds, 2, timeout_ptr, &during_poll) < 0 && errno != EINTR) break;
    for (int d = 0; d < 2; ++d) {
      if (fds[1 - d].revents & POLLOUT) wires[d].unblock();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) return usage();
  signal(SIGPIPE, SIG_IGN);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, nullptr);  // delivered only inside ppoll
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  if (!options.log.empty()) {
    log_file = std::fopen(options.log.c_str(), "w");
    if (log_file == nullptr) {
      std::fprintf(stderr, "linesim: cannot write %s: %s\n", options.log.c_str(),
                   std::strerror(errno));
      return 1;
    }
    setvbuf(log_file, nullptr, _IOLBF, 0);
    log_start_ns = now_ns();
  }
  Pty ptys[2];
  for (Pty& pty : ptys) {
    if (!make_pty(&pty)) {
      std::fprintf(stderr, "linesim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
      return 1;
    }
  }
  if (!make_link(options.link[0], ptys[0].path) || !make_link(options.link[1], ptys[1].path)) {
    remove_link(options.link[0], ptys[0].path);
    return 1;
  }
  std::printf("A %s\nB %s\n", ptys[0].path.c_str(), ptys[1].path.c_str());
  std::fflush(stdout);
  run(ptys, options);
  remove_link(options.link[0], ptys[0].path);
  remove_link(options.link[1], ptys[1].path);
  return 0;
}
