// The Kermit sender and receiver on the fake line: against each other
// (clean and noisy), and against scripted peers for errors, Escape and
// names that must not be written.
#include "transfer/kermit/kermit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "batch_link.h"
#include "platform/files.h"
#include "transfer/kermit/init.h"
#include "transfer/kermit/packet.h"
#include "transfer/quiet.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

using kermit::Packet;

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Packets in what the program sent, read with check type check.
std::vector<Packet> packets_in(const std::string& bytes, int check) {
  kermit::PacketReader reader;
  std::vector<Packet> out;
  Packet p;
  for (char c : bytes) {
    if (reader.feed(static_cast<uint8_t>(c), check, &p) == kermit::PacketReader::kPacket) {
      out.push_back(p);
    }
  }
  return out;
}

class KermitLoopback : public TempDirTest {
 protected:
  // Sends the files of out/ to in/ through a pair whose lines corrupt one
  // byte in every one_in (0: none); sender and receiver offer windows or not.
  void run(int one_in, const std::vector<std::string>& names) {
    std::filesystem::create_directory("in");
    LinkedPair pair_;
    std::mt19937 random(11);
    for (int i = 0; i < 2; ++i) {
      FakeLine& other = pair_.end(1 - i).line;
      pair_.end(i).line.on_send = [&other, &random, one_in](FakeLine&, std::string_view chunk) {
        std::string bytes(chunk);
        for (char& c : bytes) {
          if (one_in > 0 && random() % one_in == 0) c = static_cast<char>(random());
        }
        other.inject(bytes);
      };
    }
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(dir() + "/out/" + name);
    pair_.run([&] { sent_ = kermit_send(paths); },
              [&] {
                std::filesystem::current_path("in");
                received_ = kermit_receive();
              });
    std::filesystem::current_path(dir());
    screens_ = "--- sender:\n" + pair_.end(0).console.screen + "\n--- receiver:\n" +
               pair_.end(1).console.screen;
  }

  std::string screens_;
  int sent_ = -1;
  int received_ = -1;
};

TEST_F(KermitLoopback, BatchArrivesWholeWithTimesOverCleanAndNoisyLines) {
  std::map<std::string, std::string> made;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  made["RANDOM.BIN"] = random_bytes(70000, 1);
  made["ALL.BIN"] = all + all;
  made["EMPTY"] = "";
  std::filesystem::create_directory("out");
  for (const auto& [name, data] : made) {
    write_file("out/" + name, data);
    File f;
    ASSERT_TRUE(f.open_append(("out/" + name).c_str()));
    f.set_modified(1600000000 + static_cast<int64_t>(data.size()));
  }
  for (int one_in : {0, 1000}) {
    SCOPED_TRACE(one_in);
    std::filesystem::remove_all("in");
    run(one_in, {"RANDOM.BIN", "ALL.BIN", "EMPTY"});
    EXPECT_EQ(sent_, 3) << screens_;
    EXPECT_EQ(received_, 3);
    for (const auto& [name, data] : made) {
      EXPECT_TRUE(read_file("in/" + name) == data) << name;
      FileStatus status;
      ASSERT_EQ(file_stat(("in/" + name).c_str(), &status), 0);
      EXPECT_EQ(status.modified, 1600000000 + static_cast<int64_t>(data.size())) << name;
    }
  }
}

// A scripted sender: the packets it sends in order, each once the program
// has answered the one before.
class KermitScripted : public TransferTest {
 protected:
  void script_sender(std::vector<Packet> packets, int check = 1) {
    packets_ = std::move(packets);
    fake_.line.on_send = [this, check](FakeLine& line, std::string_view chunk) {
      for (const Packet& p : packets_in(std::string(chunk), next_ == 1 ? 1 : check)) {
        if (p.type == 'Y' && p.seq == static_cast<int>(next_ - 1) && next_ < packets_.size()) {
          kermit::Framing f;
          f.check_type = next_ == 0 ? 1 : check;
          line.inject(kermit::encode_packet(packets_[next_], f), 10);
          ++next_;
        }
      }
    };
    kermit::Framing f;
    line_start(kermit::encode_packet(packets_[0], f));
    next_ = 1;
  }
  void line_start(const std::string& bytes) { fake_.line.inject(bytes, 100); }

  std::vector<Packet> packets_;
  size_t next_ = 0;
};

std::string basic_init() {
  kermit::InitFields f;  // check 1, no prefixes, no capabilities
  return kermit::encode_init(f);
}

