// Batches between two ends in one process: our transmit_files against our
// receive_files in each method, with the counts and messages of both sides.
#include "transfer/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/dir.h"
#include "serial/clock.h"
#include "serial/serial.h"
#include "support/temp_dir.h"
#include "transfer/batch_link.h"
#include "transfer/fast_exchange.h"
#include "transfer/frame.h"
#include "transfer/sender.h"

namespace otty {
namespace {

constexpr int64_t kOldTime = 981'173'106;  // 3 Feb 2001, an even second

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class Batch : public ::testing::Test {
 protected:
  TempDir dir;
  LinkedPair pair;
  int sent = -1;
  int received = -1;
  TransferMethod method = kHalyxlink;

  void SetUp() override { std::filesystem::create_directory("out"); }
  void TearDown() override {
    if (HasFailure()) {
      std::printf("--- sender screen:\n%s\n--- receiver screen:\n%s\n",
                  printable(sender_screen()).c_str(), printable(receiver_screen()).c_str());
    }
  }
  static std::string printable(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\r' ? std::string("\\r\n") : std::string(1, c);
    return out.substr(0, 4000);
  }

  static std::string content(int seed, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed * 13) & 0xFF);
    return s;
  }
  void make(const std::string& name, size_t size, int seed = 1) {
    dir.write("out/" + name, content(seed, size));
    dir.set_mtime("out/" + name, kOldTime + seed * 2);
  }
  void transmit(const std::string& list, NameScope scope = NameScope::kAnyPath) {
    pair.run([&] { sent = transmit_files(method, list.c_str(), scope); },
             [&] { received = receive_files(method); });
  }
  std::string sender_screen() { return pair.end(0).console.screen; }
  std::string receiver_screen() { return pair.end(1).console.screen; }
  void expect_arrived(const std::string& name, size_t size, int seed = 1) {
    EXPECT_TRUE(dir.read(name) == content(seed, size)) << name << " differs";
    EXPECT_EQ(dir.mtime(name), kOldTime + seed * 2) << name;
  }
};

TEST_F(Batch, HalyxlinkSendsEveryMatchThenTheNameAndBothCount) {
  make("ONE.TXT", 300, 1);
  make("two.txt", 128, 2);
  make("READ.ME", 1000, 3);
  make("skip.doc", 10, 4);
  transmit("out/*.TXT,out/READ.ME");
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(received, 3);
  expect_arrived("ONE.TXT", 300, 1);
  expect_arrived("two.txt", 128, 2);
  expect_arrived("READ.ME", 1000, 3);
  EXPECT_FALSE(dir.exists("SKIP.DOC"));
  EXPECT_TRUE(ends_with(sender_screen(), "3 files sent.\n"));
  EXPECT_EQ(receiver_screen().rfind("Receive file(s)\n", 0), 0u);
  EXPECT_TRUE(ends_with(receiver_screen(), "3 files received.\a\n"));
}

TEST_F(Batch, ListsSplitAtBlanksCommasAndSemicolonsUntilAnEmptyItem) {
  struct Case {
    const char* list;
    bool b_sent;
  };
  const Case cases[] = {
      {"out/A out/B", true},  {"out/A,out/B", true},   {"out/A, out/B", true},
      {"out/A ;out/B", true}, {"out/A,,out/B", false}, {"out/A, ,out/B", false},
  };
  make("A", 5, 1);
  make("B", 5, 2);
  for (const Case& c : cases) {
    std::filesystem::remove("A");
    std::filesystem::remove("B");
    LinkedPair fresh;
    int count = -1;
    fresh.run([&] { count = transmit_files(method, c.list); }, [&] { receive_files(method); });
    EXPECT_TRUE(dir.exists("A")) << c.list;
    EXPECT_EQ(dir.exists("B"), c.b_sent) << c.list;
    EXPECT_EQ(count, c.b_sent ? 2 : 1) << c.list;
  }
}

TEST_F(Batch, AnItemMatchingNothingIsNamedAndPassedOver) {
  make("A", 5);
  transmit("out/nothing*.xyz out/A");
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(sender_screen().rfind("No file matches out/nothing*.xyz\n", 0), 0u);
}

