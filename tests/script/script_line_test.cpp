// The script calls on the line: send, expect, sleep, print, line_status,
// hang_up, exit and the errors, on the fake line and clock.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "platform/fake_platform.h"
#include "script/script.h"
#include "serial/serial.h"
#include "support/temp_dir.h"
#include "terminal/options.h"

namespace otty {
namespace {

// Opens the fake line at 9600 baud, then throws away what the setup itself sent and printed, so
// tests see only the script's effects. TearDown closes the line while the fake platform still
// exists.
struct ScriptTest : testing::Test {
  TempDir dir{"otty-script-line"};  // a receive's partial file stays out of the caller's directory
  FakePlatform fake;
  void SetUp() override {
    ASSERT_TRUE(com_open(0));
    com_set_baud(9600);
    fake.line.take_sent();
    fake.console.take_screen();
  }
  void TearDown() override { com_close(); }
  // The name given here becomes the "board.lua:LINE:" prefix that the error tests expect.
  ScriptResult run(const std::string& text) { return run_script_text(text, "board.lua"); }
  // The value the script left in the global "got", as the script prints it.
  std::string printed(const std::string& text) {
    // Clears the screen first, because only the first line printed is returned: a script that
    // prints before the added print(got), or a value with a line feed in it, would give the wrong
    // text.
    fake.console.take_screen();
    const ScriptResult r = run(text + "\nprint(got)\n");
    EXPECT_EQ(r.end, ScriptResult::End::kFinished) << r.message;
    const std::string screen = fake.console.take_screen();
    return screen.substr(0, screen.find('\n'));
  }
};

TEST_F(ScriptTest, SendPutsTheBytesOnTheLineAsTheyAre) {
  run("otty.send('loady\\r') otty.send('a\\0b')");
  // The length is given because of the NUL inside: six bytes for "loady\r" and three for a, NUL,
  // b.
  EXPECT_EQ(fake.line.sent(), std::string("loady\ra\0b", 9));
}

// expect returns the number of the pattern, then its captures, or the whole match when it has
// none. The empty capture in 'o()k' gives a position: k is the second character of "ok", so the
// result is pattern 2, position 2.
TEST_F(ScriptTest, ExpectGivesWhichPatternMatchedAndItsCaptures) {
  const struct {
    const char* arrives;
    const char* call;
    const char* result;
  } cases[] = {
      {"Hit any key to stop autoboot: 3", "otty.expect('autoboot')", "1\tautoboot"},
      {"## Total Size = 0x00001000 = 4096 Bytes", "otty.expect('Total Size = 0x%x+ = (%d+)')",
       "1\t4096"},
      // The pattern whose match ends first wins, whatever its place.
      {"login: ... Password:", "otty.expect({'Password:', 'login:'})", "2\tlogin:"},
      {"x=1 y=22", "otty.expect({'(%a)=(%d+)'})", "1\tx\t1"},
      {"ok", "otty.expect({'nope', 'o()k'})", "2\t2"},
  };
  for (const auto& c : cases) {
    fake.line.inject(c.arrives, 300);
    EXPECT_EQ(printed(std::string("got = table.concat({") + c.call + "}, '\\t')"), c.result)
        << c.call;
    // A match leaves the text behind it waiting, as " ... Password:" after "login:". Expecting
    // this marker byte consumes all of it up to the marker.
    fake.line.inject("\x01");  // whatever is left is not the next case's
    run("otty.expect('\\1')");
  }
}

// The first call consumes "a>", the second " b>", and the third finds only a space and times out
// with nil. Joined, that is "1", "1" and "nil".
TEST_F(ScriptTest, ExpectShowsTheLineAndTakesTextOnlyOnce) {
  fake.line.inject("a> b> ", 100);
  EXPECT_EQ(printed("got = tostring(otty.expect('>')) .. tostring(otty.expect('>', 1)) .. "
                    "tostring(otty.expect('>', 1))"),
            "11nil");
  EXPECT_EQ(fake.console.received, "a> b> ");
}

// A time-out does not stop the script: it runs to its end as kFinished, but with status 1. The
// limit is in seconds, so 100 means 100,000 ms on the fake clock, with 300 ms allowed for the last
// wait.
TEST_F(ScriptTest, ExpectTimesOutOnTheClockAndTheScriptEndsWithOne) {
  fake.line.inject("nothing here", 500);
  const int64_t before = fake.clock.now_ms();
  const ScriptResult r = run("got = otty.expect('prompt>', 100)");
  EXPECT_EQ(r.end, ScriptResult::End::kFinished);
  EXPECT_EQ(r.status, 1);
  EXPECT_GE(fake.clock.now_ms() - before, 100'000);
  EXPECT_LT(fake.clock.now_ms() - before, 100'300);
  EXPECT_EQ(fake.console.take_screen(), "Script ended with status 1\n");
  EXPECT_EQ(fake.console.received, "nothing here");
  // A later match clears it.
  fake.line.inject("prompt>", 100);
  // The first expect times out and sets status 1. It leaves "prompt>" unconsumed, so the second
  // one matches and puts the status back to 0.
  EXPECT_EQ(run("otty.expect('x', 1) otty.expect('prompt>')").status, 0);
}

// The text arrives 1.5 s into the sleep with no expect to read it, so sleep has to keep serving
// the line while it waits.
TEST_F(ScriptTest, SleepWaitsOnTheClockWhileTheLineIsShown) {
  fake.line.inject("tick", 1500);
  const int64_t before = fake.clock.now_ms();
  run("otty.sleep(2.5)");
  EXPECT_GE(fake.clock.now_ms() - before, 2500);
  EXPECT_LT(fake.clock.now_ms() - before, 2700);
  EXPECT_EQ(fake.console.received, "tick");
}

TEST_F(ScriptTest, PrintWritesToTheScreenAsLuaWould) {
  run("print('a', 1, nil, true) otty.print(2.5)");
  EXPECT_EQ(fake.console.take_screen(), "a\t1\tnil\ttrue\n2.5\n");
}

TEST_F(ScriptTest, LineStatusTellsSpeedCarrierAndOpen) {
  fake.line.set_carrier(false);
  EXPECT_EQ(printed("local s = otty.line_status() got = string.format('%s %s %d', "
                    "s.open, s.carrier, s.baud)"),
            "true false 9600");
}

// Framing is accepted in lower case and reported back in upper case.
TEST_F(ScriptTest, SetAndSendBreakWorkTheLine) {
  const ScriptResult r = run("otty.set{framing = '7e1', baud = 19200, flow = 'rtscts', dtr = false, rts = false} "
                             "otty.send_break()");
  EXPECT_EQ(r.end, ScriptResult::End::kFinished) << r.message;
  EXPECT_EQ(fake.line.framing, (Framing{7, 'E', 1}));
  EXPECT_EQ(fake.line.speed, 19200);
  EXPECT_EQ(fake.line.flow, "rtscts");
  EXPECT_FALSE(fake.line.dtr);
  EXPECT_FALSE(fake.line.rts);
  EXPECT_EQ(fake.line.breaks, 1);
  // The first mask says which signals the line can report, the second which are up. CTS is in both
  // and reads true, DCD only in the first and reads false, and RI is in neither and reads nil,
  // meaning unknown.
  fake.line.lines = ModemLines{kSignalCts | kSignalDcd, kSignalCts};
  EXPECT_EQ(printed("local s = otty.line_status() got = string.format('%s %s %s %s', s.framing, "
                    "s.cts, s.dcd, s.ri)"),
            "7E1 true false nil");
}

// The 12 baud case must name 9600, the speed before the call, and not the 1200 that com_set_baud
// falls back to on its own.
TEST_F(ScriptTest, SetSaysWhatTheLineCouldNotDo) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"otty.set{speed = 9600}", "board.lua:1: set: unknown setting \"speed\" (baud, framing, flow, dtr, rts)"},
      {"otty.set{flow = 'xon'}", "board.lua:1: set: flow \"xon\" is none, rtscts or xonxoff"},
      {"otty.set{framing = '9N1'}",
       "board.lua:1: set: framing \"9N1\" is not data bits 5-8, parity N E O M S and stop bits 1 "
       "or 2, as 8N1"},
      {"otty.set{baud = 12}", "board.lua:1: set: the port refused 12 baud; the line runs at 9600"},
      {"otty.set{dtr = 1}", "board.lua:1: set: dtr is true or false"},
      {"otty.set{rts = true}", "board.lua:1: set: fake line cannot set RTS"},
      {"otty.send_break()", "board.lua:1: send_break: fake line cannot send a BREAK"},
  };
  for (const auto& c : cases) {
    // Takes the line's controls away only for the RTS and BREAK cases; the others must fail on the
    // setting's value, before the line's abilities matter.
    fake.line.has_controls = std::string(c.text).find("rts") == std::string::npos &&
                             std::string(c.text).find("break") == std::string::npos;
    EXPECT_EQ(run(c.text).message, c.message);
  }
}

// "after" comes at 3 s, when otty.log() without a name has already closed the file, so it is
// matched on the line but missing from the log.
TEST_F(ScriptTest, LogKeepsWhatTheLineSaysUntilClosed) {
  fake.line.inject("seen ", 100);
  fake.line.inject("after", 3000);
  const ScriptResult r =
      run("otty.log('board.log') otty.expect('seen') otty.log() otty.expect('after', 5)");
  EXPECT_EQ(r.end, ScriptResult::End::kFinished) << r.message;
  EXPECT_EQ(dir.read("board.log"), "seen ");
  // rfind at position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(run("otty.log('no/such/dir/x.log')").message.rfind("board.lua:1: log: Cannot log to ", 0), 0u);
}

// The CR after "one" becomes CR LF and starts a new line with its own time. "=> " would continue
// the line of "two", but the print in between ended that line, so it is stamped 12:00:01.000. The
// log has to match the screen byte for byte, plus the transfer marker.
TEST_F(ScriptTest, TheLineTakesTheTerminalsScreenPathAndIsLoggedOnce) {
  terminal_options().incoming = IncomingEnds::kCrToCrLf;
  terminal_options().timestamps = true;
  fake.line.inject("one\rtwo", 100);
  fake.line.inject("=> ", 1000);
  fake.console.received.clear();
  const ScriptResult r = run("otty.log('board.log') otty.expect('two') print('seen') "
                             "otty.expect('=> ') otty.send_file('none.bin', 'Z') otty.log()");
  // The options are global and outlive the fixture, so they go back to their defaults before
  // anything is checked.
  terminal_options() = TerminalOptions{};
  EXPECT_EQ(r.end, ScriptResult::End::kFinished) << r.message;
  // What print wrote ended the line: the prompt gets its own time.
  EXPECT_EQ(fake.console.received, "12:00:00.100 one\r\n12:00:00.100 two12:00:01.000 => ");
  // Each byte once, and a line where a transfer took place, as for T.
  EXPECT_EQ(dir.read("board.log"), fake.console.received + "\n--- file transfer ---\n");
}

TEST_F(ScriptTest, HangUpDropsDtrForASecondAndForgetsWhatCame) {
  // Opening the line raised DTR in SetUp; without this the history would not start with the drop.
  fake.line.dtr_history.clear();
  fake.line.set_carrier(false);
  fake.line.inject("NO CARRIER", 1500);
  EXPECT_EQ(printed("otty.hang_up() got = tostring(otty.expect('CARRIER', 0))"), "nil");
  EXPECT_EQ(fake.line.dtr_history, (std::vector<bool>{false, true}));
}

TEST_F(ScriptTest, ConnectOpensALineOrGivesNilAndWhy) {
  const int opens = fake.line.opens;
  fake.line.inject("old> ");
  fake.console.take_screen();
  // connect() is not the last argument, so Lua keeps only its first result, true. The expect after
  // it gives nil: what the old connection received was shown on the screen but is no longer there
  // to match.
  run("print(otty.connect(), otty.expect('old>', 0))");
  EXPECT_EQ(fake.console.received, "old> ");
  EXPECT_EQ(fake.console.take_screen().rfind("Connected to fake line\ntrue\tnil\n", 0), 0u);
  EXPECT_EQ(fake.line.opens, opens + 1);
  EXPECT_EQ(fake.line.speed, 9600);  // the speed it ran at

  // A form OTTY does not know keeps the line; one that will not open
  // leaves none, and the script goes on to decide.
  EXPECT_EQ(printed("got = select(2, otty.connect('ftp://board'))"),
            "\"ftp://board\" is not a line OTTY knows: give a device (/dev/ttyUSB0), "
            "telnet://HOST[:PORT], rfc2217://HOST:PORT, tcp://HOST:PORT or modem:");
  EXPECT_TRUE(fake.line.is_open());
  fake.line.fail_open = true;
  EXPECT_EQ(printed("local ok, why = otty.connect('tcp://board:4000') got = tostring(ok) .. ' ' .. why"),
            "nil fake line refuses to open");
  // One open for connect() and one for the refused tcp line. The ftp form was rejected before it
  // reached the line, which is why the line was still open then.
  EXPECT_EQ(fake.line.opens, opens + 2);
  EXPECT_EQ(run("otty.send('x')").message, "board.lua:1: send: the line is not open");
}

// Lua's booleans map to success and failure: true is 0, false is 1, and no argument is 0. An exit
// takes effect at once, so in the second case exit(5) is never reached.
TEST_F(ScriptTest, ExitGivesTheStatus) {
  const struct {
    const char* text;
    int status;
  } cases[] = {
      {"exit(3)", 3},        {"otty.exit(4) exit(5)", 4}, {"exit(false)", 1},
      {"exit(true)", 0},     {"exit()", 0},                {"os.exit(7)", 7},
      {"pcall(exit, 6) exit(9)", 6},  // a pcall does not keep the script going
  };
  for (const auto& c : cases) {
    const ScriptResult r = run(c.text);
    EXPECT_EQ(r.end, ScriptResult::End::kExit) << c.text;
    EXPECT_EQ(r.status, c.status) << c.text;
  }
}

TEST_F(ScriptTest, ErrorsNameTheFileAndLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"\n\nlocal x = nil + 1", "board.lua:3: attempt to perform arithmetic on a nil value"},
      {"otty.send()", "board.lua:1: bad argument #1 to 'send' (string expected, got no value)"},
      {"\notty.expect('%', 1)",
       "board.lua:2: expect: pattern 1: malformed pattern (ends with '%')"},
      {"otty.expect({'a', 3})", "board.lua:1: bad argument #1 to 'expect' (patterns must be strings)"},
      {"otty.send_file('x', 'carrier pigeon')",
       "board.lua:1: unknown transfer method \"carrier pigeon\" (Halyxlink, XMODEM, Modem7, "
       "YMODEM, YMODEM-G, ZMODEM, Kermit)"},
      {"x = = 1", "board.lua:1: unexpected symbol near '='"},
      {"\x1bLua", "board.lua: attempt to load a binary chunk (mode is 't')"},
  };
  for (const auto& c : cases) {
    const ScriptResult r = run(c.text);
    EXPECT_EQ(r.end, ScriptResult::End::kError) << c.text;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(fake.console.take_screen(), std::string("Script error: ") + c.message + "\n");
  }
}

