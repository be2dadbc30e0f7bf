// The console seam: the operator's keyboard and screen. The keyboard is a
// Waitable: a wait wakes when a key may be waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/waitable.h"

namespace otty {

class Console : public Waitable {
 public:
  virtual ~Console() = default;

  // Key values as the PC keyboard gives them: the character code in the low
  // 8 bits, 0 for function and cursor keys. -1: no key waiting.
  virtual int key_peek() = 0;
  // Takes the waiting key; -1 when none is waiting (callers wait first).
  virtual int key_take() = 0;
  // The bytes of the key last taken when it was an escape sequence (its
  // value then has character code 0); empty otherwise.
  virtual std::string key_sequence() const { return {}; }
  // True once the keyboard can deliver nothing more (end of a pipe).
  virtual bool input_ended() = 0;

  // The program's messages; a line feed reaches a terminal as CR LF.
  virtual void write(std::string_view text) = 0;
  // Bytes from the line in terminal mode, shown as the PC would show them.
  virtual void write_received(const uint8_t* bytes, size_t n) = 0;

  // During a transfer no write may wait for the screen: what it cannot take
  // at once is kept and written later (a status line without a line feed
  // is merged into the next), and leaving this mode writes what is kept,
  // waiting as long as that takes.
  virtual void set_never_wait(bool on) { (void)on; }

  // A reply line typed with echo and line editing, without its line feed.
  // Callers apply their own length limits. False when input has ended. A
  // line that the Escape key ended holds it (0x1B) as its last byte.
  virtual bool read_line(std::string* line) = 0;
};

}  // namespace otty
