-- Logs in to a board or a BBS, then leaves the session to the person at the keys.
--
--   BOARD_USER=root BOARD_PASSWORD=... otty --script examples/scripts/telnet_login.lua telnet://board:23
--
-- The password comes from the environment, never from the script's text.

local user = os.getenv("BOARD_USER") or "root"
local password = os.getenv("BOARD_PASSWORD")

for attempt = 1, 3 do
  otty.send("\r")
  local which = otty.expect({"[Ll]ogin: ?$", "[Pp]assword: ?$", "[#$>] ?$"}, 10)
  if which == 3 then break end           -- already logged in
  if which == 1 then
    otty.send(user .. "\r")
    which = otty.expect({"[Pp]assword: ?$", "[#$>] ?$"}, 10)
    if which == 2 then break end         -- no password asked
  end
  if which == 1 or which == 2 then
    if not password then
      print("telnet_login: set BOARD_PASSWORD")
      exit(1)
    end
    otty.send(password .. "\r")
    if otty.expect({"[#$>] ?$"}, 10) then break end
  end
  if attempt == 3 then
    print("telnet_login: no shell prompt after 3 attempts")
    exit(1)
  end
end
print("telnet_login: logged in as " .. user)
