// Start-up: the configuration step, the port, the banner, then the terminal
// loop until Quit.
#pragma once

#include <cstdint>
#include <string>

namespace otty {

// The whole program after the platform is installed: configuration, port,
// banner, then the terminal loop until Quit. Gives the exit status: 0 after
// Quit, 1 when the port cannot be opened.
int run_otty();
// The configuration step: CONFIG.ORV from the home directory, then the node
// list compile, then SYSTEM.ORV, leaving the home directory current. An
// error ends the program with its message (fatal.h).
void load_configuration();
// All of it after the configuration step.
int run_terminal();

// The banner's first line, "Orv TTY; Version 1.02, created on MM/DD/YY at
// HH:MM:SS\n", from the build's date and time.
std::string banner_first_line();

// The build stamp "MM/DD/YY at HH:MM:SS" from the compiler's __DATE__
// ("Mmm dd yyyy") and __TIME__, or from seconds since the epoch (UTC).
std::string build_stamp_of(const char* date, const char* time);
std::string build_stamp_of(int64_t epoch_seconds);

}  // namespace otty
