// A scripted far end for the network lines: connects (or fails) when told,
// takes what the line sends, hands it what the test injects, and runs on a
// clock of its own that advances only when the line waits.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "platform/lines/line_net.h"

namespace otty {

struct FakeNet {
  int64_t now = 0;
  // What the next socket does on connect.
  NetSocket::State outcome = NetSocket::State::kOpen;  // kConnecting: never answers
  NetSocket::Failure failure = NetSocket::Failure::kRefused;
  std::string failure_text = "Connection refused";
  int64_t connect_ms = 10;
  std::string host;
  int port = 0;
  int connects = 0;
  // The far end of the socket made last.
  std::string sent;
  std::string incoming;
  bool peer_closed = false;
  bool open = false;
  size_t room = SIZE_MAX;  // bytes the system takes before it is full
  int columns = 80, rows = 24;
  bool window_new = true;

  std::string take_sent() {
    std::string s;
    s.swap(sent);
    return s;
  }

  NetEnvironment environment();
};

class FakeSocket : public NetSocket {
 public:
  explicit FakeSocket(FakeNet* net) : net_(net) {}
  void connect(const std::string& host, int port) override {
    net_->host = host;
    net_->port = port;
    ++net_->connects;
    net_->sent.clear();
    net_->incoming.clear();
    net_->peer_closed = false;
    started_ = net_->now;
    state_ = State::kConnecting;
  }
  State progress() override {
    if (state_ == State::kConnecting && net_->now - started_ >= net_->connect_ms &&
        net_->outcome != State::kConnecting) {
      state_ = net_->outcome;
    }
    if (state_ == State::kOpen && net_->peer_closed && net_->incoming.empty()) {
      state_ = State::kClosed;
    }
    net_->open = state_ == State::kOpen;
    return state_;
  }
  Failure failure() const override {
    return state_ == State::kFailed ? net_->failure : Failure::kNone;
  }
  std::string failure_text() const override { return net_->failure_text; }
  size_t receive(uint8_t* buffer, size_t n) override {
    if (progress() != State::kOpen) return 0;
    size_t count = std::min(n, net_->incoming.size());
    net_->incoming.copy(reinterpret_cast<char*>(buffer), count);
    net_->incoming.erase(0, count);
    progress();
    return count;
  }
  size_t send(const uint8_t* bytes, size_t n) override {
    if (progress() != State::kOpen) return 0;
    size_t count = std::min(n, net_->room);
    net_->room -= net_->room == SIZE_MAX ? 0 : count;
    net_->sent.append(reinterpret_cast<const char*>(bytes), count);
    return count;
  }
  size_t unsent() override { return 0; }
  void close() override {
    state_ = State::kIdle;
    net_->open = false;
  }
  int fd() const override { return -1; }
  void wait(int milliseconds) override { net_->now += milliseconds; }

 private:
  FakeNet* net_;
  State state_ = State::kIdle;
  int64_t started_ = 0;
};

inline NetEnvironment FakeNet::environment() {
  return NetEnvironment{[this] { return std::unique_ptr<NetSocket>(new FakeSocket(this)); },
                        [this] { return now; },
                        [this](int* c, int* r) {
                          if (!window_new) return false;
                          window_new = false;
                          *c = columns;
                          *r = rows;
                          return true;
                        }};
}

// Telnet bytes written as text: "IAC WILL 0" style is clumsy, so helpers.
inline std::string iac(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace otty