TEST_F(ScriptTest, SendOnAClosedLineIsAnError) {
  com_close();
  const ScriptResult r = run("otty.send('x')");
  EXPECT_EQ(r.message, "board.lua:1: send: the line is not open");
}

TEST_F(ScriptTest, EscapeStopsEveryWaitWithinHalfASecond) {
  // Most limits are the key's time plus half a second: 700 + 500 = 1200 ms. The pure Lua loop
  // needs its key at 0, since the fake clock stands still there. The pcall loop shows that a
  // script cannot catch the stop and carry on.
  const struct {
    const char* text;
    int64_t key_at_ms;  // a loop of pure Lua lets no time pass
    int64_t within_ms;
  } waits[] = {
      {"otty.expect('never', 100)", 700, 1200},
      {"otty.sleep(100)", 700, 1200},
      {"otty.hang_up() otty.sleep(100)", 700, 1200},
      {"while true do end", 0, 1200},
      {"while true do pcall(otty.sleep, 100) end", 700, 1200},
      // The transfer takes the Escape, tells the far end and lets it fall
      // quiet (a second); the script stops with it.
      {"otty.receive_files('Y') otty.sleep(100)", 700, 2500},
      {"otty.connect('telnet://far.example') otty.sleep(100)", 700, 1200},
  };
  fake.line.open_ms = 30'000;  // a connect that is never answered
  for (const auto& [text, key_at_ms, within_ms] : waits) {
    // The x in front checks that another waiting key does not hide the Escape.
    fake.console.type("x\x1b", key_at_ms);
    const int64_t before = fake.clock.now_ms();
    const ScriptResult r = run(text);
    EXPECT_EQ(r.end, ScriptResult::End::kStopped) << text;
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(fake.clock.now_ms() - before, within_ms) << text;
    // Only the end is compared, because a transfer or a connect may print messages of its own
    // first.
    EXPECT_TRUE(fake.console.take_screen().ends_with("Script stopped\n")) << text;
    // In the hang_up case the Escape at 700 ms falls inside the second for which DTR is down, so
    // stopping must still raise it again.
    EXPECT_TRUE(fake.line.dtr);
  }
}

TEST_F(ScriptTest, ScriptFileIsReadOrItsProblemNamed) {
  const ScriptResult r = run_script_file("/nonexistent/board.lua");
  EXPECT_EQ(r.end, ScriptResult::End::kError);
  EXPECT_EQ(r.message, "/nonexistent/board.lua: No such file or directory");
}

}  // namespace
}  // namespace otty
