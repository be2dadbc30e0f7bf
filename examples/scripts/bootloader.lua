-- Loads an image into a board's bootloader by YMODEM and checks its answer.
--
--   IMAGE=build/app.bin otty --script examples/scripts/bootloader.lua --batch /dev/ttyUSB0
--
-- The exit status says how it went: 0 loaded, 1 not (the reason is printed).

local image = os.getenv("IMAGE") or "image.bin"

local function fail(why)
  print("bootloader: " .. why)
  exit(1)
end

-- Power the board on (or reset it) after starting the script.
if not otty.expect("Hit any key to stop autoboot", 60) then
  fail("no countdown from the bootloader")
end
otty.send(" ")
if not otty.expect("=> ", 5) then fail("no prompt after stopping the countdown") end

otty.send("loady\r")
if not otty.expect("Ready for binary", 5) then fail("loady was not taken") end
if otty.send_file(image, "ymodem") ~= 1 then fail("the transfer of " .. image .. " failed") end

local which, detail = otty.expect({"Total Size = 0x%x+ = (%d+) Bytes", "Load failed: ([^\r\n]*)"}, 10)
if which == nil then fail("no answer after the transfer") end
if which == 2 then fail("the board says the load failed: " .. detail) end
print("bootloader: " .. image .. " loaded, " .. detail .. " bytes")
exit(0)
