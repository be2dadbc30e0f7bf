// What a wait watches: the line and the keyboard each offer a descriptor, the
// readiness they wait for, and what to do when poll() finds it, so that the
// wait knows no kind of line or console by name.
#pragma once

namespace otty {

class Waitable {
 public:
  virtual ~Waitable() = default;

  // A descriptor to poll; -1 when there is none now (a fake, or nothing new
  // can arrive until the program reads what is there).
  virtual int poll_fd() const = 0;

  // Which readiness of poll_fd() a wait wakes for: a network line also
  // waits for room to send what it holds, or for its connection to complete.
  static constexpr int kPollInput = 1;
  static constexpr int kPollOutput = 2;
  virtual int poll_interest() const { return kPollInput; }
  // What poll() found on poll_fd() (its revents, never 0), so that whatever
  // woke the wait does not wake the next one unless it is new.
  virtual void note_poll(short revents) { (void)revents; }
  // Every wait ends with this, once its time has passed: a fake's peer acts.
  virtual void waited() {}
};

}  // namespace otty
