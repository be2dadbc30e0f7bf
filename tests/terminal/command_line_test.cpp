/*
 * Feeds parse_command_line word lists as a shell would split them and checks both outcomes: a
 * filled CommandLine, or a refusal with its message. Argv turns a word list into the argc and argv
 * that the parser wants. In the table of accepted lines, with() builds the expected CommandLine
 * from the defaults and same() compares it with the parsed one. The refusal table holds the start
 * of the message instead. The last test searches the help text for the options, line forms and
 * variables a user must be able to find.
 */
#include "terminal/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace otty {
namespace {

// argv as main gets it: writable strings, "otty" first.
struct Argv {
  // Takes its own copy of the words, since getopt-style parsing wants writable strings and may
  // reorder the pointers. The tables stay as they were.
  explicit Argv(std::vector<std::string> words) : text(std::move(words)) {
    text.insert(text.begin(), "otty");
    // The pointers are taken only after "otty" is inserted. Inserting moves the strings and may
    // reallocate the vector, so earlier pointers would dangle. For the same reason text must not
    // change afterwards.
    for (std::string& w : text) pointers.push_back(w.data());
    // C promises that argv[argc] is null, and option parsers may read that far.
    pointers.push_back(nullptr);
  }
  // Counts text, not pointers, so the closing null is left out: {"-b", "9600"} gives 3 words with
  // "otty", while pointers holds 4.
  int argc() const { return static_cast<int>(text.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> text;
  std::vector<char*> pointers;
};

struct Given {
  std::vector<std::string> words;
  CommandLine expected;
};

// Starts from a default CommandLine and lets set change it, so a case names only what its words
// should alter. A plain function pointer suffices because the lambdas capture nothing.
CommandLine with(void (*set)(CommandLine*)) {
  CommandLine c;
  set(&c);
  return c;
}

bool same(const TerminalOptions& a, const TerminalOptions& b) {
  return a.local_echo == b.local_echo && a.hex_view == b.hex_view &&
         a.timestamps == b.timestamps && a.incoming == b.incoming && a.enter == b.enter &&
         a.log_path == b.log_path && a.framing == b.framing;
}

// The nested terminal options go through the other overload. The const CommandLine references pick
// this one, so the two can share a name.
bool same(const CommandLine& a, const CommandLine& b) {
  return a.line == b.line && a.baud == b.baud && a.flow == b.flow && a.carrier == b.carrier &&
         a.home == b.home && a.wait == b.wait && a.list == b.list && a.help == b.help &&
         a.version == b.version && same(a.terminal, b.terminal);
}

TEST(CommandLine, TakesEachOptionAndLineForm) {
  const Given cases[] = {
      {{}, {}},
      {{"/dev/ttyUSB0"}, with([](CommandLine* c) { c->line = "/dev/ttyUSB0"; })},
      {{"telnet://host"}, with([](CommandLine* c) { c->line = "telnet://host"; })},
      {{"rfc2217://host:2000"}, with([](CommandLine* c) { c->line = "rfc2217://host:2000"; })},
      {{"tcp://10.0.0.1:23"}, with([](CommandLine* c) { c->line = "tcp://10.0.0.1:23"; })},
      {{"modem:"}, with([](CommandLine* c) { c->line = "modem:"; })},
      {{"ttyUSB0"}, with([](CommandLine* c) { c->line = "ttyUSB0"; })},
      {{"-b", "9600", "/dev/ttyS1"}, with([](CommandLine* c) {
         // The value reaches the CommandLine as a number, though the word was text.
         c->baud = 9600;
         c->line = "/dev/ttyS1";
       })},
      // Options after LINE, glued values and = forms, as getopt_long takes them.
      {{"/dev/ttyACM0", "-b115200", "--flow=rtscts"}, with([](CommandLine* c) {
         // LINE comes first here and the options after it, so the parser must not stop at the
         // first word that is no option.
         c->line = "/dev/ttyACM0";
         c->baud = 115200;
         c->flow = "rtscts";
       })},
      {{"--baud", "4000000", "-f", "xonxoff", "--carrier", "dcd"}, with([](CommandLine* c) {
         c->baud = 4000000;
         c->flow = "xonxoff";
         c->carrier = "dcd";
       })},
      {{"--home", "/srv/orvin", "-w"}, with([](CommandLine* c) {
         c->home = "/srv/orvin";
         c->wait = true;
       })},
      {{"--wait", "--list"}, with([](CommandLine* c) { c->wait = c->list = true; })},
      {{"-h"}, with([](CommandLine* c) { c->help = true; })},
      {{"--help"}, with([](CommandLine* c) { c->help = true; })},
      {{"--version"}, with([](CommandLine* c) { c->version = true; })},
      {{"--carrier", "on", "--carrier", "auto"}, with([](CommandLine* c) { c->carrier = "auto"; })},
      // The everyday terminal's switches, bundled as short options may be.
      {{"-tx", "-e", "-l", "s.log", "/dev/ttyUSB0"}, with([](CommandLine* c) {
         // "-tx" is one word with two switches. "-l" takes the next word, s.log, as its value,
         // which leaves /dev/ttyUSB0 to be LINE.
         c->terminal.timestamps = c->terminal.hex_view = c->terminal.local_echo = true;
         c->terminal.log_path = "s.log";
         c->line = "/dev/ttyUSB0";
       })},
      {{"--log=a.log", "--timestamps", "--hex", "--echo"}, with([](CommandLine* c) {
         c->terminal.timestamps = c->terminal.hex_view = c->terminal.local_echo = true;
         c->terminal.log_path = "a.log";
       })},
      {{"--framing", "7e1", "--map", "in=cr-crlf,out=crlf"}, with([](CommandLine* c) {
         // The word says 7e1 and the expected parity is 'E': parity letters are taken in either
         // case.
         c->terminal.framing = Framing{7, 'E', 1};
         // One --map value sets two fields: the part before the comma sets the incoming ends, the
         // part after it what Enter sends.
         c->terminal.incoming = IncomingEnds::kCrToCrLf;
         c->terminal.enter = EnterSends::kCrLf;
       })},
      {{"--framing=5M2"}, with([](CommandLine* c) { c->terminal.framing = Framing{5, 'M', 2}; })},
      {{"--script", "boot.lua", "--batch", "/dev/ttyUSB0"}, with([](CommandLine* c) {
         c->script = "boot.lua";
         c->batch = true;
         c->line = "/dev/ttyUSB0";
       })},
      // "--" ends the options: a device name may begin with "-".
      {{"--", "-odd"}, with([](CommandLine* c) { c->line = "-odd"; })},
  };
  for (const Given& g : cases) {
    Argv args(g.words);
    // A fresh CommandLine for each case, so nothing set by the case before can make this one pass.
    // The parser is called again and again in one process, so it must begin its scan anew each
    // time.
    CommandLine got;
    std::string error;
    SCOPED_TRACE(::testing::PrintToString(g.words));
    // Stops the test here on a refusal, because comparing a CommandLine that was not fully parsed
    // would only add noise. The parser's own message says why.
    ASSERT_TRUE(parse_command_line(args.argc(), args.argv(), &got, &error)) << error;
    EXPECT_TRUE(same(got, g.expected));
  }
}

// The speeds 49 and 4000001 lie one step outside the accepted 50 to 4000000, while "9600x" begins
// with a good number and must still be refused as a whole.
TEST(CommandLine, RefusesWithOneLineNamingWhatIsWrong) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-z"}, "unknown option -z"},
      {{"--frob=1"}, "unknown option --frob"},
      {{"-b"}, "-b/--baud needs a value"},
      {{"--home"}, "--home needs a value"},
      {{"-b", "fast"}, "--baud \"fast\": give a speed of 50 to 4000000 bit/s"},
      {{"-b", "49"}, "--baud \"49\": give a speed of 50 to 4000000 bit/s"},
      {{"-b", "4000001"}, "--baud \"4000001\": give a speed of 50 to 4000000 bit/s"},
      {{"-b", "9600x"}, "--baud \"9600x\": give a speed of 50 to 4000000 bit/s"},
      {{"-b", "-9600"}, "--baud \"-9600\": give a speed of 50 to 4000000 bit/s"},
      {{"-f", "hardware"}, "--flow \"hardware\": give none, rtscts or xonxoff"},
      {{"--carrier", "yes"}, "--carrier \"yes\": give dcd, on or auto"},
      {{"--home="}, "--home \"\": give a directory"},
      {{"--framing", "9N1"}, "--framing \"9N1\": give data bits 5-8, parity N, E, O, M or S"},
      {{"--framing", "8X1"}, "--framing \"8X1\": give data bits 5-8"},
      {{"--framing", "8N3"}, "--framing \"8N3\": give data bits 5-8"},
      {{"--map", "in=crlf"}, "--map: \"in=crlf\" is none of in=asis, in=cr-crlf"},
      {{"-l"}, "-l/--log needs a value"},
      {{"--batch"}, "--batch runs a script: give --script FILE too"},
      {{"--script="}, "--script \"\": give a script file"},
      {{"/dev/ttyS0", "/dev/ttyS1"}, "one LINE only: \"/dev/ttyS1\" is one too many"},
      {{""}, "LINE is empty: give a device or an address"},
      {{"ftp://x"},
       "\"ftp://x\" is not a line OTTY knows: give a device (/dev/ttyUSB0), "
       "telnet://HOST[:PORT], rfc2217://HOST:PORT, tcp://HOST:PORT or modem:"},
      {{"modem:junk"}, "\"modem:junk\" is not a line OTTY knows"},
      {{"localhost:2000"}, "\"localhost:2000\" is not a line OTTY knows"},
  };
  for (const auto& [words, message] : cases) {
    Argv args(words);
    CommandLine got;
    std::string error;
    SCOPED_TRACE(::testing::PrintToString(words));
    EXPECT_FALSE(parse_command_line(args.argc(), args.argv(), &got, &error));
    // Compares only as much of the error as the table gives, so a long message can be cut short
    // there. The ftp case spells out the list of line forms, and the two after it stop at "knows".
    // An error shorter than the expected text still fails.
    EXPECT_EQ(error.substr(0, message.size()), message);
    // The message must fit on one line, so a newline at its end fails too.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, HelpListsEveryOptionTheLineFormsAndTheEnvironment) {
  const std::string help = command_line_help();
  for (const char* word :
       {"Usage: otty [OPTIONS] [LINE]\n", "-b, --baud N", "-f, --flow FLOW", "--carrier MODE",
        "--framing 8N1", "-l, --log FILE", "-t, --timestamps", "-x, --hex", "-e, --echo",
        "--map LIST",
        "-w, --wait", "--list", "--home DIR", "-h, --help", "--version", "telnet://HOST[:PORT]",
        "rfc2217://HOST:PORT", "tcp://HOST:PORT", "modem:", "ORVIN", "OTTY_COM1", "OTTY_COM2",
        "OTTY_CARRIER", "OTTY_FLOW", "OTTY_CHARSET", "OTTY_ZMODEM_AUTO", "OTTY_KERMIT_AUTO"}) {
    // EXPECT rather than ASSERT, so one run reports all the missing words. The usage entry ends in
    // a newline, which also proves that nothing follows [LINE] on that line.
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace otty
