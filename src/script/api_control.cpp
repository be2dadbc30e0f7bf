// The otty table's control of the line: set{baud=, framing=, flow=, dtr=, rts=},
// send_break(), connect() and the session log.
#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <string>

#include "base/framing.h"
#include "script/session.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/connect.h"
#include "terminal/screen_path.h"
#include "terminal/session_log.h"

namespace otty {

namespace {

constexpr const char* kSetKeys[] = {"baud", "framing", "flow", "dtr", "rts"};

// Every key of the table is one set knows, so that a misspelt one is not
// silently left out.
void check_set_keys(lua_State* L) {
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    lua_pop(L, 1);
    bool known = false;
    if (lua_type(L, -1) == LUA_TSTRING) {
      for (const char* key : kSetKeys) known = known || std::strcmp(lua_tostring(L, -1), key) == 0;
    }
    if (!known) {
      raise_error(L, std::string("set: unknown setting \"") + luaL_tolstring(L, -1, nullptr) +
                         "\" (baud, framing, flow, dtr, rts)");
    }
  }
}

void fail_unless(lua_State* L, bool done, const std::string& why) {
  if (!done) raise_error(L, "set: " + why);
}

void set_signal(lua_State* L, const char* key, ModemSignal signal) {
  if (lua_getfield(L, 1, key) == LUA_TNIL) return;
  fail_unless(L, lua_isboolean(L, -1), std::string(key) + " is true or false");
  std::string why;
  fail_unless(L, com_set_signal(signal, lua_toboolean(L, -1), &why), why);
}

// set{...}: framing first, so that the speed is asked for with it; each
// failure is an error that says what the line could not do.
int script_set(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  check_set_keys(L);
  check_stop(L);
  if (lua_getfield(L, 1, "framing") != LUA_TNIL) {
    Framing framing;
    const char* text = luaL_tolstring(L, -1, nullptr);
    fail_unless(L, parse_framing(text, &framing),
                std::string("framing \"") + text +
                    "\" is not data bits 5-8, parity N E O M S and stop bits 1 or 2, as 8N1");
    std::string why;
    fail_unless(L, com_set_framing(framing, &why), why);
  }
  if (lua_getfield(L, 1, "baud") != LUA_TNIL) {
    const lua_Integer baud = luaL_checkinteger(L, -1);
    const std::string typed = std::to_string(baud);
    fail_unless(L, baud > 0 && baud <= 4'000'000 && com_set_baud(static_cast<int>(baud)),
                "the port refused " + typed + " baud; the line runs at " +
                    std::to_string(com_current_baud()));
  }
  if (lua_getfield(L, 1, "flow") != LUA_TNIL) {
    const std::string flow = luaL_tolstring(L, -1, nullptr);
    fail_unless(L, flow == "none" || flow == "rtscts" || flow == "xonxoff",
                "flow \"" + flow + "\" is none, rtscts or xonxoff");
    std::string why;
    fail_unless(L, com_set_flow(flow, &why), why);
  }
  set_signal(L, "dtr", kSignalDtr);
  set_signal(L, "rts", kSignalRts);
  return 0;
}

int script_send_break(lua_State* L) {
  check_stop(L);
  std::string why;
  if (!com_send_break(&why)) raise_error(L, "send_break: " + why);
  return 0;
}

// connect([line]): the N key's connect, to a line given as on the command
// line or, without one, the line the program started with. True, or nil
// and why; a form OTTY does not know keeps the old line. What the old line
// said is not there to be matched on the new one.
int script_connect(lua_State* L) {
  const std::string line = luaL_optstring(L, 1, "");
  check_stop(L);
  ScriptSession& s = session_of(L);
  s.line.pump();
  std::string error;
  const ConnectEnd end = connect_line(line, &error);
  s.line.consume(s.line.received().size());
  check_stop(L);
  if (end == ConnectEnd::kConnected) {
    con_printf("Connected to %s\n", com_describe().c_str());
    screen_resume();
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushnil(L);
  lua_pushstring(L, error.c_str());
  return 2;
}

// log(file) opens the session log (appending), log() closes it.
int script_log(lua_State* L) {
  const char* path = luaL_optstring(L, 1, nullptr);
  check_stop(L);
  if (path == nullptr) {
    log_close();
    return 0;
  }
  std::string why;
  if (!log_open(path, &why)) raise_error(L, "log: " + why);
  return 0;
}

constexpr luaL_Reg kCalls[] = {
    {"set", script_set},
    {"send_break", script_send_break},
    {"connect", script_connect},
    {"log", script_log},
    {nullptr, nullptr},
};

}  // namespace

void add_control_calls(lua_State* L) { luaL_setfuncs(L, kCalls, 0); }

}  // namespace otty
