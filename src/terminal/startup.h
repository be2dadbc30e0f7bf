// Start-up: the configuration step, the port, the banner, then the terminal
// loop until Quit.
#pragma once

#include <cstdint>
#include <string>

namespace otty {

struct CommandLine;

// The whole program after the platform is installed: what the command line
// overrides, configuration, port, banner, then the terminal loop until
// Quit. Gives the exit status: 0 after Quit, 1 when the port cannot be
// opened or the environment holds a value OTTY does not know.
int run_otty(const CommandLine& command_line);
// The configuration step: CONFIG.ORV from the home directory, then the node
// list compile, then SYSTEM.ORV, leaving the home directory current. An
// error ends the program with its message (fatal.h), a missing CONFIG.ORV
// too unless defaults_allowed: then the defaults stand and the result is
// true.
bool load_configuration(bool defaults_allowed = false);

// What the terminal step takes from the start.
struct TerminalStart {
  bool wait = false;  // a device not there yet is waited for
  std::string note;   // a line shown under the banner
};
// All of it after the configuration step.
int run_terminal(const TerminalStart& start = {});

// The banner's first line, "Orv TTY; Version 1.02, created on MM/DD/YY at
// HH:MM:SS\n", from the build's date and time.
std::string banner_first_line();

// The build stamp "MM/DD/YY at HH:MM:SS" from the compiler's __DATE__
// ("Mmm dd yyyy") and __TIME__, or from seconds since the epoch (UTC).
std::string build_stamp_of(const char* date, const char* time);
std::string build_stamp_of(int64_t epoch_seconds);

}  // namespace otty
