// The C command: asks "Call who? ", picks nodes from the compiled node list
// and dials them in turn, round and round, until one answers or the
// operator presses Escape.
#pragma once

namespace otty {

void call_command();

}  // namespace otty
