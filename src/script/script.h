// Scripts: a Lua 5.4 program drives the line as a person at the keys would
// (send, expect, sleep, transfers, remote-control requests) through the
// table `otty`, over the same seams as the rest of the program.
//
// The script's own errors name its file and line; Escape stops it at its
// next call or within a fraction of a second of pure Lua. The screen shows
// the line as in terminal mode, with the script's print() among it.
#pragma once

#include <string>
#include <string_view>

namespace otty {

struct ScriptResult {
  enum class End {
    kFinished,  // ran to its end
    kExit,      // called exit(n)
    kError,     // did not load, or raised an error
    kStopped,   // Escape
  };
  End end = End::kFinished;
  // For the program's exit status: n of exit(n); at the end 1 when the
  // last expect timed out, else 0; 2 after an error; 1 when stopped.
  int status = 0;
  // The error as Lua gives it, "file:line: what", for kError.
  std::string message;
};

// Runs the script in the file at path, read as text (never a precompiled
// chunk). The outcome is also shown on the screen unless it finished
// with status 0.
ScriptResult run_script_file(const std::string& path);
// The same for a script given as text; name stands for its file in
// messages.
ScriptResult run_script_text(std::string_view text, const std::string& name);

// run_script_file's status alone, for the terminal's X and start-up.
int run_script(const std::string& path);

// The line that ends a script on the screen, or "" when there is nothing
// to say (finished, status 0).
std::string script_outcome_text(const ScriptResult& result);

}  // namespace otty
