// X in command mode, and the script that start-up runs: the runner itself
// lives above the terminal (script/), so it is handed in as a function.
#pragma once

#include <string>

namespace otty {

// Runs the script at path and gives its exit status; installed once by
// main before the terminal starts.
using ScriptRunner = int (*)(const std::string& path);
void set_script_runner(ScriptRunner runner);

// X: "Script? ", then the script of that name; an empty reply runs none.
void command_script();

// The script given on the command line, run once the line is open and the
// banner shown; batch: the program ends with its status instead of going on
// to the terminal loop.
void set_start_script(const std::string& path, bool batch);
// Runs the start script if there is one. True when the program ends now,
// with *status to exit with.
bool run_start_script(int* status);

}  // namespace otty
