// The terminal loop: bytes from the line to the screen, keys to the line,
// Escape into command mode, ENQ to the remote-control answerer.
#pragma once

namespace otty {

// One pass of the terminal loop: what has arrived goes to the screen, one
// waiting key is served, and with nothing to do it waits for input (at most
// 100 ms). False once the operator has quit.
bool terminal_step();

}  // namespace otty
