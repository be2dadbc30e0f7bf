// A network line that the far end closed, as terminal mode shows it: the
// closing said once, and keys typed into the closed line answered with
// what to do, at most once every 5 s, instead of vanishing.
#pragma once

namespace otty {

// Called each step of the terminal loop: says "Connection closed by
// HOST:PORT" once for each closing.
void watch_closed_line();
// For a key typed in terminal mode: true when the line is closed (the key
// is not sent; a reminder is shown now and then).
bool key_into_closed_line();

}  // namespace otty
