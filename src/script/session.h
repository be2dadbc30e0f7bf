// Inside the script runner: the state one running script shares between
// the calls of the otty table.
#pragma once

#include <string>

#include "script/script_line.h"

struct lua_State;

namespace otty {

struct ScriptSession {
  ScriptLine line;
  // Set by exit() or Escape; every later call and the instruction hook
  // raise the stop again, so that a script's pcall cannot keep it going.
  bool stopping = false;
  bool escaped = false;
  int exit_status = 0;
  bool last_expect_failed = false;
};

ScriptSession& session_of(lua_State* L);
// Raises the error that ends the script (exit or Escape); never returns.
[[noreturn]] void raise_stop(lua_State* L);
// Raises the stop when Escape was pressed or the script is ending.
void check_stop(lua_State* L);
// Raises "file:line: text" for the calling line of the script.
[[noreturn]] void raise_error(lua_State* L, const std::string& text);

// Registers the calls into the otty table on top of the stack.
void add_line_calls(lua_State* L);
void add_transfer_calls(lua_State* L);
void add_control_calls(lua_State* L);

}  // namespace otty