TEST_F(KermitScripted, ErrorPacketEndsTheReceiveWithItsTextAndKeepsThePartial) {
  script_sender({{'S', 0, basic_init()},
                 {'F', 1, "DATA.BIN"},
                 {'D', 2, "hello"},
                 {'E', 3, "Disk on fire"}});
  EXPECT_EQ(kermit_receive(), 0);
  EXPECT_NE(fake_.console.screen.find("Disk on fire"), std::string::npos);
  EXPECT_EQ(read_file("-DATA.BIN"), "hello");
  EXPECT_FALSE(exists("DATA.BIN"));
}

// Names the far end may not use are refused before anything is written,
// the file is stopped, and the batch goes on with the next.
TEST_F(KermitScripted, RefusedNamesAreStoppedAndTheBatchGoesOn) {
  script_sender({{'S', 0, basic_init()},
                 {'F', 1, "CONFIG.ORV"},
                 {'D', 2, "evil"},
                 {'Z', 3, "D"},
                 {'F', 4, "../.profile"},
                 {'Z', 5, "D"},
                 {'F', 6, "GOOD.TXT"},
                 {'D', 7, "fine"},
                 {'Z', 8, ""},
                 {'B', 9, ""}});
  EXPECT_EQ(kermit_receive(), 1);
  EXPECT_EQ(read_file("GOOD.TXT"), "fine");
  EXPECT_FALSE(exists("CONFIG.ORV"));
  EXPECT_FALSE(exists("-CONFIG.ORV"));
  EXPECT_FALSE(exists(".profile"));
  // The answer to the refused file's data asked the sender to stop it.
  bool stop_asked = false;
  for (const Packet& p : packets_in(fake_.line.sent(), 1)) {
    if (p.type == 'Y' && p.seq == 2) stop_asked = p.data == "X";
  }
  EXPECT_TRUE(stop_asked);
}

TEST_F(KermitScripted, StartedByTheFarEndNeverReplacesAFile) {
  write_file("DATA.BIN", "old");
  write_file("DATA.BIN.1", "older");
  script_sender({{'S', 0, basic_init()},
                 {'F', 1, "DATA.BIN"},
                 {'D', 2, "new"},
                 {'Z', 3, ""},
                 {'B', 4, ""}});
  KermitOptions options;
  options.keep_existing = true;
  EXPECT_EQ(kermit_receive(options), 1);
  EXPECT_EQ(read_file("DATA.BIN"), "old");
  EXPECT_EQ(read_file("DATA.BIN.2"), "new");
  EXPECT_NE(fake_.console.screen.find("DATA.BIN.2"), std::string::npos);
}

TEST_F(KermitScripted, EscapeSendsAnErrorPacketWithinHalfASecond) {
  fake_.console.press(0x011B, 3000);  // Escape while waiting for the sender
  const int64_t start = fake_.clock.now_ms();
  EXPECT_EQ(kermit_receive(), 0);
  EXPECT_LE(fake_.clock.now_ms() - start, 3500);
  const auto sent = packets_in(fake_.line.sent(), 1);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().type, 'E');
}

// Escape while a data packet waits for its answer: Error packets bear that
// packet's number and the next, so that a receiver that checks numbers
// first takes one whether that packet reached it or not.
TEST_F(KermitScripted, EscapeWhileSendingNumbersTheErrorPacketsAsTheWaitingOneAndNext) {
  write_file("A.BIN", random_bytes(5000, 2));
  kermit::InitFields theirs;  // one packet at a time, short packets
  int data_seq = -1;
  fake_.line.on_send = [&](FakeLine& line, std::string_view chunk) {
    for (const Packet& p : packets_in(std::string(chunk), 1)) {
      if (p.type == 'D') {
        data_seq = p.seq;  // the first goes unanswered
        continue;
      }
      if (p.type == 'E') continue;
      const std::string data = p.type == 'S' ? kermit::encode_init(theirs) : "";
      line.inject(kermit::encode_packet({'Y', p.seq, data}, {}), 10);
    }
  };
  fake_.console.press(0x011B, 300);
  begin_transfer_outcome();
  EXPECT_EQ(kermit_send({"A.BIN"}), 0);
  note_transfer_failed();  // as the batch does after a failed transfer
  quiet_after_failure(kKermit, true);
  EXPECT_EQ(fake_.line.sent().back(), '\r');  // the Error packet last, no cancel bytes
  const auto sent = packets_in(fake_.line.sent(), 1);
  ASSERT_GE(sent.size(), 2u);
  const Packet& first = sent[sent.size() - 2];
  EXPECT_EQ(first.type, 'E');
  EXPECT_EQ(sent.back().type, 'E');
  EXPECT_EQ(data_seq, 2);  // S, F, then data
  EXPECT_EQ(first.seq, data_seq);
  EXPECT_EQ(sent.back().seq, data_seq + 1);
}

