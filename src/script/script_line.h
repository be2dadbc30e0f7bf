// What a script does on the line, without Lua: the line's bytes shown on the
// screen and kept for expect, text sent in pieces, waits that end on a
// deadline, and Escape seen by every one of them.
//
// A script never blocks the keyboard: each wait is at most one slice of
// wait_for_input() (100 ms), after which the line is read and the keyboard
// looked at, so Escape stops a script within half a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "serial/keyboard.h"

namespace otty {

// The console a script's calls see: the operator's, except that a prompt
// for a typed line gets the reply the script gave for it, once, or else
// finds the input ended, so that a script never waits for typing; and an
// Escape taken by anyone is remembered, so that one a transfer took and
// then forgot (as spent on the transfer) stops the script too.
class ScriptConsole : public Console {
 public:
  explicit ScriptConsole(Console* inner) : inner_(inner) {}

  void give_reply(std::string reply) {
    reply_ = std::move(reply);
    has_reply_ = true;
  }

  int key_peek() override { return inner_->key_peek(); }
  int key_take() override;
  bool escape_taken() const { return escape_taken_; }
  bool input_ended() override { return inner_->input_ended(); }
  void write(std::string_view text) override { inner_->write(text); }
  void write_received(const uint8_t* bytes, size_t n) override {
    inner_->write_received(bytes, n);
  }
  bool read_line(std::string* line) override;
  int poll_fd() const override { return inner_->poll_fd(); }
  int poll_interest() const override { return inner_->poll_interest(); }
  void note_poll(short revents) override { inner_->note_poll(revents); }
  void waited() override { inner_->waited(); }

 private:
  Console* inner_;
  bool has_reply_ = false;
  std::string reply_;
  bool escape_taken_ = false;
};

// A deadline on the clock seam, in hundredths of a second of the day.
struct ScriptDeadline {
  uint32_t at = 0;
};
// seconds from now (at most 12 hours; below 0 is now).
ScriptDeadline deadline_in(double seconds);
bool deadline_passed(ScriptDeadline deadline);

class ScriptLine {
 public:
  // What arrived and was not yet taken by a match; the oldest bytes go
  // beyond this, so that a script that never expects holds no more.
  static constexpr size_t kKeptMost = 64 * 1024;

  // Watches for Escape (serial/keyboard.h) and puts the script's console
  // in front of this thread's for the lifetime of the object.
  ScriptLine();
  ~ScriptLine();
  ScriptLine(const ScriptLine&) = delete;
  ScriptLine& operator=(const ScriptLine&) = delete;

  // Shows and keeps whatever has arrived; true when anything did.
  bool pump();
  // One step of a wait: at most 100 ms, then the line and the keyboard.
  // False once Escape was pressed (now or during an earlier call).
  bool wait_step(ScriptDeadline deadline);
  // Waits until the deadline, showing the line. False on Escape.
  bool sleep_until(ScriptDeadline deadline);
  // Sends the bytes as the line takes them, showing what arrives meanwhile.
  enum class SendEnd { kSent, kEscape, kStalled, kNoLine };
  SendEnd send(std::string_view bytes);

  bool escape_seen();
  // The answer to the next prompt for a typed line (the name an XMODEM
  // receive asks for).
  void give_reply(std::string reply) { console_.give_reply(std::move(reply)); }
  const std::string& received() const { return received_; }
  // Bytes received since the start, kept or not: a wait that saw this
  // unchanged has nothing new to match.
  uint64_t arrived() const { return arrived_; }
  // Drops what was received up to end (a match has used it).
  void consume(size_t end);

 private:
  void keep(const uint8_t* bytes, size_t n);

  EscapeWatch watch_;
  ScriptConsole console_;
  Platform outer_;
  std::string received_;
  uint64_t arrived_ = 0;
};

}  // namespace otty
