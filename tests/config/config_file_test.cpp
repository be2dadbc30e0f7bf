/*
 * Loads short configuration texts in the fixture's home directory and checks what comes of them:
 * the fields of config, a console warning, the current directory, or the end of the program. Texts
 * that load are rows pairing the text with a check, run one after another in a single test with a
 * reset between them. Texts that must be refused are parameters of a second suite, each loaded in
 * a child process because the load exits. The file has to be written before the loader is called;
 * the last test leaves that out on purpose.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "home_fixture.h"

namespace otty {
namespace {

using Check = std::function<void(const Config&)>;

struct EffectCase {
  std::string text;  // CONFIG.ORV
  Check check;
};

// Builds a line of exactly length characters before its CR LF: the 7 of "BANNER " and length - 7
// times 'b'. line_of(98) gives a banner of 91 and still loads, line_of(99) is fatal. A length
// below 7 would turn into a huge count.
std::string line_of(int length) { return "BANNER " + std::string(length - 7, 'b') + "\r\n"; }

// Built on the first call and kept, so the reference stays good for the loop. Rows of several
// lines show what order does: a later NET wins over an earlier one, while AKA, DIAL and PICKUP
// lines add up. AKA 7 takes the net in force at its line, so it becomes 5/7 though NET 6 follows.
// Reading stops at Ctrl-Z, so the NODE 9 behind it leaves node at 4.
const std::vector<EffectCase>& effect_cases() {
  static const std::vector<EffectCase> cases = {
      {"; only a comment\r\n\r\n   \r\n\t; indented comment\r\n",
       [](const Config& c) {
         // No verb has run here, so these are the defaults that later rows fall back on.
         EXPECT_EQ(c.net, 0);
         EXPECT_EQ(c.node, -1);
         EXPECT_EQ(c.baud, 300);
         EXPECT_EQ(c.com_port, 0);
         EXPECT_EQ(c.banner, "This is a private mail system -- Please hang up");
         EXPECT_EQ(c.nodelist_path, "NODELIST.BBS");
         EXPECT_EQ(c.modem_init, "AT M0 H0 V1 F1 Q0 X1 S0=1");
         EXPECT_EQ(c.modem_fini, "ATZ");
         EXPECT_TRUE(c.aka.empty() && c.dial.empty() && c.events.empty() && c.pickup.empty());
       }},
      {"node 5/3\n", [](const Config& c) { EXPECT_EQ((NodeAddress{c.net, c.node}), (NodeAddress{5, 3})); }},
      {"NET 9\nNODE 7\n", [](const Config& c) { EXPECT_EQ((NodeAddress{c.net, c.node}), (NodeAddress{9, 7})); }},
      {"NET 9\nNODE 5/\n", [](const Config& c) { EXPECT_EQ((NodeAddress{c.net, c.node}), (NodeAddress{9, 5})); }},
      {"NET 12abc\n", [](const Config& c) { EXPECT_EQ(c.net, 12); }},
      {"NET 4\nNET\nNODE\nBAUD\n",
       [](const Config& c) {
         // A verb without its argument changes nothing: net keeps its 4, node and baud their
         // defaults.
         EXPECT_EQ(c.net, 4);
         EXPECT_EQ(c.node, -1);
         EXPECT_EQ(c.baud, 300);
       }},
      {"NET 5 ; our net\n", [](const Config& c) { EXPECT_EQ(c.net, 5); }},
      {"DEBUG\n", [](const Config& c) { EXPECT_EQ(c.debug_level, 1); }},
      {"DEBUG 0\n", [](const Config& c) { EXPECT_EQ(c.debug_level, 1); }},
      {"DEBUG 4\n", [](const Config& c) { EXPECT_EQ(c.debug_level, 4); }},
      {"COM 2\n", [](const Config& c) { EXPECT_EQ(c.com_port, 1); }},
      {"RETRY 5\n",
       [](const Config& c) {
         EXPECT_EQ(c.retry_count, 5);
         EXPECT_EQ(c.retry_value2, 30);
       }},
      {"RETRY 5 20\n",
       [](const Config& c) {
         EXPECT_EQ(c.retry_count, 5);
         EXPECT_EQ(c.retry_value2, 20);
       }},
      {"RETRY 5,20\n",
       [](const Config& c) {
         // Only white space parts the two numbers: "5,20" gives the count 5, and the second value
         // stays at its default of 30.
         EXPECT_EQ(c.retry_count, 5);
         EXPECT_EQ(c.retry_value2, 30);
       }},
      {"RETRY\n",
       [](const Config& c) {
         EXPECT_EQ(c.retry_count, 0);
         EXPECT_EQ(c.retry_value2, 30);
       }},
      {"MODEM H12\n",
       [](const Config& c) {
         EXPECT_EQ(c.baud, 1200);
         EXPECT_EQ(c.modem_init, "AT M0 H0 V1 F1 Q0 X1 S0=1");
         EXPECT_EQ(c.modem_fini, "ATZ");
       }},
      {"MODEM H24 COURIER\n",
       [](const Config& c) {
         // The second word picks the variant: COURIER gives code 0 and its own strings, while H24
         // alone gives code 1.
         EXPECT_EQ(c.modem_type_code, 0);
         EXPECT_EQ(c.baud, 2400);
         EXPECT_EQ(c.modem_init, "AT M0 H0 V1 F1 Q0 X5 S0=1");
         EXPECT_EQ(c.modem_fini, "AT M1 S0=0");
       }},
      {"MODEM h24\n", [](const Config& c) { EXPECT_EQ(c.modem_type_code, 1); }},
      {"MODEM H24\nMODEM default\n",
       [](const Config& c) {
         // DEFAULT puts back the speed and the init string that H24 had changed.
         EXPECT_EQ(c.baud, 300);
         EXPECT_EQ(c.modem_init, "AT M0 H0 V1 F1 Q0 X1 S0=1");
       }},
      {"BAUD 2400\nMODEM DEFAULT\n", [](const Config& c) { EXPECT_EQ(c.baud, 300); }},
      {"MODEM DEFAULT\nBAUD 2400\n", [](const Config& c) { EXPECT_EQ(c.baud, 2400); }},
      // Today's speeds fit; the port, not the file, says which it takes.
      {"BAUD 38400\n", [](const Config& c) { EXPECT_EQ(c.baud, 38400); }},
      {"BAUD 4000000\n", [](const Config& c) { EXPECT_EQ(c.baud, 4000000); }},
      {"BAUD 123456\n", [](const Config& c) { EXPECT_EQ(c.baud, 123456); }},
      {"MODEM H24\nMODINIT ATZ0\nMODFINI AT H\n",
       [](const Config& c) {
         // The last verb wins: MODINIT after MODEM replaces the modem's own string, while in the
         // next row MODEM comes second and ATZ0 is lost.
         EXPECT_EQ(c.modem_init, "ATZ0");
         EXPECT_EQ(c.modem_fini, "AT H");
       }},
      {"MODINIT ATZ0\nMODEM H24\n", [](const Config& c) { EXPECT_EQ(c.modem_init, "AT &F M0 H0 &C1 &D2 &S1 S0=1"); }},
      {"MAIL C:\\MAIL\n", [](const Config& c) { EXPECT_EQ(c.mail_directory, "C:\\MAIL\\"); }},
      {"MAIL C:\\MAIL\\\n", [](const Config& c) { EXPECT_EQ(c.mail_directory, "C:\\MAIL\\\\"); }},
      {"FILES C:\\FILES\nLOG orvin.log\nNODELIST lists/NodeList.Bbs\n",
       [](const Config& c) {
         // FILES is kept as typed, whereas MAIL and HELP directories get a backslash added.
         EXPECT_EQ(c.files_directory, "C:\\FILES");
         EXPECT_EQ(c.log_path, "orvin.log");
         EXPECT_EQ(c.nodelist_path, "lists/NodeList.Bbs");
       }},
      {"HELP expert C:\\HELP\n",
       [](const Config& c) {
         EXPECT_EQ(c.help_level, 3);
         EXPECT_EQ(c.help_directory, "C:\\HELP\\");
       }},
      {"HELP novice D:\\H\nHELP EXPERT\n",
       [](const Config& c) {
         EXPECT_EQ(c.help_level, 3);
         EXPECT_EQ(c.help_directory, "D:\\H\\");
       }},
      {"PRNINIT \\x1B@\nPRNFINI \\x0C\nBBS run bbs.exe\nBANNER  Welcome,  caller \n",
       [](const Config& c) {
         // Escapes are stored as typed, a backslash and its letters, not as a control byte. BANNER
         // loses the blanks at its ends but keeps the double one inside.
         EXPECT_EQ(c.printer_init, "\\x1B@");
         EXPECT_EQ(c.printer_fini, "\\x0C");
         EXPECT_EQ(c.bbs_command, "run bbs.exe");
         EXPECT_EQ(c.banner, "Welcome,  caller");
       }},
      {"KILL null, rcvd\n",
       [](const Config& c) {
         EXPECT_EQ(c.kill_null, 1);
         EXPECT_EQ(c.kill_received, 1);
       }},
      {"PICKUP 1/2 3/4\nPICKUP all\n",
       [](const Config& c) { EXPECT_EQ(c.pickup, (std::vector<std::string>{"1/2", "3/4", "all"})); }},
      {"TRACE 200\n", [](const Config& c) { EXPECT_EQ(c.exit_trace, 200); }},
      {"TRACE x\n", [](const Config& c) { EXPECT_EQ(c.exit_trace, 0); }},
      {"LAN whatever, 1 2 3\n", [](const Config& c) { EXPECT_EQ(c.net, 0); }},
      {"DIAL 1-301-555- 555-/,1- 9,1-/\n",
       [](const Config& c) {
         // An entry is match, blank, replacement, slash, suffix. The comma right after the first
         // slash ends that entry with an empty suffix; the comma in "9,1-" stands before the slash
         // and so belongs to the replacement.
         ASSERT_EQ(c.dial.size(), 2u);
         EXPECT_EQ(c.dial[0].match, "1-301-555-");
         EXPECT_EQ(c.dial[0].replacement, "555-");
         EXPECT_EQ(c.dial[0].suffix, "");
         EXPECT_EQ(c.dial[1].match, "1-");
         EXPECT_EQ(c.dial[1].replacement, "9,1-");
         EXPECT_EQ(c.dial[1].suffix, "");
       }},
      {"DIAL A B/ C D/\nDIAL x  y z / W\n",
       [](const Config& c) {
         // Here C follows the slash and is the suffix, so "D/" begins a new entry as its match,
         // with nothing left to replace it. In the second line the replacement runs up to the
         // slash, inner blank included.
         ASSERT_EQ(c.dial.size(), 3u);
         EXPECT_EQ(c.dial[0].suffix, "C");
         EXPECT_EQ(c.dial[1].match, "D/");
         EXPECT_EQ(c.dial[1].replacement, "");
         EXPECT_EQ(c.dial[2].match, "x");
         EXPECT_EQ(c.dial[2].replacement, "y z");
         EXPECT_EQ(c.dial[2].suffix, "W");
       }},
      {"AKA 1/2 x 3/4\n", [](const Config& c) { EXPECT_EQ(c.aka, (std::vector<NodeAddress>{{1, 2}})); }},
      {"NET 5\nAKA 7\nNET 6\nAKA 8, 9/10\n",
       [](const Config& c) { EXPECT_EQ(c.aka, (std::vector<NodeAddress>{{5, 7}, {6, 8}, {9, 10}})); }},
      {"MSGBITS private,crash\nIPSISSIMUS Pat\n", [](const Config& c) { EXPECT_EQ(c.message_bits, 0x0003); }},
      {"MSGBITS kill\nMSGBITS sent, KILL/SENT\n", [](const Config& c) { EXPECT_EQ(c.message_bits, 0x0080); }},
      // The identity step.
      {"MASTER pat sample\nMSGBITS CRASH AUDIT RECEIPT\n",
       [](const Config& c) {
         // Level 3 keeps all three bits: 0x4000 + 0x1000 + 0x0002.
         EXPECT_EQ(c.operator_name, "Pat Sample");
         EXPECT_EQ(c.user_level, 3);
         EXPECT_EQ(c.message_bits, 0x5002);
       }},
      {"MSGBITS CRASH AUDIT RECEIPT\nADMIN pat sample\n",
       [](const Config& c) {
         // The same words at level 2 keep just 0x1000. MSGBITS stands before ADMIN, so the bits
         // can be cut only after the name is known, not while MSGBITS is read.
         EXPECT_EQ(c.user_level, 2);
         EXPECT_EQ(c.message_bits, 0x1000);
       }},
      {"MSGBITS PRIVATE CRASH RECEIPT\n",
       [](const Config& c) {
         EXPECT_EQ(c.operator_name, "");
         EXPECT_EQ(c.user_level, 0);
         EXPECT_EQ(c.message_bits, 0x0001);
       }},
      {"IPSISSIMUS Pat\nMASTER Sam\nMSGBITS CRASH KILL RECEIPT AUDIT\n",
       [](const Config& c) {
         // Two identity lines with different names leave no operator at all, so the level is 0 and
         // the bits are cut to match.
         EXPECT_EQ(c.operator_name, "");
         EXPECT_EQ(c.user_level, 0);
         EXPECT_EQ(c.message_bits, 0x0080);
       }},
      {"USER pat  q. sample\n",
       [](const Config& c) {
         EXPECT_EQ(c.operator_name, "Pat Q. Sample");
         EXPECT_EQ(c.user_level, 0);
       }},
      {"NAME pat\n", [](const Config& c) { EXPECT_EQ(c.user_level, 1); }},
      {"USER " + std::string(35, 'a') + "\n", [](const Config& c) { EXPECT_EQ(c.operator_name.size(), 35u); }},
      // Line ends, Ctrl-Z, the length bound and a last line without its end.
      {"NET 3\nNODE 4\x1ANODE 9\n", [](const Config& c) { EXPECT_EQ((NodeAddress{c.net, c.node}), (NodeAddress{3, 4})); }},
      {"NET 3\r\nNODE 4", [](const Config& c) { EXPECT_EQ((NodeAddress{c.net, c.node}), (NodeAddress{3, 4})); }},
      {line_of(98), [](const Config& c) { EXPECT_EQ(c.banner.size(), 91u); }},
      {"Net 1\nnEt 2\n", [](const Config& c) { EXPECT_EQ(c.net, 2); }},
  };
  return cases;
}

class ConfigFileTest : public HomeTest {};

TEST_F(ConfigFileTest, EachVerbHasItsEffect) {
  for (const EffectCase& c : effect_cases()) {
    // A failed check reports a line inside its lambda; the trace adds the text that was loaded.
    SCOPED_TRACE(testing::Message() << "CONFIG.ORV: " << c.text);
    load(c.text);
    // An ASSERT in a check returns from the lambda only, so the reset still runs and the remaining
    // rows get their turn.
    c.check(config);
    reset_state();
  }
}

TEST_F(ConfigFileTest, AkaWarnsOnTheConsoleAndGoesOn) {
  load("AKA 1/2 x 3/4\n");
  // A bad AKA item is no fatal error, unlike a bad NET: 1/2 is kept, the rest of the line is
  // dropped, and the warning names the word.
  EXPECT_NE(fake.console.screen.find("- x is not a valid alternate net/node\n"), std::string::npos);
}

TEST_F(ConfigFileTest, ReturnsWithHomeCurrentAndNotesTheStart) {
  write("CONFIG.ORV", "NET 1\n");
  load_config();
  std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(start_);
  // Compares the directories themselves, since the same place may be spelled differently once
  // links are resolved.
  EXPECT_EQ(std::filesystem::equivalent(here, home_), true);
  EXPECT_EQ(config.home_directory, home_);
  EXPECT_EQ(config.start_directory, start_);
  EXPECT_TRUE(state_loaded);
}

TEST_F(ConfigFileTest, FindsALowerCaseConfigFile) {
  write("config.orv", "NET 44\n");
  load_config_here();
  EXPECT_EQ(config.net, 44);
}

TEST_F(ConfigFileTest, WithoutOrvinTheStartDirectoryIsHome) {
  unsetenv("ORVIN");
  write("CONFIG.ORV", "NET 45\n");
  // With ORVIN unset the current directory is taken as home, so this move must come before the
  // load.
  std::filesystem::current_path(home_);
  load_config();
  EXPECT_EQ(config.net, 45);
  EXPECT_EQ(config.home_directory, config.start_directory);
}

TEST(CapitalizeWords, SplitsLowersAndCapitalises) {
  struct Case {
    const char* text;
    const char* result;
  };
  // Blanks, a comma or a semicolon between words come out as one space, but two commas in a row
  // end the result. A leading digit or a letter outside ASCII is left alone.
  const Case cases[] = {
      {"pat  q.,sample", "Pat Q. Sample"}, {"pat,,sample", "Pat"},   {"McDONALD", "Mcdonald"},
      {"", ""},                            {" ann ; bo ", "Ann Bo"}, {"3com élan", "3com élan"},
  };
  for (const Case& c : cases) {
    // The function takes a writable pointer, so the literal is copied first.
    std::string text = c.text;
    EXPECT_STREQ(capitalize_words(text.data()), c.result) << c.text;
  }
}

// Fatal lines: exactly the message on standard error between two line
// feeds, and the program ends with status 1.
struct FatalCase {
  std::string text;
  std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing parameter
// would be shown as raw bytes. PrintToString escapes line ends and control characters.
void PrintTo(const FatalCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class ConfigFatalTest : public HomeTest, public testing::WithParamInterface<FatalCase> {};

TEST_P(ConfigFatalTest, EndsWithTheMessage) {
  write("CONFIG.ORV", GetParam().text);
  // Eq must match all of standard error, so any further output beside the message fails the test
  // too.
  EXPECT_EXIT(load_config(), testing::ExitedWithCode(1), testing::Eq("\n" + GetParam().message + "\n"));
}

// Many rows sit one past a limit: 18 + 1 + 17 makes a name of 36, and 40 letters exceed 39. COM
// 65537 would become 1 if cut to 16 bits, so the range must be checked before any narrowing. The
// first bad line ends the load, so "NET x" after "bad line" goes unreported. The last text needs
// its explicit length of 8 because it holds a zero byte, where the verb in the message stops.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigFatalTest,
    testing::Values(
        FatalCase{"NODE x\n", "x is not a valid node number"},
        FatalCase{"NET x\n", "x is not a valid net number"},
        FatalCase{"NET 70000\n", "70000 is not a valid net number"},
        FatalCase{"COM 3\n", "COM port must be 1 or 2"},
        FatalCase{"COM\n", "COM port must be 1 or 2"},
        FatalCase{"COM 65537\n", "COM port must be 1 or 2"},
        FatalCase{"RETRY x\n", "Invalid retry count: x"},
        FatalCase{"MODEM H24 H96\n", "H96 is not a valid modem type"},
        FatalCase{"BAUD fast\n", "fast is not a valid baud rate"},
        FatalCase{"BAUD 99999999999\n", "99999999999 is not a valid baud rate"},
        FatalCase{"foo 1\n", "FOO is not a valid config verb"},
        FatalCase{"MSGBITS private URGENT\n", "URGENT is not a valid message bit"},
        FatalCase{"KILL all\n", "ALL is not a valid thing to kill"},
        FatalCase{"HELP guru\n", "GURU is not a valid help level"},
        FatalCase{"USER " + std::string(18, 'a') + " " + std::string(17, 'b') + "\n",
                  "Name too long (max=35): A" + std::string(17, 'a') + " B" + std::string(16, 'b')},
        FatalCase{"MODINIT " + std::string(40, 'M') + "\n",
                  "Modem initializer too long (max=39): " + std::string(40, 'M')},
        FatalCase{"MODFINI " + std::string(40, 'M') + "\n",
                  "Modem deinitializer too long (max=39): " + std::string(40, 'M')},
        FatalCase{"PRNINIT " + std::string(40, 'P') + "\n", "Printer initializer too long (max=39)"},
        FatalCase{"PRNFINI " + std::string(40, 'P') + "\n", "Printer deinitializer too long (max=39)"},
        FatalCase{"BBS " + std::string(40, 'B') + "\n",
                  "Bulletin board command too long (max=39): " + std::string(40, 'B')},
        FatalCase{"NET 1\n" + line_of(99), "Line too long in config file:\n" + line_of(99).substr(0, 99)},
        FatalCase{"NET 1\n" + std::string(99, 'x'), "Line too long in config file:\n" + std::string(99, 'x')},
        FatalCase{"NET 1\nbad line\nNET x\n", "BAD is not a valid config verb"},
        FatalCase{std::string("\x01\xff\x00junk\n", 8), "\x01\xFF is not a valid config verb"}));

TEST_F(HomeTest, MissingConfigFileIsFatalWithItsFullPath) {
  // Links are resolved because the message is compared whole, full path included.
  const std::string path = std::filesystem::canonical(home_).string() + "/CONFIG.ORV";
  EXPECT_EXIT(load_config(), testing::ExitedWithCode(1),
              testing::Eq("\nCannot read configuration file \"" + path + "\"\n"));
}

}  // namespace
}  // namespace otty
