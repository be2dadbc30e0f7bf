// The operator's keys: a look at the next one, waiting for one, and the
// test for Escape that long operations make at their waiting points.
#pragma once

namespace otty {

// The waiting key value, or -1 when none is waiting.
int key_peek();
// Waits for a key; -1 only when the keyboard input has ended.
int key_read();
// 1 when a key was waiting and it was Escape (the key is taken either way).
// Inside an EscapeWatch: 1 once Escape has been pressed within it.
int operator_abort();

// While a watch is on, the line's waits watch the keyboard too: once the
// operator presses Escape, every read of the line returns -1 at once and no
// wait for room on the line goes on, until the outermost watch ends. So a
// far end that streams padding or stays silent cannot hold the keyboard:
// each loop of a method reaches its own Escape test within a wait slice.
// Other keys typed meanwhile are dropped. Watches nest; a watch that
// leaves Escape (the remote answerer's) lets the terminal loop act on it.
class EscapeWatch {
 public:
  enum Escape { kTake, kLeave };
  explicit EscapeWatch(Escape escape = kTake);
  ~EscapeWatch();
  EscapeWatch(const EscapeWatch&) = delete;
  EscapeWatch& operator=(const EscapeWatch&) = delete;

 private:
  Escape saved_;
};

// True once Escape was pressed inside the current watch (the keyboard is
// looked at now); false outside any watch.
bool escape_pressed();
// Forgets an Escape already acted on, so that a further one can end the
// next wait of the same watch.
void forget_escape();
// For the line's reads: true once Escape was pressed, with the keyboard
// looked at only now and then while bytes arrive without a wait (waiting
// says a wait is about to begin: the keyboard is looked at each time).
bool escape_stops_line(bool waiting);

}  // namespace otty
