// The otty table's calls on the line: send, expect, sleep, print,
// line_status and hang_up.
#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <string>

#include "script/session.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/screen_path.h"

namespace otty {

namespace {

constexpr double kExpectSeconds = 10;
const char kFindKey = 0;  // string.find, as it was before the script ran
constexpr double kDtrLowSeconds = 1;
constexpr double kSettleSeconds = 2;

int script_send(lua_State* L) {
  size_t n = 0;
  const char* text = luaL_checklstring(L, 1, &n);
  check_stop(L);
  switch (session_of(L).line.send(std::string_view(text, n))) {
    case ScriptLine::SendEnd::kSent:
      return 0;
    case ScriptLine::SendEnd::kEscape:
      check_stop(L);
      return 0;
    case ScriptLine::SendEnd::kStalled:
      raise_error(L, "send: the line took nothing for 15 seconds (flow control held?)");
    case ScriptLine::SendEnd::kNoLine:
      break;
  }
  raise_error(L, "send: the line is not open");
}

// string.find of the received text with pattern number i of the table at
// patterns; pushes its results and gives their count (0: no match, and
// nothing pushed).
int find(lua_State* L, int patterns, lua_Integer i) {
  const int base = lua_gettop(L);
  const std::string& text = session_of(L).line.received();
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kFindKey);
  lua_pushlstring(L, text.data(), text.size());
  lua_rawgeti(L, patterns, i);
  if (lua_pcall(L, 2, LUA_MULTRET, 0) != LUA_OK) {
    raise_error(L, std::string("expect: pattern ") + std::to_string(i) + ": " +
                       lua_tostring(L, -1));
  }
  if (lua_isnil(L, base + 1)) {
    lua_settop(L, base);
    return 0;
  }
  return lua_gettop(L) - base;
}

// The pattern whose match ends first in what was received (the first
// listed on a tie): pushes its number and its captures, or the text
// matched when it has none, and takes the received text up to its end.
int take_match(lua_State* L, int patterns, lua_Integer count) {
  lua_Integer best = 0;
  lua_Integer best_end = 0;
  for (lua_Integer i = 1; i <= count; ++i) {
    const int results = find(L, patterns, i);
    if (results == 0) continue;
    const lua_Integer end = lua_tointeger(L, -results + 1);
    lua_pop(L, results);
    if (best == 0 || end < best_end) {
      best = i;
      best_end = end;
    }
  }
  if (best == 0) return 0;
  const int results = find(L, patterns, best);
  const int top = lua_gettop(L);
  const lua_Integer start = lua_tointeger(L, top - results + 1);
  lua_pushinteger(L, best);
  lua_replace(L, top - results + 1);  // the start becomes the number
  lua_remove(L, top - results + 2);   // and the end goes
  int pushed = results - 1;
  if (pushed == 1) {
    const std::string& text = session_of(L).line.received();
    lua_pushlstring(L, text.data() + start - 1, static_cast<size_t>(best_end - start + 1));
    ++pushed;
  }
  session_of(L).line.consume(static_cast<size_t>(best_end));
  return pushed;
}

// expect(pattern | {patterns...} [, seconds])
int script_expect(lua_State* L) {
  lua_Integer count = 1;
  if (lua_type(L, 1) == LUA_TTABLE) {
    count = luaL_len(L, 1);
    luaL_argcheck(L, count > 0, 1, "no patterns");
    for (lua_Integer i = 1; i <= count; ++i) {
      luaL_argcheck(L, lua_rawgeti(L, 1, i) == LUA_TSTRING, 1, "patterns must be strings");
      lua_pop(L, 1);
    }
  } else {
    luaL_checkstring(L, 1);
  }
  const double seconds = luaL_optnumber(L, 2, kExpectSeconds);
  lua_settop(L, 1);
  if (lua_type(L, 1) != LUA_TTABLE) {
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_replace(L, 1);
  }
  check_stop(L);
  ScriptSession& s = session_of(L);
  const ScriptDeadline deadline = deadline_in(seconds);
  s.line.pump();
  uint64_t seen = UINT64_MAX;
  for (;;) {
    if (s.line.arrived() != seen) {
      seen = s.line.arrived();
      if (const int results = take_match(L, 1, count)) {
        s.last_expect_failed = false;
        return results;
      }
    }
    if (deadline_passed(deadline)) break;
    if (!s.line.wait_step(deadline)) check_stop(L);
  }
  s.last_expect_failed = true;
  lua_pushnil(L);
  return 1;
}

int script_sleep(lua_State* L) {
  const double seconds = luaL_checknumber(L, 1);
  check_stop(L);
  if (!session_of(L).line.sleep_until(deadline_in(seconds))) check_stop(L);
  return 0;
}

// print(...): as Lua's print, on the screen among the line's text.
int script_print(lua_State* L) {
  const int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_addchar(&b, '\n');
  luaL_pushresult(&b);
  con_puts(lua_tostring(L, -1));
  screen_resume();  // the line's next byte begins a line
  check_stop(L);
  return 0;
}

struct SignalName {
  ModemSignal signal;
  const char* name;
};
constexpr SignalName kSignals[] = {{kSignalDtr, "dtr"}, {kSignalRts, "rts"}, {kSignalCts, "cts"},
                                   {kSignalDsr, "dsr"}, {kSignalDcd, "dcd"}, {kSignalRi, "ri"}};

// line_status(): open, line, baud, framing, carrier, and each modem line
// the line can tell (absent where it cannot).
int script_line_status(lua_State* L) {
  check_stop(L);
  Line* line = platform().line;
  lua_createtable(L, 0, 11);
  lua_pushboolean(L, line != nullptr && line->is_open());
  lua_setfield(L, -2, "open");
  lua_pushstring(L, com_describe().c_str());
  lua_setfield(L, -2, "line");
  lua_pushinteger(L, com_current_baud());
  lua_setfield(L, -2, "baud");
  lua_pushstring(L, framing_name(com_framing()).c_str());
  lua_setfield(L, -2, "framing");
  lua_pushboolean(L, com_carrier());
  lua_setfield(L, -2, "carrier");
  const ModemLines lines = com_modem_lines();
  for (const SignalName& s : kSignals) {
    if ((lines.known & s.signal) == 0) continue;
    lua_pushboolean(L, (lines.on & s.signal) != 0);
    lua_setfield(L, -2, s.name);
  }
  return 1;
}

// The modem's hang-up, step for step, with its waits the script's own so
// that Escape is seen during them; DTR is up again however it ends.
int script_hang_up(lua_State* L) {
  check_stop(L);
  ScriptSession& s = session_of(L);
  com_drain_output();
  com_set_dtr(false);
  const bool low = s.line.sleep_until(deadline_in(kDtrLowSeconds));
  if (low && com_carrier() && com_carrier_has_signal()) {
    con_puts("- \aUnable to force carrier off\a\n");
  }
  com_set_dtr(true);
  if (!low || !s.line.sleep_until(deadline_in(kSettleSeconds))) check_stop(L);
  s.line.pump();
  s.line.consume(s.line.received().size());
  return 0;
}

constexpr luaL_Reg kCalls[] = {
    {"send", script_send},     {"expect", script_expect},           {"sleep", script_sleep},
    {"print", script_print},   {"line_status", script_line_status}, {"hang_up", script_hang_up},
    {nullptr, nullptr},
};

}  // namespace

void add_line_calls(lua_State* L) {
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "find");
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kFindKey);
  lua_pop(L, 1);
  luaL_setfuncs(L, kCalls, 0);
}

}  // namespace otty
