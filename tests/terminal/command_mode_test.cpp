/*
 * Drives command_mode with scripted keys on a fake console and serial line, then compares the
 * screen, the bytes sent and the settings left behind. Keys are queued before the call, because
 * command_mode reads them and returns once the command is done. The fixture opens the port at 1200
 * baud and resets the globals the commands change. run() checks the prompt and hands back what
 * follows it; tests that need raw key codes or a different ending call command_mode themselves.
 */
#include "terminal/command_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "config/directories.h"
#include "platform/fake_platform.h"
#include "serial/console_io.h"
#include "serial/serial.h"

namespace otty {
namespace {

// The leading newline is part of the prompt, so comparisons on a screen must include it.
constexpr const char* kPrompt = "\nYes, Boss? ";

struct CommandModeTest : testing::Test {
  FakePlatform fake;
  void SetUp() override {
    config = Config{};
    // The transfer method and the remote switch are globals that outlive a test, so each test
    // begins from known values.
    transfer_method = kHalyxlink;
    remote_enabled = true;
    ASSERT_TRUE(com_open(0));
    com_set_baud(1200);
    // Throws away whatever opening the port sent, so that later checks see only the command's own
    // bytes.
    fake.line.take_sent();
  }
  void TearDown() override { com_close(); }
  // Runs one command from the given keys; the screen after the prompt.
  std::string run(std::string_view keys) {
    fake.console.type(keys);
    // Empties the screen before the command, so that the next take_screen holds this command's
    // output alone.
    fake.console.take_screen();
    EXPECT_EQ(command_mode(), CommandEnd::kBackToTerminal);
    std::string screen = fake.console.take_screen();
    // rfind with position 0 can match only at the very start, so this asks whether the screen
    // begins with the prompt.
    EXPECT_EQ(screen.rfind(kPrompt, 0), 0u) << screen;
    return screen.substr(std::string(kPrompt).size());
  }
};

TEST_F(CommandModeTest, EachCommandPrintsItsTextAndActs) {
  const struct {
    // An int, not a char, because cursor and function keys have codes above 255, such as 0x4800.
    int key;
    const char* screen;
    const char* sent;
    // The state before is chosen so that a change would show: D starts from true and ends false, e
    // goes the other way, and the unknown Z starts from false and must leave it.
    bool remote_before;
    bool remote_after;
  } cases[] = {
      {'\r', "\n", "", true, true},
      {27, "Escape\n", "\x1b", true, true},
      {'D', "Disable remote\n", "", true, false},
      {'d', "Disable remote\n", "", true, false},
      {'e', "Enable remote\n", "", false, true},
      {'Z', "I dunno what that means.\n", "", false, false},
      {0x4800, "I dunno what that means.\n", "", true, true},  // a cursor key
      {0x3B00, "I dunno what that means.\n", "", true, true},  // F1
  };
  for (const auto& c : cases) {
    remote_enabled = c.remote_before;
    // Sends the code itself through press, since a key such as 0x3B00 cannot be written in a
    // string for type.
    fake.console.press(c.key);
    fake.console.take_screen();
    EXPECT_EQ(command_mode(), CommandEnd::kBackToTerminal);
    EXPECT_EQ(fake.console.take_screen(), std::string(kPrompt) + c.screen) << c.key;
    EXPECT_EQ(fake.line.take_sent(), c.sent) << c.key;
    EXPECT_EQ(remote_enabled, c.remote_after) << c.key;
  }
}

TEST_F(CommandModeTest, HelpListsTheCommands) {
  // The whole text is compared, so a command added to or reworded in the help must be changed here
  // as well.
  EXPECT_EQ(run("?"),
            "Commands:\n\n"
            "Q - Quit\n"
            "C - Call someone\n"
            "R - Receive a file\n"
            "T - Transmit a file\n"
            "M - Method of file transfer\n"
            "A - Ask for a file  (of OTTY only)\n"
            "G - Give a file     (to OTTY only)\n"
            "B - Set baud rate\n"
            "H - Hang up\n"
            "D - Disable remote\n"
            "E - Enable remote\n"
            "<esc> - Send an ESCape\n\n"
            "L - Log to a file (again: close it)\n"
            "O - Options: echo, hex, time, line ends, DTR/RTS, framing, pacing\n"
            "K - Send a BREAK\n"
            "S - Status of the line\n"
            "N - Connect (again, or elsewhere)\n"
            "U - Upload a text file\n"
            "X - Run a script\n\n");
}

TEST_F(CommandModeTest, MethodDialogueRingsForEveryKeyAndTakesSX7YGZOrK) {
  const std::string menu =
      "Available methods:\nS) Halyxlink\nX) XMODEM\n7) Modem7\nY) YMODEM\nG) YMODEM-G\n"
      "Z) ZMODEM\nK) Kermit\nPick one: ";
  // After m opens the dialogue, '?' and 'q' each ring and are passed over, then 'x' rings and is
  // taken: three bells in all.
  EXPECT_EQ(run("m?qx"), "Method is now Halyxlink\n" + menu + "\a\a\aXMODEM\n");
  EXPECT_EQ(transfer_method, kXmodem);
  for (const char* keep : {"M\r", "M\x1b"}) {  // Enter and Escape keep it
    // The first line names the method in force before the choice. The runs therefore build on one
    // another, and their order matters.
    EXPECT_EQ(run(keep), "Method is now XMODEM\n" + menu + "\aXMODEM\n");
    EXPECT_EQ(transfer_method, kXmodem);
  }
  EXPECT_EQ(run("M7"), "Method is now XMODEM\n" + menu + "\aModem7\n");
  EXPECT_EQ(transfer_method, kModem7);
  EXPECT_EQ(run("M\n"), "Method is now Modem7\n" + menu + "\aModem7\n");  // Ctrl-J keeps it
  EXPECT_EQ(transfer_method, kModem7);
  EXPECT_EQ(run("Mz"), "Method is now Modem7\n" + menu + "\aZMODEM\n");
  EXPECT_EQ(transfer_method, kZmodem);
  EXPECT_EQ(run("Ms"), "Method is now ZMODEM\n" + menu + "\aHalyxlink\n");
  EXPECT_EQ(transfer_method, kHalyxlink);
  EXPECT_EQ(run("My"), "Method is now Halyxlink\n" + menu + "\aYMODEM\n");
  EXPECT_EQ(transfer_method, kYmodem);
  EXPECT_EQ(run("Mg"), "Method is now YMODEM\n" + menu + "\aYMODEM-G\n");
  EXPECT_EQ(transfer_method, kYmodemG);
  EXPECT_EQ(run("Mk"), "Method is now YMODEM-G\n" + menu + "\aKermit\n");
  EXPECT_EQ(transfer_method, kKermit);
  // TearDown does not restore this global, so it is put back for tests outside this fixture.
  transfer_method = kHalyxlink;
}

TEST_F(CommandModeTest, MethodDialogueEndsWhenInputEnds) {
  fake.console.end_of_input = true;
  // 'q' gives the first bell and the end of input the second. The dialogue then has to leave with
  // the method unchanged, as waiting for another key would never finish.
  EXPECT_NE(run("Mq").find("\a\aHalyxlink\n"), std::string::npos);
  EXPECT_EQ(transfer_method, kHalyxlink);
}

TEST_F(CommandModeTest, BaudRateReadsANumberAndTheRestOfItsLine) {
  // Takes 2400 and drops the rest of that line, 9600 included. The next line must stay in the
  // input, which the read below proves.
  EXPECT_EQ(run("B 2400 9600\nnext\n"), "Baud rate? On line at 2400 baud\n");
  EXPECT_EQ(fake.line.speed, 2400);
  std::string line;
  ASSERT_TRUE(con_read_line(&line));
  EXPECT_EQ(line, "next");

  // An empty line keeps the speed and says so; Escape keeps it silently.
  EXPECT_EQ(run("B  \n"), "Baud rate? Baud rate unchanged: 2400\n");
  // Escape throws away the 96 already typed.
  EXPECT_EQ(run("B96\x1b"), "Baud rate? \n");
  EXPECT_EQ(fake.line.speed, 2400);

  // Every speed up to 4,000,000 is asked of the port, which has the last word.
  const struct {
    const char* reply;
    int runs_at;
    const char* screen;
  } cases[] = {
      {"b115200\n", 115200, "Baud rate? On line at 115200 baud\n"},
      {"B4000000\n", 4000000, "Baud rate? On line at 4000000 baud\n"},
      {"B250000\n", 250000, "Baud rate? On line at 250000 baud\n"},
      {"Bfast\n", 250000, "Baud rate? On line at 250000 baud\n"},  // no number: stays
      {"B4000001\n", 1200, "Baud rate? Port refused 4000001 baud; running at 1200\n"},
      {"B99999999999999999999\n", 1200,
       "Baud rate? Port refused 99999999999999999999 baud; running at 1200\n"},
  };
  // The cases run in order on one port: "fast" stays at the 250000 set just before. A refused
  // speed falls back to 1200, not to the speed before it. The 20-digit number is too big for 64
  // bits, yet the message repeats it as typed.
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.reply), c.screen) << c.reply;
    EXPECT_EQ(fake.line.speed, c.runs_at) << c.reply;
  }
}

