// Two ends of a transfer in one test: each end runs in its own thread on its
// own fake line, console and clock, the two lines joined back to back. Only
// one end runs at a time; an end that waits hands over to the other, and
// the shared fake time moves on only when both wait, to the earlier of
// their deadlines. Deterministic, and long time-outs cost no real time.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/fake_platform.h"
#include "serial/serial.h"

namespace otty {

class LinkedPair {
 public:
  struct End;

  class Clock : public FakeClock {
   public:
    Clock(LinkedPair* pair, int index) : pair_(pair), index_(index) {}
    void wait(int milliseconds, std::span<Waitable* const>) override {
      pair_->wait(index_, milliseconds < 1 ? 1 : milliseconds);
    }

   private:
    LinkedPair* pair_;
    int index_;
  };

  struct End {
    End(LinkedPair* pair, int index) : clock(pair, index) {}
    Clock clock;
    FakeLine line{&clock};
    FakeConsole console{&clock};
  };

  LinkedPair() {
    for (int i = 0; i < 2; ++i) {
      FakeLine& other = ends_[1 - i].line;
      ends_[i].line.on_send = [&other](FakeLine&, std::string_view chunk) { other.inject(chunk); };
    }
  }

  End& end(int i) { return ends_[i]; }

  // Runs the two ends to their finish, end 0 first.
  void run(const std::function<void()>& first, const std::function<void()>& second) {
    running_ = 0;
    waiting_[1] = true;
    wake_at_[1] = 0;
    std::thread other([&] { body(1, second); });
    body(0, first);
    other.join();
  }

 private:
  void body(int i, const std::function<void()>& work) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      turn_.wait(lock, [&] { return running_ == i; });
      sync_clock(i);
    }
    set_platform(Platform{&ends_[i].line, &ends_[i].console, &ends_[i].clock});
    com_open(0);
    work();
    com_close();
    std::lock_guard<std::mutex> lock(mutex_);
    done_[i] = true;
    hand_over(i);
  }

  void wait(int i, int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_[i] = true;
    wake_at_[i] = now_ + milliseconds;
    hand_over(i);
    turn_.wait(lock, [&] { return running_ == i; });
    sync_clock(i);
  }

  // Picks who runs next: whoever has input or the earlier deadline; on a
  // tie, the end that did not just run.
  void hand_over(int from) {
    int best = -1;
    int64_t best_at = 0;
    for (int k : {1 - from, from}) {
      if (done_[k] || !waiting_[k]) continue;
      const int64_t at = ends_[k].line.pending_input() > 0 ? now_ : wake_at_[k];
      if (best == -1 || at < best_at) {
        best = k;
        best_at = at;
      }
    }
    running_ = best;
    if (best != -1) {
      now_ = std::max(now_, best_at);
      waiting_[best] = false;
    }
    turn_.notify_all();
  }

  void sync_clock(int i) {
    Clock& clock = ends_[i].clock;
    if (now_ > clock.now_ms()) clock.advance(now_ - clock.now_ms());
  }

  End ends_[2] = {End(this, 0), End(this, 1)};
  std::mutex mutex_;
  std::condition_variable turn_;
  int64_t now_ = 0;
  int running_ = 0;
  bool waiting_[2] = {false, false};
  bool done_[2] = {false, false};
  int64_t wake_at_[2] = {0, 0};
};

}  // namespace otty
