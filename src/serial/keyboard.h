// The operator's keys: a look at the next one, waiting for one, and the
// test for Escape that long operations make at their waiting points.
#pragma once

namespace otty {

// The waiting key value, or -1 when none is waiting.
int key_peek();
// Waits for a key; -1 only when the keyboard input has ended.
int key_read();
// 1 when a key was waiting and it was Escape (the key is taken either way).
int operator_abort();

}  // namespace otty