TEST_F(CommandModeTest, BaudRateThePortClampsIsRefusedAndSaidSo) {
  fake.line.highest_speed = 115200;  // as a UART's driver clamps
  // The port would run at 115200 instead of the 230400 asked for, and that difference counts as a
  // refusal.
  EXPECT_EQ(run("B230400\n"), "Baud rate? Port refused 230400 baud; running at 1200\n");
  EXPECT_EQ(fake.line.speed, 1200);
  // The program's own record of the speed must agree with the port after the fallback.
  EXPECT_EQ(com_current_baud(), 1200);
  EXPECT_EQ(run("B57600\n"), "Baud rate? On line at 57600 baud\n");
}

TEST_F(CommandModeTest, HangUpDropsDtrAndSaysSo) {
  // Makes carrier follow DTR, as a modem does that ends the call when DTR drops.
  fake.line.on_wait = [](FakeLine& line) { line.set_carrier(line.dtr); };
  fake.line.dtr_history.clear();
  EXPECT_EQ(run("h"), "Hang up\nOkay, Boss!\n");
  // Exactly two changes, down and then up again, leave the line ready for another call.
  ASSERT_EQ(fake.line.dtr_history.size(), 2u);
  EXPECT_FALSE(fake.line.dtr_history[0]);
  EXPECT_TRUE(fake.line.dtr_history[1]);
}

TEST_F(CommandModeTest, QuitClosesThePortKeepsDtrAndReturnsToTheStartDirectory) {
  // The current directory belongs to the whole process, so it is saved here and restored at the
  // end for later tests.
  std::string here = current_directory();
  config.start_directory = "/";
  // Not through run(), which expects a return to the terminal.
  fake.console.type("q");
  fake.console.take_screen();
  EXPECT_EQ(command_mode(), CommandEnd::kQuit);
  EXPECT_EQ(fake.console.take_screen(), std::string(kPrompt) + "Quit\n");
  // TearDown closes the port once more, so com_close must accept one already closed.
  EXPECT_FALSE(fake.line.is_open());
  EXPECT_TRUE(fake.line.dtr);
  EXPECT_EQ(current_directory(), "/");
  change_dir(here.c_str());
}

}  // namespace
}  // namespace otty
