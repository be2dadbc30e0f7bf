// The remote-control handshake: the answering side against scripted bytes,
// and A and G between two ends.
#include "terminal/remote.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "terminal/command_mode.h"
#include "terminal/transfer_commands.h"
#include "support/temp_dir.h"
#include "transfer/batch_link.h"

namespace otty {
namespace {

const std::string kIdent = "OTTY 1.02\r\n";
const std::string kPrompt = "Yes, Boss? ";
const std::string kDunno = "I dunno what that means.\r\n";

// Searching backwards from position 0 can match only at the start, so the rest of a long text is
// not scanned.
bool starts_with(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0;
}
// The size is compared first because the subtraction would wrap around for a text shorter than the
// tail.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The ENQ that starts a request counts as already taken here: the tests inject only what follows
// it and call answer_enquiry themselves.
class AnswerEnquiry : public ::testing::Test {
 protected:
  FakePlatform fake;
  void SetUp() override {
    com_open(0);
    remote_enabled = true;
    transfer_method = kXmodem;  // every answer switches to Halyxlink
  }
  // Both settings are globals that outlive the test, so they are put back for whatever runs next
  // in this process.
  void TearDown() override {
    remote_enabled = true;
    transfer_method = kHalyxlink;
  }
  // Takes the bytes off the line as it reads them, so a second call returns only what has arrived
  // since.
  std::string rest_of_input() {
    std::string rest;
    for (int c; (c = com_getc(0)) >= 0;) rest.push_back(static_cast<char>(c));
    return rest;
  }
};

// The identification goes out in every row. The prompt needs the setting on and a second ENQ in
// time, and an unknown or absent command then gets the kDunno reply. With the setting off, the
// bytes that follow stay unread.
TEST_F(AnswerEnquiry, RepliesToEachCaseOfTheRequest) {
  struct Case {
    bool enabled;
    std::string after_enq;  // what follows the ENQ the loop has taken
    int64_t after_ms;
    std::string sent;  // everything we put on the line
    std::string left;  // what stays for the terminal loop to show
  };
  const Case cases[] = {
      {true, "", 0, kIdent, ""},
      {false, "", 0, kIdent, ""},
      {false, "\x05Tname\r", 0, kIdent, "\x05Tname\r"},
      {true, "Xabc", 0, kIdent, "abc"},  // the byte that is not ENQ is dropped
      {true, "\x05X", 0, kIdent + kPrompt + kDunno, ""},
      {true, "\x05", 0, kIdent + kPrompt + kDunno, ""},  // no command in 30 s
      {true, "\x05q", 0, kIdent + kPrompt + kDunno, ""},
      {true, "\x05T", 600, kIdent, "\x05T"},  // second ENQ late
  };
  for (const Case& c : cases) {
    remote_enabled = c.enabled;
    // All rows share one fake line, so the output of the row before is dropped first.
    fake.line.take_sent();
    fake.line.inject(c.after_enq, c.after_ms);
    answer_enquiry();
    EXPECT_EQ(fake.line.sent(), c.sent) << c.after_enq;
    // Lets late bytes arrive before the leftovers are read. In the last row the second ENQ comes
    // at 600 ms, after the answer has given up, and must still be there for the terminal loop.
    fake.clock.advance(c.after_ms);
    EXPECT_EQ(rest_of_input(), c.left) << c.after_enq;
  }
  EXPECT_EQ(fake.console.screen, "");
}

TEST_F(AnswerEnquiry, LowerCaseRStartsAHalyxlinkReceive) {
  fake.line.inject("\x05r\r");
  // Plays the sending end: each "C" from the receiver is answered 10 ms later with an end of
  // transmission and no file.
  fake.line.on_send = [](FakeLine& l, std::string_view chunk) {
    if (chunk == "C") l.inject("\x04", 10);  // the sender has nothing: end of batch
  };
  answer_enquiry();
  EXPECT_TRUE(starts_with(fake.line.sent(), kIdent + kPrompt + "Receiving. . .\r\nC"));
  EXPECT_EQ(transfer_method, kHalyxlink);
  EXPECT_TRUE(starts_with(fake.console.screen, "Receive file(s)\n"));
  EXPECT_TRUE(ends_with(fake.console.screen, "No files received.\a\n"));
}

// The CR comes at 31 s, one second too late. The file exists, so a send on the unfinished name
// would show up as extra bytes after the question.
TEST_F(AnswerEnquiry, NameLineWithoutCrInThirtySecondsSendsNothing) {
  TempDir dir;
  dir.write("a.txt", "data");
  fake.line.inject("\x05ta.txt");
  fake.line.inject("\r", 31'000);
  answer_enquiry();
  EXPECT_EQ(fake.line.sent(), kIdent + kPrompt + "Transmit what? ");
  EXPECT_TRUE(
      starts_with(fake.console.screen, "Remote request: the name line did not end in time"));
  EXPECT_TRUE(ends_with(fake.console.screen, "No files sent.\n"));
  EXPECT_EQ(transfer_method, kHalyxlink);
}

// The Escape that ends a wait is left for the terminal loop, so that Escape Q
// quits at once and the next key never goes to the far end as data.
TEST_F(AnswerEnquiry, EscapeEndsEveryWaitAndStaysForCommandMode) {
  // The rows stop in three different waits: for the command, for the name, and for the name while
  // bytes keep coming.
  struct Case {
    const char* after_enq;
    bool trickle;  // the far end then sends a byte each second, never a CR
  };
  const Case cases[] = {{"\x05", false}, {"\x05T", false}, {"\x05Tab", true}};
  for (const Case& c : cases) {
    TempDir dir;
    // This is the name received so far in the last row, so a wait that took Escape for the end of
    // the name would find a file to send.
    dir.write("ab", "data");
    // Each row gets its own platform, with a clock and a line that the row before has not touched.
    FakePlatform other;
    com_open(0);
    other.line.inject(c.after_enq);
    int64_t next = 1000;
    // Adds one byte for each second of fake time, which keeps the line busy; a wait that looks at
    // the keyboard only when the line is silent would miss the Escape.
    other.line.on_wait = [&](FakeLine& line) {
      if (!c.trickle || other.clock.now_ms() < next) return;
      line.inject("x");
      next += 1000;
    };
    other.console.type("\x1bq", 2000);
    answer_enquiry();
    // The keys come at 2000 ms, so the wait has half a second to notice them.
    EXPECT_LE(other.clock.now_ms(), 2500) << c.after_enq << other.console.screen;
    // The Escape is still the next key, which shows that the wait looked at it without taking it.
    EXPECT_EQ(other.console.key_take(), 0x1b) << c.after_enq;
    EXPECT_EQ(other.line.sent().find("I dunno"), std::string::npos);
    // 0x01 begins a block header, so its absence shows that no file block was started.
    EXPECT_EQ(other.line.sent().find('\x01'), std::string::npos) << "nothing sent";
  }
  // The platforms made in the loop are gone by now, so the fixture's own is put back in place
  // before TearDown.
  fake.install();
}

// Two OTTYs: end 0 is the operator's, end 1 sits in terminal mode.
class TwoOttys : public ::testing::Test {
 protected:
  TempDir dir;
  LinkedPair pair;
  int asked = -1;
  void SetUp() override {
    remote_enabled = true;
    // Starts from another method, so that finding kHalyxlink afterwards proves that the request
    // switched it.
    transfer_method = kModem7;
    std::filesystem::create_directory("out");
  }
  void TearDown() override { transfer_method = kHalyxlink; }

  // What the terminal loop does with the line until the request has run.
  static void terminal_mode() {
    // The number of reads is bounded, so that this end returns even when no request comes and the
    // pair can finish.
    for (int waited = 0; waited < 300; ++waited) {
      const int c = com_getc(1);
      if (c == 0x05) {
        answer_enquiry();
        return;
      }
    }
  }
  void run(const std::function<void()>& operator_side) { pair.run(operator_side, terminal_mode); }
  std::string asker() { return pair.end(0).console.screen; }
  std::string answerer() { return pair.end(1).console.screen; }
};

// Both ends work in the same directory, so each file is sent and received under the same name.
TEST_F(TwoOttys, AskFetchesTheNamedFiles) {
  dir.write("one.txt", std::string(1000, 'x'));
  dir.write("two.txt", "two");
  // A time long past: a received copy stamped with the time of the transfer would fail the check
  // below.
  dir.set_mtime("one.txt", 981'173'106);
  pair.end(0).console.type("*.txt\n");
  run(command_ask);
  EXPECT_TRUE(starts_with(asker(), "Ask for what? Receive file(s)\n"));
  EXPECT_TRUE(ends_with(asker(), "2 files received.\a\n"));
  EXPECT_TRUE(ends_with(answerer(), "2 files sent.\n"));
  EXPECT_EQ(dir.read("one.txt"), std::string(1000, 'x'));  // replaced by its own copy
  EXPECT_EQ(dir.mtime("one.txt"), 981'173'106);
  EXPECT_EQ(transfer_method, kHalyxlink);
}

// The answering end must refuse a parent path, an absolute path and a subdirectory alike.
// out/secret exists, so its refusal comes from the directory in the name and not from a missing
// file.
TEST_F(TwoOttys, AskForNamesOutsideTheDirectoryGetsNothing) {
  dir.write("out/secret", "s");
  pair.end(0).console.type("../secret /etc/passwd out/secret\n");
  run(command_ask);
  EXPECT_TRUE(ends_with(asker(), "No files received.\a\n"));
  EXPECT_NE(answerer().find("Not sent: ../secret (no directories may be named)\n"),
            std::string::npos);
  EXPECT_NE(answerer().find("Not sent: /etc/passwd ("), std::string::npos);
  EXPECT_NE(answerer().find("Not sent: out/secret ("), std::string::npos);
  EXPECT_TRUE(ends_with(answerer(), "No files sent.\n"));
  // A received file is stored under its last name part, so these are the names a leak would have
  // here.
  EXPECT_FALSE(dir.exists("secret"));
  EXPECT_FALSE(dir.exists("passwd"));
}

// Directories are allowed here because the operator names files on his own machine; the far end
// stores the file as gift.bin, without "out/".
TEST_F(TwoOttys, GiveSendsLocalPathsToTheFarEnd) {
  dir.write("out/gift.bin", std::string(5000, 'g'));
  pair.end(0).console.type("out/gift.bin\n");
  run(command_give);
  EXPECT_TRUE(starts_with(asker(), "Give what? "));
  EXPECT_TRUE(ends_with(asker(), "One file sent.\n"));
  EXPECT_TRUE(ends_with(answerer(), "One file received.\a\n"));
  EXPECT_EQ(dir.read("gift.bin"), std::string(5000, 'g'));
}

TEST_F(TwoOttys, DisabledFarEndOnlyIdentifies) {
  remote_enabled = false;
  pair.run(
      [] {
        send_ask_request("x");
        std::string heard;
        // Collects until a read times out, so anything sent after the identification would make
        // the comparison fail.
        for (int c; (c = com_getc(10)) >= 0;) heard.push_back(static_cast<char>(c));
        EXPECT_EQ(heard, "OTTY 1.02\r\n");
      },
      terminal_mode);
}

TEST(CommandReply, CommandModeRunsTheTransferCommands) {
  FakePlatform fake;
  com_open(0);
  TempDir dir;
  transfer_method = kXmodem;
  // The first letter is the command key and takes no Enter; the rest of the line answers the
  // question that it asks.
  fake.console.type("tnothing.here\n");
  command_mode();
  EXPECT_EQ(fake.console.take_screen(),
            "\nYes, Boss? Transmit what? Can't read nothing.here\nNo files sent.\n");
  fake.console.type("r\n");  // an empty name: taken from block 0, else UNKNOWN.$$$
  fake.line.on_send = [](FakeLine& l, std::string_view chunk) {
    if (chunk == "C") l.inject("\x04", 10);
  };
  command_mode();
  EXPECT_TRUE(starts_with(fake.console.screen, "\nYes, Boss? Receive file(s)\nReceive what? "));
  EXPECT_TRUE(ends_with(fake.console.take_screen(), "No files received.\a\n"));
  // The scripted far end must not react to the next command, and the emptied output lets the check
  // below start at that command's first byte.
  fake.line.on_send = nullptr;
  fake.line.take_sent();
  fake.console.type("gnothing.here\n");
  command_mode();
  // The far end is asked to receive even though the named file does not exist.
  EXPECT_TRUE(starts_with(fake.line.sent(), "\x05\x05R\r"));
  EXPECT_EQ(transfer_method, kHalyxlink);
  transfer_method = kHalyxlink;
}

// The name is refused before anything goes on the line, so the far end is not left with half a
// request.
TEST(CommandReply, TooLongALineDoesNothing) {
  FakePlatform fake;
  com_open(0);
  fake.console.type(std::string(99, 'a') + "\n");
  command_ask();
  EXPECT_EQ(fake.console.screen, "Ask for what? Name too long!\a\n");
  EXPECT_EQ(fake.line.sent(), "");
}

}  // namespace
}  // namespace otty
