// Loading and running a script: the Lua state, the otty table, the hook
// that watches the keyboard, and the outcome.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "script/script.h"
#include "script/session.h"
#include "serial/console_io.h"

namespace otty {

namespace {

// The error object of a stop (exit or Escape): its address, not a text, so
// that no message of the script's can pass for it.
const char kStopMark = 0;
const char kSessionKey = 0;
// Lua instructions between looks at the keyboard: about a millisecond.
constexpr int kHookInstructions = 100000;
constexpr int kErrorStatus = 2;
constexpr int kStoppedStatus = 1;
constexpr size_t kScriptMost = 4 * 1024 * 1024;

void watch_keyboard(lua_State* L, lua_Debug* /*ar*/) { check_stop(L); }

// exit(n), exit(true|false), exit(): as os.exit counts them.
int script_exit(lua_State* L) {
  ScriptSession& s = session_of(L);
  if (lua_isboolean(L, 1)) {
    s.exit_status = lua_toboolean(L, 1) ? 0 : 1;
  } else {
    s.exit_status = static_cast<int>(luaL_optinteger(L, 1, 0));
  }
  s.stopping = true;
  raise_stop(L);
}

void close_state(lua_State* L) { lua_close(L); }
using State = std::unique_ptr<lua_State, decltype(&close_state)>;

// The standard libraries, with print and os.exit the program's own: Lua's
// would write past the screen and end the program without putting the
// terminal back.
void open_libraries(lua_State* L, ScriptSession* session) {
  luaL_openlibs(L);
  lua_pushlightuserdata(L, session);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kSessionKey);
  lua_newtable(L);
  add_line_calls(L);
  add_transfer_calls(L);
  add_control_calls(L);
  lua_pushcfunction(L, script_exit);
  lua_setfield(L, -2, "exit");
  lua_getfield(L, -1, "print");
  lua_setglobal(L, "print");
  lua_getfield(L, -1, "exit");
  lua_setglobal(L, "exit");
  lua_setglobal(L, "otty");
  lua_getglobal(L, "os");
  lua_pushcfunction(L, script_exit);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
  lua_sethook(L, watch_keyboard, LUA_MASKCOUNT, kHookInstructions);
}

ScriptResult outcome(lua_State* L, int code, const ScriptSession& s) {
  ScriptResult r;
  if (code == LUA_OK) {
    r.status = s.last_expect_failed ? 1 : 0;
    return r;
  }
  if (lua_touserdata(L, -1) == &kStopMark || s.stopping) {
    r.end = s.escaped ? ScriptResult::End::kStopped : ScriptResult::End::kExit;
    r.status = s.escaped ? kStoppedStatus : s.exit_status;
    return r;
  }
  r.end = ScriptResult::End::kError;
  r.status = kErrorStatus;
  const char* text = lua_tostring(L, -1);
  r.message = text != nullptr ? text : "error object is not a string";
  return r;
}

ScriptResult run_chunk(std::string_view text, const std::string& name) {
  ScriptSession session;
  State state(luaL_newstate(), close_state);
  if (!state) return ScriptResult{ScriptResult::End::kError, kErrorStatus, name + ": out of memory"};
  lua_State* L = state.get();
  open_libraries(L, &session);
  // Text only: a precompiled chunk is not checked by Lua and can crash it.
  const std::string chunk_name = "@" + name;
  int code = luaL_loadbufferx(L, text.data(), text.size(), chunk_name.c_str(), "t");
  if (code != LUA_OK) {
    // Some load errors (a binary chunk) do not say whose they are.
    const char* why = lua_tostring(L, -1);
    if (why != nullptr && std::string_view(why).rfind(name + ":", 0) != 0) {
      lua_pushfstring(L, "%s: %s", name.c_str(), why);
    }
  } else {
    code = lua_pcall(L, 0, 0, 0);
  }
  lua_sethook(L, nullptr, 0, 0);  // the finalizers run in peace
  return outcome(L, code, session);
}

}  // namespace

ScriptSession& session_of(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kSessionKey);
  auto* s = static_cast<ScriptSession*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return *s;
}

void raise_stop(lua_State* L) {
  // Raised again at every instruction from now on, so that a pcall
  // around a call cannot catch it for good.
  lua_sethook(L, watch_keyboard, LUA_MASKCOUNT, 1);
  lua_pushlightuserdata(L, const_cast<char*>(&kStopMark));
  lua_error(L);
  __builtin_unreachable();
}

void check_stop(lua_State* L) {
  ScriptSession& s = session_of(L);
  if (!s.stopping && s.line.escape_seen()) {
    s.stopping = true;
    s.escaped = true;
  }
  if (s.stopping) raise_stop(L);
}

void raise_error(lua_State* L, const std::string& text) {
  luaL_error(L, "%s", text.c_str());
  __builtin_unreachable();
}

ScriptResult run_script_text(std::string_view text, const std::string& name) {
  ScriptResult r = run_chunk(text, name);
  const std::string said = script_outcome_text(r);
  if (!said.empty()) con_printf("%s\n", said.c_str());
  return r;
}

ScriptResult run_script_file(const std::string& path) {
  File file;
  std::string text;
  if (file.open_read(path.c_str())) {
    char piece[8192];
    long n = 0;
    while (text.size() <= kScriptMost && (n = file.read(piece, sizeof piece)) > 0) {
      text.append(piece, static_cast<size_t>(n));
    }
    if (n >= 0 && text.size() <= kScriptMost) return run_script_text(text, path);
  }
  const std::string why =
      text.size() > kScriptMost ? "larger than 4 MiB, not a script" : std::strerror(errno);
  ScriptResult r{ScriptResult::End::kError, kErrorStatus, path + ": " + why};
  con_printf("%s\n", script_outcome_text(r).c_str());
  return r;
}

int run_script(const std::string& path) { return run_script_file(path).status; }

std::string script_outcome_text(const ScriptResult& r) {
  switch (r.end) {
    case ScriptResult::End::kError:
      return "Script error: " + r.message;
    case ScriptResult::End::kStopped:
      return "Script stopped";
    case ScriptResult::End::kExit:
    case ScriptResult::End::kFinished:
      break;
  }
  return r.status == 0 ? "" : "Script ended with status " + std::to_string(r.status);
}

}  // namespace otty
