// Every way out of the program puts the operator's terminal back: a normal
// exit, SIGTERM, SIGHUP, SIGINT and SIGQUIT (which end the program), a
// crash, and running out of memory ("ALLOC", exit code 7).
#pragma once

namespace otty {

void install_exit_handlers();

// Out of memory: "ALLOC" on the console, the terminal restored, exit code 7.
[[noreturn]] void exit_out_of_memory();

}  // namespace otty