// A sender whose answers are lost or damaged: it sends again on time-out
// and on a NAK, and gives up with an Error packet after too many.
TEST_F(KermitScripted, SenderResendsOnNakAndTimeOutThenGivesUp) {
  write_file("A.TXT", "abc");
  int s_count = 0;
  fake_.line.on_send = [&](FakeLine& line, std::string_view chunk) {
    for (const Packet& p : packets_in(std::string(chunk), 1)) {
      if (p.type != 'S') continue;
      // First NAKed, then answered with silence.
      if (++s_count == 1) line.inject(kermit::encode_packet({'N', 0, ""}, {}), 10);
    }
  };
  EXPECT_EQ(kermit_send({"A.TXT"}), 0);
  EXPECT_GE(s_count, 10);
  const auto sent = packets_in(fake_.line.sent(), 1);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().type, 'E');
}

// A receiver that asked for 15 s time-outs loses one answer and leaves
// without answering B: the sender sends again after a short quiet, not 15 s,
// and counts the file delivered without waiting out B's retries.
TEST_F(KermitScripted, LostAnswersCostSecondsAndAnUnansweredEndDoesNotHang) {
  write_file("A.TXT", "abc");
  kermit::InitFields theirs;
  theirs.timeout = 15;
  int data_seen = 0;
  fake_.line.on_send = [&](FakeLine& line, std::string_view chunk) {
    for (const Packet& p : packets_in(std::string(chunk), 1)) {
      if (p.type == 'B' || (p.type == 'D' && ++data_seen == 1)) continue;
      const std::string data = p.type == 'S' ? kermit::encode_init(theirs) : "";
      line.inject(kermit::encode_packet({'Y', p.seq, data}, {}), 10);
    }
  };
  const int64_t start = fake_.clock.now_ms();
  EXPECT_EQ(kermit_send({"A.TXT"}), 1);
  EXPECT_EQ(data_seen, 2);
  EXPECT_LT(fake_.clock.now_ms() - start, 5000);
  EXPECT_NE(fake_.console.screen.find("No answer to the end of the batch"), std::string::npos);
}

// A sender with windows that goes silent mid-file: the receiver gives up
// after ten of its time-outs, not one per window slot, and keeps the part.
TEST_F(KermitScripted, ReceiverGivesUpOnASilentSenderAfterTenTimeOuts) {
  kermit::InitFields init = kermit::our_offer(false);
  init.check_type = 1;
  init.timeout = 5;
  script_sender({{'S', 0, kermit::encode_init(init)}, {'F', 1, "DATA.BIN"}, {'D', 2, "part"}});
  const int64_t start = fake_.clock.now_ms();
  EXPECT_EQ(kermit_receive(), 0);
  EXPECT_LE(fake_.clock.now_ms() - start, 11 * 5000 + 2000);
  EXPECT_EQ(read_file("-DATA.BIN"), "part");
  EXPECT_NE(fake_.console.screen.find("Too many retries"), std::string::npos);
}

// A long window into a pseudo-terminal at 115,200 bit/s: the line says
// nothing is waiting while many packets are, and answers come as each
// packet leaves. None of them is late enough to be taken for lost.
TEST_F(KermitScripted, LongWindowIntoAPseudoTerminalSendsEachPacketOnce) {
  write_file("BIG.BIN", random_bytes(400'000, 5));
  ASSERT_TRUE(com_set_baud(115200));
  fake_.line.drain_cps = 11'520;
  fake_.line.output_room = 18 * 1024;
  fake_.line.hides_pending = true;
  kermit::PacketReader reader;
  int check = 1;
  std::vector<Packet> seen;
  fake_.line.on_wait = [&](FakeLine& line) {
    Packet p;
    for (char c : line.take_sent()) {
      if (reader.feed(static_cast<uint8_t>(c), check, &p) != kermit::PacketReader::kPacket) continue;
      const std::string data =
          p.type == 'S' ? kermit::encode_init(kermit::answer_to(kermit::parse_init(p.data), false))
                        : "";
      kermit::Framing f;
      f.check_type = check;
      line.inject(kermit::encode_packet({'Y', p.seq, data}, f), 5);
      if (p.type == 'S') check = 3;
      seen.push_back(p);
    }
  };
  EXPECT_EQ(kermit_send({"BIG.BIN"}), 1) << fake_.console.screen;
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].seq, (seen[i - 1].seq + 1) % 64) << "packet " << i << " " << seen[i].type;
  }
}

