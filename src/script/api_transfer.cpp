// The otty table's transfers: send_file and receive_files by any method,
// and the remote-control requests ask and give. Each gives the count of
// files delivered or received; Escape during one stops the script too.
#include <lauxlib.h>
#include <lua.h>

#include <cctype>
#include <string>

#include "config/config.h"
#include "script/session.h"
#include "terminal/remote.h"
#include "terminal/screen_path.h"
#include "transfer/batch.h"

namespace otty {

namespace {

struct MethodName {
  const char* key;  // as in the M dialogue
  TransferMethod method;
};
constexpr MethodName kMethods[] = {
    {"S", kHalyxlink}, {"X", kXmodem},  {"7", kModem7},
    {"Y", kYmodem},    {"G", kYmodemG}, {"Z", kZmodem},
    {"K", kKermit},
};

bool same_text(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

// The method argument: its name or its key in the M dialogue, any case;
// absent, the terminal's current method.
TransferMethod method_arg(lua_State* L, int arg) {
  if (lua_isnoneornil(L, arg)) return transfer_method;
  const std::string given = luaL_checkstring(L, arg);
  for (const MethodName& m : kMethods) {
    if (same_text(given, m.key) || same_text(given, method_name(m.method))) return m.method;
  }
  std::string known;
  for (const MethodName& m : kMethods) known += std::string(known.empty() ? "" : ", ") + method_name(m.method);
  raise_error(L, "unknown transfer method \"" + given + "\" (" + known + ")");
}

// Names as one text: a string as it is, a table of strings joined by blanks.
std::string names_arg(lua_State* L, int arg) {
  if (lua_type(L, arg) != LUA_TTABLE) return luaL_checkstring(L, arg);
  std::string list;
  const lua_Integer n = luaL_len(L, arg);
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, arg, i);
    luaL_argcheck(L, lua_type(L, -1) == LUA_TSTRING, arg, "names must be strings");
    if (!list.empty()) list += ' ';
    list += lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  return list;
}

// The line is the transfer's from now on; the log says where it took
// place, as for R and T.
void begin_transfer(lua_State* L) {
  check_stop(L);
  screen_log_note("file transfer");
}

// The count, once a stop (an Escape the transfer took) has had its say.
int give_count(lua_State* L, int count) {
  screen_resume();  // after the transfer's messages the line begins a line
  session_of(L).line.consume(session_of(L).line.received().size());
  check_stop(L);
  lua_pushinteger(L, count);
  return 1;
}

// send_file(names [, method])
int script_send_file(lua_State* L) {
  const std::string names = names_arg(L, 1);
  const TransferMethod method = method_arg(L, 2);
  begin_transfer(L);
  return give_count(L, transmit_files(method, names.c_str()));
}

// receive_files([method [, name]]): XMODEM sends no name, the script
// gives it.
int script_receive_files(lua_State* L) {
  const TransferMethod method = method_arg(L, 1);
  if (method == kXmodem) {
    luaL_argcheck(L, lua_type(L, 2) == LUA_TSTRING, 2,
                  "XMODEM needs the name to store the file as");
    session_of(L).line.give_reply(lua_tostring(L, 2));
  }
  begin_transfer(L);
  return give_count(L, receive_files(method));
}

// ask(names): a remote OTTY sends them by Halyxlink.
int script_ask(lua_State* L) {
  const std::string names = names_arg(L, 1);
  begin_transfer(L);
  send_ask_request(names.c_str());
  return give_count(L, receive_files(kHalyxlink));
}

// give(names): a remote OTTY takes them by Halyxlink.
int script_give(lua_State* L) {
  const std::string names = names_arg(L, 1);
  begin_transfer(L);
  send_give_request();
  return give_count(L, transmit_files(kHalyxlink, names.c_str()));
}

constexpr luaL_Reg kCalls[] = {
    {"send_file", script_send_file}, {"receive_files", script_receive_files},
    {"ask", script_ask},             {"give", script_give},
    {nullptr, nullptr},
};

}  // namespace

void add_transfer_calls(lua_State* L) { luaL_setfuncs(L, kCalls, 0); }

}  // namespace otty
