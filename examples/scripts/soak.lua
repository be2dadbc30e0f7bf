-- Sends a file to a device and takes it back, 100 times, and counts failures.
-- The device runs a shell with rz and sz (or any receiver and sender of the
-- method, given as RECEIVE_COMMAND and SEND_COMMAND).
--
--   FILE=soak/test.bin otty --script examples/scripts/soak.lua --batch /dev/ttyUSB0
--
-- The copy that comes back lands in the current directory under the file's
-- own name, so FILE must be in another directory.

local file = os.getenv("FILE") or "soak/test.bin"
local method = os.getenv("METHOD") or "zmodem"
local rounds = tonumber(os.getenv("ROUNDS") or "100")
local receive_command = os.getenv("RECEIVE_COMMAND") or "rz"
local send_command = os.getenv("SEND_COMMAND") or "sz"
local name = file:match("[^/]*$")

local function contents(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local data = f:read("a")
  f:close()
  return data
end

local original = contents(file)
if not original then
  print("soak: cannot read " .. file)
  exit(2)
end
if name == file then
  print("soak: FILE must be in another directory than the current one")
  exit(2)
end

local failures = 0
for round = 1, rounds do
  local ok = true
  otty.send(receive_command .. "\r")
  otty.sleep(1)
  if otty.send_file(file, method) ~= 1 then ok = false end
  otty.expect("[#$>] ?$", 5)
  os.remove(name)
  otty.send(send_command .. " " .. name .. "\r")
  if otty.receive_files(method) ~= 1 or contents(name) ~= original then ok = false end
  otty.expect("[#$>] ?$", 5)
  if not ok then failures = failures + 1 end
  print(string.format("soak: round %d of %d, %d failed", round, rounds, failures))
end
exit(failures == 0 and 0 or 1)
