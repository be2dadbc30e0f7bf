// A trace of the calls active at this point, for the TRACE exit routine.
#pragma once

namespace otty {

// Writes the active calls to the standard error stream, one per line.
void write_call_trace();

}  // namespace otty
