// The everyday keys L, O, K, S, N and U on the fake line and clock.
#include "terminal/line_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/config.h"
#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "support/temp_dir.h"
#include "terminal/command_mode.h"
#include "terminal/options.h"
#include "terminal/terminal.h"

namespace otty {
namespace {

constexpr char kPrompt[] = "\nYes, Boss? ";

struct LineCommands : testing::Test {
  FakePlatform fake;
  // Becomes the current directory while it lives, so the relative names typed at the prompts
  // create and find their files here.
  TempDir dir;
  void SetUp() override {
    config = Config{};
    // terminal_options() gives access to one shared object. It is reset before and after each
    // test, so switches turned on in one do not reach the next.
    terminal_options() = TerminalOptions{};
    ASSERT_TRUE(com_open(0));
    com_set_baud(9600);
    fake.line.take_sent();
  }
  void TearDown() override {
    // A test may end with its log still open. It is closed here, before the directory that holds
    // it is removed.
    log_close();
    terminal_options() = TerminalOptions{};
    com_set_framing(Framing{}, nullptr);
    com_close();
  }
  // Types the keys, runs one command and returns the screen after the prompt. It suits only
  // commands that return to the terminal.
  std::string run(std::string_view keys) {
    fake.console.type(keys);
    fake.console.take_screen();
    EXPECT_EQ(command_mode(), CommandEnd::kBackToTerminal);
    std::string screen = fake.console.take_screen();
    EXPECT_EQ(screen.rfind(kPrompt, 0), 0u) << screen;
    return screen.substr(std::string(kPrompt).size());
  }
};

TEST_F(LineCommands, LogOpensAppendsWhatArrivesAndClosesWithItsSize) {
  EXPECT_EQ(run("Lsession.log\n"), "Log to what? Logging to session.log\n");
  fake.line.inject("hello\r\n");
  // One step carries the injected bytes to the screen and the log. Without it the log would close
  // empty.
  terminal_step();
  EXPECT_EQ(run("l"), "Log closed: session.log, 7 bytes\n");
  EXPECT_EQ(dir.read("session.log"), "hello\r\n");
  EXPECT_EQ(fake.console.received, "hello\r\n");

  // An empty answer gets a name made from the fake clock's date and time, which is why the name
  // can be written out here.
  EXPECT_EQ(run("L\n"), "Log to what? Logging to otty-20261216-120000.log\n");
  EXPECT_EQ(run("L"), "Log closed: otty-20261216-120000.log, 0 bytes\n");
  EXPECT_EQ(run("L\x1b"), "Log to what? \n");  // Escape: no log
  EXPECT_FALSE(log_is_open());
  EXPECT_EQ(run("Lno/such/dir.log\n"),
            "Log to what? Cannot log to no/such/dir.log: No such file or directory\n");
}

TEST_F(LineCommands, OptionsToggleOrAskAndConfirmEachChangeInOneLine) {
  // The key picked is not echoed, so a plain newline follows the menu's question. What comes after
  // this text is the confirmation.
  const std::string menu_end = "Pick one: \n";
  struct Case {
    const char* keys;
    const char* confirmation;
  } cases[] = {
      {"OE", "Local echo on\n"},
      {"Ox", "Hex view on\n"},
      {"OT", "Timestamps on\n"},
      {"OI", "Incoming line ends: CR as CR LF\n"},
      {"OI", "Incoming line ends: LF as CR LF\n"},
      {"OO", "Enter sends LF\n"},
      {"OO", "Enter sends CR LF\n"},
      {"OD", "DTR off\n"},
      {"OR", "RTS off\n"},
      {"OF7E1\n", "Framing? Framing 7E1\n"},
      {"OF9Q1\n",
       "Framing? A framing is like 8N1 or 7E1: data bits 5-8, parity N E O M S, stop bits 1 or "
       "2\n"},
      {"OF\x1b", "Framing? \n"},
      {"OP5 100 >\n",
       "Pacing (ms a character, ms a line, prompt character)? Pacing: 5 ms a character, 100 ms a "
       "line, then wait for '>'\n"},
      {"OPfast\n",
       "Pacing (ms a character, ms a line, prompt character)? Pacing is two numbers and maybe a "
       "character, like 10 100 or 0 0 >\n"},
      {"Oz\r", "\a"},  // a stray key rings; Enter leaves
  };
  // The cases share one set of options and build on one another: OI pressed twice moves from CR to
  // LF, and OO twice from LF to CR LF. Changing the order changes the expected texts.
  for (const Case& c : cases) {
    const std::string screen = run(c.keys);
    const size_t pick = screen.find(menu_end);
    // The stray key's bell stands between the question and the newline, so menu_end cannot be
    // found and this case is checked on its own.
    if (c.confirmation[0] == '\a') {
      EXPECT_NE(screen.find("Pick one: \a\n"), std::string::npos) << screen;
      continue;
    }
    ASSERT_NE(pick, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(pick + menu_end.size()), c.confirmation) << c.keys;
  }
  const TerminalOptions& o = terminal_options();
  EXPECT_TRUE(o.local_echo && o.hex_view && o.timestamps);
  EXPECT_EQ(o.incoming, IncomingEnds::kLfToCrLf);
  EXPECT_EQ(o.enter, EnterSends::kCrLf);
  EXPECT_FALSE(fake.line.dtr);
  EXPECT_FALSE(fake.line.rts);
  // Still 7E1, although 9Q1 and an Escape came after it: a refused or abandoned framing changes
  // nothing.
  EXPECT_EQ(fake.line.framing, (Framing{7, 'E', 1}));
  // These values come from "5 100 >". The later "fast" was refused and left them alone.
  EXPECT_EQ(o.pacing.char_delay_ms, 5);
  EXPECT_EQ(o.pacing.line_delay_ms, 100);
  EXPECT_EQ(o.pacing.prompt, '>');
  // The menu shows the values in force, and Escape leaves it without a change.
  const std::string listed = run("O\x1b");
  EXPECT_NE(listed.find("F) Framing         7E1\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("D) DTR             off\n"), std::string::npos) << listed;

  fake.line.has_controls = false;  // as tcp:// says it cannot
  EXPECT_NE(run("OR").find("fake line cannot set RTS\n"), std::string::npos);
}

TEST_F(LineCommands, BreakIsSentOrTheLineSaysItCannot) {
  EXPECT_EQ(run("K"), "BREAK sent\n");
  EXPECT_EQ(fake.line.breaks, 1);
  fake.line.has_controls = false;
  EXPECT_EQ(run("k"), "fake line cannot send a BREAK\n");
}

TEST_F(LineCommands, StatusShowsLineFramingSignalsCountsLogAndOptions) {
  // The first mask says which signals the line can report, the second which of them are on. With
  // DTR, DCD and RI in the first and DCD alone in the second, the status reads "DTR off DCD on RI
  // off" and mentions no other signal.
  fake.line.lines = ModemLines{kSignalDtr | kSignalDcd | kSignalRi, kSignalDcd};
  // The counters run on from test to test, so the expected text adds to their values now: 3 for
  // "abc" coming in and 1 for the "x" going out.
  const uint64_t in = com_bytes_in(), out = com_bytes_out();  // since the start
  fake.line.inject("abc");
  terminal_step();
  fake.console.type("x");
  terminal_step();
  EXPECT_EQ(run("S"),
            "Line: fake line\n"
            "Speed: 9600 baud, 8N1, flow control none, carrier auto\n"
            "Modem lines: DTR off DCD on RI off\n"
            "Bytes: " + std::to_string(in + 3) + " in, " + std::to_string(out + 1) + " out\n"
            "Log: none\n"
            "Options on: none\n");
  // Only opens a log, so that the next status has one to show.
  run("Ls.log\n");
  terminal_options().timestamps = true;
  terminal_options().enter = EnterSends::kCrLf;
  const std::string screen = run("S");
  EXPECT_NE(screen.find("Log: s.log, 0 bytes\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Options on: timestamps, Enter sends CR LF\n"), std::string::npos);
}

TEST_F(LineCommands, ConnectReopensTheLineOrSaysWhyAndStaysUnconnected) {
  const int opens = fake.line.opens;
  // An empty answer opens the same line again, which the count of opens proves.
  EXPECT_EQ(run("N\n"), "Connect to what? Connected to fake line\n");
  EXPECT_EQ(fake.line.opens, opens + 1);
  EXPECT_EQ(fake.line.speed, 9600);  // the speed it ran at
  // Escape leaves the dialogue without opening anything, so the count stays the same.
  EXPECT_EQ(run("N\x1b"), "Connect to what? \n");
  EXPECT_EQ(fake.line.opens, opens + 1);
  fake.line.fail_open = true;
  const std::string screen = run("Nelsewhere\n");
  EXPECT_NE(screen.find("Not connected: Escape N connects.\n"), std::string::npos) << screen;
  // After a failed open there is no carrier, and the terminal must still cope with keys.
  EXPECT_EQ(com_carrier(), 0);
  fake.console.type("x");
  terminal_step();  // keys go nowhere, and nothing hangs
}

TEST_F(LineCommands, UploadSendsLineEndsAsEnterWithPacingAndAPrompt) {
  // The file mixes CR LF, a bare LF and a last line with no end, so both kinds of line end must
  // come out as CR LF.
  dir.write("text.txt", "one\r\ntwo\nthree");
  terminal_options().enter = EnterSends::kCrLf;
  terminal_options().pacing = Pacing{10, 200, '>'};
  // The far end answers the first line's end with its prompt at once,
  // the second's after 300 ms.
  std::string times;
  int lines = 0;
  // Notes each piece sent with the fake clock's time. A line end arrives here as one piece, which
  // is why CR LF has a single time below.
  fake.line.on_send = [&times, &lines](FakeLine& line, std::string_view bytes) {
    times += std::string(bytes) + "@" + std::to_string(line.clock()->now_ms()) + " ";
    if (bytes.find('\n') != std::string_view::npos) line.inject(">", ++lines == 1 ? 0 : 300);
  };
  const std::string screen = run("Utext.txt\n");
  EXPECT_EQ(fake.line.sent(), "one\r\ntwo\r\nthree");
  // Counts the file's bytes, 3+2+3+1+5 = 14, not the 15 that went out after the bare LF became CR
  // LF.
  EXPECT_NE(screen.find("Upload done: 14 bytes\n"), std::string::npos) << screen;
  EXPECT_EQ(fake.console.received, ">>");
  // A character every 10 ms; after a line at least 200 ms and the prompt.
  EXPECT_EQ(times, "o@0 n@10 e@20 \r\n@30 t@230 w@240 o@250 \r\n@260 t@560 h@570 r@580 e@590 e@600 ");

  // The callback refers to variables of this test body, which are gone by the time TearDown closes
  // the port.
  fake.line.on_send = nullptr;
  terminal_options().pacing = Pacing{};
  fake.line.take_sent();
  EXPECT_EQ(run("Unone.txt\n"), "Upload what? Cannot read none.txt: No such file or directory\n");
}

TEST_F(LineCommands, UploadStopsAtEscapeAndWhenThePromptNeverComes) {
  dir.write("text.txt", std::string(50, 'x') + "\n" + std::string(50, 'y'));
  // A prompt of -1 means that none is waited for.
  terminal_options().pacing = Pacing{10, 0, -1};
  fake.console.type("Utext.txt\n");
  // Escape comes at 105 ms. With 10 ms a character, a little over ten have gone by then, hence the
  // "after 1" and the limit of 20 below.
  fake.console.press(27, 105);  // Escape while it sends
  fake.console.take_screen();
  EXPECT_EQ(command_mode(), CommandEnd::kBackToTerminal);
  std::string screen = fake.console.take_screen();
  EXPECT_NE(screen.find("Upload stopped (Escape) after 1"), std::string::npos) << screen;
  EXPECT_LT(fake.line.take_sent().size(), 20u);

  // With no delays, only the missing prompt can hold up the upload. The 60 seconds pass on the
  // fake clock.
  terminal_options().pacing = Pacing{0, 0, '>'};
  screen = run("Utext.txt\n");
  // 51 is the 50 x's and their line end; the whole file has 101 bytes.
  EXPECT_NE(screen.find("Upload stopped (no prompt within 60 seconds) after 51 of 101 bytes"),
            std::string::npos)
      << screen;
  // The newline went out as CR, what Enter sends by default, and no y may follow without the
  // prompt.
  EXPECT_EQ(fake.line.take_sent(), std::string(50, 'x') + "\r");
}

}  // namespace
}  // namespace otty