TEST_F(Batch, AListMatchingNothingStartsNoTransferAndEndsTheReceiversBatchAtOnce) {
  for (TransferMethod each : {kHalyxlink, kModem7}) {
    method = each;
    LinkedPair fresh;
    fresh.run([&] { sent = transmit_files(method, "out/NOSUCH.TXT out/none*"); },
              [&] { received = receive_files(method); });
    const std::string screen = fresh.end(0).console.screen;
    EXPECT_EQ(screen.rfind("No file matches out/NOSUCH.TXT\nNo file matches out/none*\n", 0), 0u)
        << screen;
    EXPECT_EQ(screen.find("Ready to send"), std::string::npos) << screen;
    EXPECT_TRUE(ends_with(screen, "No files sent.\n")) << screen;
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(ends_with(fresh.end(1).console.screen, "No files received.\a\n"));
    EXPECT_LT(fresh.end(1).clock.now_ms(), 11'000) << "the receiver was kept waiting";
  }
}

TEST(EmptyBatch, WithNoReceiverEndsQuietlyWithinTenSeconds) {
  TempDir dir;
  FakePlatform fake;
  com_open(0);
  for (TransferMethod method : {kHalyxlink, kModem7}) {
    const int64_t start = fake.clock.now_ms();
    EXPECT_EQ(transmit_files(method, "NOSUCH.TXT"), 0);
    EXPECT_EQ(fake.console.take_screen(), "No file matches NOSUCH.TXT\nNo files sent.\n");
    EXPECT_LE(fake.clock.now_ms() - start, 10'500);
    EXPECT_EQ(fake.line.take_sent(), "");
  }
  com_close();
}

TEST_F(Batch, AnEmptyFileDoesNotEndTheBatch) {
  make("A", 0, 1);
  make("B", 200, 2);
  transmit("out/A out/B");
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(received, 1);  // an empty file brings no file
  expect_arrived("B", 200, 2);
}

TEST_F(Batch, HiddenAndSpecialFilesAreNeverSentEvenWhenNamed) {
  make(".secret", 10);
  make("plain", 10);
  std::filesystem::create_directory("out/dir");
  dir.make_fifo("out/fifo");
  transmit("out/.secret out/dir out/fifo out/plain out/*");
  EXPECT_EQ(sent, 2);  // plain, twice
  EXPECT_FALSE(dir.exists(".secret"));
  EXPECT_FALSE(dir.exists("fifo"));
  EXPECT_TRUE(dir.exists("plain"));
}

TEST_F(Batch, NamesFromTheLineMustBeFilesOfThisDirectory) {
  make("x", 10);
  dir.write("here.txt", "local");
  const char* const refused[] = {"../x", "/etc/passwd", "out/x", "out\\x", "C:X", ".."};
  for (const char* item : refused) {
    LinkedPair fresh;
    int count = -1;
    int got = -1;
    fresh.run([&] { count = transmit_files(method, item, NameScope::kThisDirectory); },
              [&] { got = receive_files(method); });
    EXPECT_EQ(count, 0) << item;
    EXPECT_EQ(got, 0) << item;
    const std::string screen = fresh.end(0).console.screen;
    EXPECT_EQ(screen.rfind(std::string("Not sent: ") + item + " (", 0), 0u) << screen;
    EXPECT_TRUE(ends_with(fresh.end(1).console.screen, "No files received.\a\n"));
  }
  EXPECT_FALSE(dir.exists("x"));
  std::filesystem::create_directory("in");
  std::filesystem::current_path("in");
  std::filesystem::copy_file("../here.txt", "local.txt");
  LinkedPair fresh;
  int count = -1;
  fresh.run([&] { count = transmit_files(method, "*.TXT", NameScope::kThisDirectory); },
            [&] { receive_files(method); });
  EXPECT_EQ(count, 1);
}

// A request from the line sends each file once and never OTTY's own files.
TEST_F(Batch, ARequestSendsEachFileOnceAndNoneOfOurOwn) {
  make("ONE.TXT", 300);
  make("CONFIG.ORV", 20, 2);
  std::filesystem::current_path("out");
  LinkedPair fresh;
  int count = -1;
  fresh.run([&] { count = transmit_files(method, "*.* *.TXT one.txt config.orv", NameScope::kThisDirectory); },
            [&] { receive_files(method); });
  EXPECT_EQ(count, 1);
  const std::string screen = fresh.end(0).console.screen;
  EXPECT_NE(screen.find("Not sent: CONFIG.ORV is one of OTTY's own files\n"), std::string::npos);
  EXPECT_EQ(screen.find("CONFIG.ORV\n"), screen.rfind("CONFIG.ORV\n")) << "named once per item";
}

// A caller on the line gets no file outside this directory through a link
// placed here; a link inside it is fine, and the operator's T follows any.
TEST_F(Batch, LinksLeadingOutAreNotSentOnARequestFromTheLine) {
  dir.write("secret.txt", "home secret");
  std::filesystem::create_directory("in");
  std::filesystem::current_path("in");
  dir.write("in/local.txt", "local");
  std::filesystem::create_symlink("../secret.txt", "LINK.TXT");
  std::filesystem::create_symlink("local.txt", "INSIDE.TXT");
  const auto listed = [](bool confined) {
    auto names = list_matching_files("*.TXT", confined);
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(listed(false), (std::vector<std::string>{"INSIDE.TXT", "LINK.TXT", "local.txt"}));
  EXPECT_EQ(listed(true), (std::vector<std::string>{"INSIDE.TXT", "local.txt"}));
  // Both ends share this directory: what arrives replaces what was sent.
  int count = -1;
  pair.run([&] { count = transmit_files(method, "*.TXT", NameScope::kThisDirectory); },
           [&] { receive_files(method); });
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(std::filesystem::is_symlink("LINK.TXT"));
  EXPECT_NE(sender_screen().find("Not sent: LINK.TXT (a link leading out of this directory)\n"),
            std::string::npos);
}

// A receiver started first has sent its start request already; the
// sender's discard of what was waiting finds it and starts at once, not on
// the receiver's next request 5 s later. A Modem7 receiver's request (NAK)
// asks for the name: taken as the start of the file's blocks, it would send
// them with checksums to a receiver that asks for CRC. The request may also
// have been read and shown by the terminal just before.
TEST_F(Batch, StartRequestAmongDiscardedBytesStartsTheSender) {
  make("A.TXT", 300);
  for (TransferMethod each : {kHalyxlink, kModem7})
    for (const char* before : {"", "OTTY 1.02\r\nYes, Boss? ", "shown"}) {
      SCOPED_TRACE(testing::Message() << "method " << each << ", " << before);
      const bool shown = std::string_view(before) == "shown";
      method = each;
      std::filesystem::remove("A.TXT");
      LinkedPair fresh;
      int count = -1;
      int64_t first_block_ms = -1;
      // The receiver (end 0) runs first and sends its request; then the sender.
      fresh.end(1).line.on_send = [&](FakeLine&, std::string_view chunk) {
        if (first_block_ms < 0 && chunk.size() > 0 && chunk[0] == kSoh) {
          first_block_ms = fresh.end(1).clock.now_ms();
        }
        fresh.end(0).line.inject(chunk);
      };
      if (!shown) fresh.end(1).line.inject(before);  // answers to an A request, say
      fresh.run([&] { receive_files(method); },
                [&] {
                  if (shown) {
                    std::string seen;
                    for (int c; (c = com_getc(0)) >= 0;) seen.push_back(static_cast<char>(c));
                    note_shown_bytes(reinterpret_cast<const unsigned char*>(seen.data()),
                                     seen.size());
                  }
                  count = transmit_files(method, "out/A.TXT");
                });
      EXPECT_EQ(count, 1);
      expect_arrived("A.TXT", 300);
      EXPECT_LT(first_block_ms, 500);
      EXPECT_EQ(fresh.end(0).console.screen.find("Time"), std::string::npos);
    }
}

// A file that cannot take its final name is a failure on both sides: its
// EOT (or ZEOF) is not acknowledged, so the sender does not count it either.
TEST_F(Batch, FinalNameTakenByADirectoryCountsOnNeitherSide) {
  make("OUT.TXT", 300);
  std::filesystem::create_directory("OUT.TXT");
  for (const bool fast : {false, true}) {
    LinkedPair fresh;
    int count = -1;
    int got = -1;
    fresh.run(
        [&] {
          set_fast_exchange(fast);
          count = transmit_files(method, "out/OUT.TXT");
        },
        [&] {
          set_fast_exchange(fast);
          got = receive_files(method);
        });
    EXPECT_EQ(count, 0) << fast;
    EXPECT_EQ(got, 0) << fast;
    EXPECT_TRUE(std::filesystem::is_directory("OUT.TXT"));
    // The block layer keeps what came as -OUT.TXT; ZMODEM refuses the name
    // at its offer.
    EXPECT_EQ(dir.exists("-OUT.TXT"), !fast) << fast;
    EXPECT_TRUE(ends_with(fresh.end(0).console.screen, "No files sent.\n")) << fast;
    std::filesystem::remove("-OUT.TXT");
  }
}

TEST_F(Batch, XmodemSendsTheTypedNameAsItStands) {
  method = kXmodem;
  make("DATA.BIN", 700, 5);
  pair.end(1).console.type("copy.bin\n");
  transmit("out/DATA.BIN");
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(received, 1);
  expect_arrived("copy.bin", 700, 5);
  EXPECT_TRUE(ends_with(sender_screen(), "One file sent.\n"));
  EXPECT_NE(receiver_screen().find("Receive file(s)\nReceive what? "), std::string::npos);
  EXPECT_TRUE(ends_with(receiver_screen(), "One file received.\a\n"));
}

TEST_F(Batch, XmodemTakesNoWildcardsAndNoSpecialFiles) {
  method = kXmodem;
  make("A.TXT", 10);
  make(".hidden", 10);
  FakePlatform fake;
  com_open(0);
  EXPECT_EQ(transmit_files(method, "out/*.TXT"), 0);
  EXPECT_EQ(fake.console.take_screen(), "Can't read out/*.TXT\nNo files sent.\n");
  EXPECT_EQ(transmit_files(method, "out/.hidden"), 0);
  EXPECT_EQ(fake.console.take_screen(),
            "Not sent: out/.hidden is hidden or not an ordinary file\nNo files sent.\n");
  EXPECT_EQ(transmit_files(method, ""), 0);
  EXPECT_EQ(fake.console.take_screen(), "No files sent.\n");
  EXPECT_EQ(fake.line.sent(), "");
}

TEST_F(Batch, XmodemReceiveRefusesATooLongName) {
  method = kXmodem;
  FakePlatform fake;
  com_open(0);
  fake.console.type(std::string(99, 'n') + "\n");
  EXPECT_EQ(receive_files(method), 0);
  EXPECT_EQ(fake.console.screen,
            "Receive file(s)\nReceive what? Name too long!\a\nNo files received.\a\n");
  EXPECT_EQ(fake.line.sent(), "");
}

TEST_F(Batch, Modem7SendsSeveralFilesWithTheirNames) {
  method = kModem7;
  make("first.dat", 129, 1);
  make("second.dat", 1, 2);
  make("third", 5000, 3);
  transmit("out/*.dat;out/third");
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(received, 3);
  expect_arrived("FIRST.DAT", 129, 1);
  expect_arrived("SECOND.DAT", 1, 2);
  expect_arrived("THIRD", 5000, 3);
  EXPECT_NE(sender_screen().find("Final end marker sent\n"), std::string::npos);
  EXPECT_NE(receiver_screen().find("All files received\n"), std::string::npos);
  EXPECT_TRUE(ends_with(receiver_screen(), "3 files received.\a\n"));
}

TEST_F(Batch, Modem7SkipsAFileWhoseNameCannotBeSent) {
  method = kModem7;
  make("a.dat", 10, 1);
  make("b.dat", 10, 2);
  // The receiver comes late: the first name exchange gives up after 60 s,
  // the second file is offered and arrives.
  pair.run([&] { sent = transmit_files(method, "out/*.dat"); },
           [&] {
             delay(610);
             received = receive_files(method);
           });
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(received, 1);
  EXPECT_NE(sender_screen().find("Failed to send name\n"), std::string::npos);
  EXPECT_NE(dir.exists("A.DAT"), dir.exists("B.DAT"));
}

TEST_F(Batch, LostCarrierStopsBeforeTheNextItem) {
  make("A", 10);
  FakePlatform fake;
  com_open(0);
  fake.line.set_carrier(false);
  EXPECT_EQ(transmit_files(method, "out/A out/A"), 0);
  EXPECT_EQ(fake.console.screen, "No files sent.\n");  // no end signal tried either
}

}  // namespace
}  // namespace otty

namespace otty {
namespace {

// YMODEM-G between two OTTYs: the receiver asks with "G" and never answers a
// data block; files, lengths and times arrive as by YMODEM.
TEST_F(Batch, YmodemGStreamsBetweenTwoOttys) {
  method = kYmodemG;
  make("ONE.BIN", 5000, 1);
  make("TWO.BIN", 0, 2);
  make("THREE.BIN", 1500, 3);
  transmit("out/ONE.BIN out/TWO.BIN out/THREE.BIN");
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(received, 3);
  expect_arrived("ONE.BIN", 5000, 1);
  expect_arrived("TWO.BIN", 0, 2);
  expect_arrived("THREE.BIN", 1500, 3);
  // "G" for each file and its data (an empty file has none), ACK for each
  // EOT and for the end of the batch.
  EXPECT_EQ(pair.end(1).line.sent(), "GG\x06GG\x06GG\x06G\x06");
}

}  // namespace
}  // namespace otty