// A speed set far below what the line carries (300 on a fast socket): the
// answers say what has left, so a lost answer at the end still costs under
// a second, not the minutes 20 KB would take at 300 bit/s.
TEST_F(KermitScripted, ASpeedSetTooLowStillFindsALossInSeconds) {
  write_file("DATA.BIN", random_bytes(20'000, 3));
  ASSERT_TRUE(com_set_baud(300));
  kermit::PacketReader reader;
  int check = 1;
  bool dropped = false;
  fake_.line.on_send = [&](FakeLine& line, std::string_view chunk) {
    Packet p;
    for (char c : chunk) {
      if (reader.feed(static_cast<uint8_t>(c), check, &p) != kermit::PacketReader::kPacket) continue;
      if (p.type == 'Z' && !dropped) {
        dropped = true;
        continue;
      }
      kermit::Framing f;
      f.check_type = check;
      const std::string data =
          p.type == 'S' ? kermit::encode_init(kermit::answer_to(kermit::parse_init(p.data), false))
                        : "";
      line.inject(kermit::encode_packet({'Y', p.seq, data}, f), 5);
      if (p.type == 'S') check = 3;
    }
  };
  const int64_t start = fake_.clock.now_ms();
  EXPECT_EQ(kermit_send({"DATA.BIN"}), 1) << fake_.console.screen;
  EXPECT_TRUE(dropped);
  EXPECT_LT(fake_.clock.now_ms() - start, 10'000);
}

// The receiver gives up with an Error packet while a window is queued: the
// queue is dropped, not left to reach whatever reads that line next.
TEST_F(KermitScripted, AnErrorPacketDropsWhatIsQueued) {
  write_file("DATA.BIN", random_bytes(100'000, 4));
  fake_.line.drain_cps = 11'520;
  kermit::PacketReader reader;
  int check = 1;
  fake_.line.on_wait = [&](FakeLine& line) {
    Packet p;
    for (char c : line.take_sent()) {
      if (reader.feed(static_cast<uint8_t>(c), check, &p) != kermit::PacketReader::kPacket) continue;
      kermit::Framing f;
      f.check_type = check;
      if (p.type == 'D') {
        line.inject(kermit::encode_packet({'E', p.seq, "Disk full"}, f), 5);
        continue;
      }
      const std::string data =
          p.type == 'S' ? kermit::encode_init(kermit::answer_to(kermit::parse_init(p.data), false))
                        : "";
      line.inject(kermit::encode_packet({'Y', p.seq, data}, f), 5);
      if (p.type == 'S') check = 3;
    }
  };
  EXPECT_EQ(kermit_send({"DATA.BIN"}), 0);
  EXPECT_NE(fake_.console.screen.find("The far end ended the transfer: Disk full"),
            std::string::npos);
  EXPECT_EQ(fake_.line.output_discards, 1);
  EXPECT_EQ(fake_.line.output_pending(), 0u);
}

// A path that eats ESC: the packet that held one bare goes again with
// every control prefixed, and so do all after it.
TEST_F(KermitScripted, AfterAResendNoControlGoesBare) {
  std::string data = random_bytes(20'000, 7);
  ASSERT_NE(data.find('\x1b'), std::string::npos);
  write_file("ESC.BIN", data);
  kermit::PacketReader reader;
  kermit::Prefixes prefixes;
  prefixes.repeat = '~';
  int check = 1;
  int expected = 0;
  int eaten = 0;
  std::string got;
  fake_.line.on_send = [&](FakeLine& line, std::string_view chunk) {
    Packet p;
    for (char c : chunk) {
      if (c == '\x1b') {
        ++eaten;
        continue;
      }
      if (reader.feed(static_cast<uint8_t>(c), check, &p) != kermit::PacketReader::kPacket) continue;
      if (p.seq == expected) {
        if (p.type == 'D') {
          EXPECT_TRUE(kermit::decode_data(prefixes, p.data, &got));
        }
        expected = (expected + 1) % 64;
      }
      kermit::InitFields answer = kermit::answer_to(kermit::parse_init(p.data), false);
      answer.window = 1;
      kermit::Framing f;
      f.check_type = check;
      line.inject(kermit::encode_packet({'Y', p.seq, p.type == 'S' ? kermit::encode_init(answer) : ""}, f), 5);
      if (p.type == 'S') check = 3;
    }
  };
  EXPECT_EQ(kermit_send({"ESC.BIN"}), 1) << fake_.console.screen;
  EXPECT_TRUE(got == data);
  EXPECT_EQ(eaten, 1);  // the file holds about 80
}

}  // namespace
}  // namespace otty
