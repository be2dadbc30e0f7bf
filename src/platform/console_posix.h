// The operator's terminal: the keyboard on standard input, the screen on
// standard output.
//
// On a terminal the keyboard is raw (no echo, no signals: Ctrl-C is a key)
// from the first key read on, except while a reply line is typed with the
// terminal's own echo and editing. console_restore_terminal() puts the
// terminal back; the exit handlers (signals.h) call it on every way out.
// Input that is not a terminal is read as bytes, one key each; in_fd -1
// is no keyboard: its input has ended from the start.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/console_keys.h"

namespace otty {

class PosixConsole : public Console {
 public:
  explicit PosixConsole(int in_fd = 0, int out_fd = 1);

  int key_peek() override;
  int key_take() override;
  std::string key_sequence() const override { return last_sequence_; }
  bool input_ended() override;
  void write(std::string_view text) override;
  void write_received(const uint8_t* bytes, size_t n) override;
  bool read_line(std::string* line) override;
  int poll_fd() const override;
  // poll() found the keyboard readable: take in what is there, so that the
  // next poll() blocks even when nobody reads keys.
  void note_poll(short revents) override;
  void set_never_wait(bool on) override;
  // What the screen could not take is offered to it again.
  void waited() override;
  ~PosixConsole() override;
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

 private:
  void start_keyboard();
  void set_raw(bool raw);
  void update_line_ends();
  void pull(int timeout_ms);
  void keyboard_ended(bool hung_up);
  KeyDecode decode(bool complete) const;
  KeyDecode decode_front();
  bool read_line_bytes(std::string* line);
  bool read_line_cooked(std::string* line);
  bool take_waiting_cooked();
  void drop_sequence_rest();
  void write_all(std::string_view bytes);
  void write_waiting(std::string_view bytes);
  void keep(std::string_view bytes);
  void write_kept_now();
  int quick_fd();

  int in_fd_;
  int out_fd_;
  bool in_tty_;
  bool out_tty_;
  bool keys_utf8_;    // typed UTF-8 goes to the line as code page 437
  bool screen_utf8_;  // line bytes are shown as code page 437 in UTF-8
  bool started_ = false;
  bool ended_ = false;
  bool input_waiting_ = false;  // more than the buffer holds is waiting
  bool convert_lf_ = false;
  size_t peeked_used_ = 0;
  std::string last_sequence_;
  std::string pending_;  // bytes read, not yet taken as keys
  std::string out_;
  bool never_wait_ = false;
  int quick_fd_ = -1;  // the screen opened again without blocking; -2: cannot be
  std::string kept_;   // what the screen has not taken yet
};

// Puts the terminal back as it was; async-signal-safe.
void console_restore_terminal();

}  // namespace otty
