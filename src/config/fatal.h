// Ending the program: the fatal-error sequence and the exit routine.
//
// Every fatal error of the program arises during start-up, where the
// parsers hand their message back and start-up alone calls fatal_error. It
// writes the message on standard error between two line feeds, releases the
// port, writes SYSTEM.ORV back only if it was loaded, returns to the start
// directory and ends with status 1.
#pragma once

namespace otty {

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The second half of the fatal sequence: state saved (if loaded), start
// directory current, resident service told.
void exit_cleanup();

// The program's exit routine: writes the call trace when TRACE asks for it
// (any nonzero value for a nonzero status; values whose low byte is 128..255
// for every end), then ends the program with status.
[[noreturn]] void program_exit(int status);

// Called first by program_exit, e.g. to restore the terminal; one hook.
void set_exit_hook(void (*hook)());

}  // namespace otty
