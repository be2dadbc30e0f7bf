#include "transfer/receiver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "transfer/file_time.h"
#include "transfer/frame.h"
#include "transfer/sender.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

const std::string kEotFrame(1, static_cast<char>(kEot));

// The replies as text: "C", "A0" for ACK with number 0, "N" for NAK.
std::string describe(const std::vector<SentReply>& replies) {
  std::string out;
  for (const SentReply& r : replies) {
    if (!out.empty()) out += ' ';
    out += r.byte == kAck ? 'A' : r.byte == kNak ? 'N' : static_cast<char>(r.byte);
    if (r.number >= 0) out += std::to_string(r.number);
  }
  return out;
}

// A stop-and-wait sender on the far end: sends its next frame on ACK and
// repeats the current one on a reject; numbered replies say which frame
// (frame k is block k when block 0 leads). `hook` may answer a reply
// differently, returning true when it did.
struct SenderPeer {
  std::vector<std::string> frames;
  size_t at = 0;
  bool started = false;
  std::vector<SentReply> replies;
  std::function<bool(FakeLine&, const SentReply&)> hook;

  void attach(FakeLine& line) {
    line.take_sent();  // what an earlier call left there
    line.on_wait = [this](FakeLine& l) {
      for (const SentReply& r : split_replies(l.take_sent())) {
        replies.push_back(r);
        if (!hook || !hook(l, r)) answer(l, r);
      }
    };
  }
  // The replies sent after the program's last wait (the final ACK).
  std::string all_replies(FakeLine& line) {
    for (const SentReply& r : split_replies(line.take_sent())) replies.push_back(r);
    return describe(replies);
  }
  void answer(FakeLine& line, const SentReply& r) {
    bool ack = r.byte == kAck;
    if (r.number >= 0) {
      size_t block = (at & ~size_t{0xFF}) + static_cast<size_t>(r.number);
      if (block > at + 128) block -= 256;
      if (block + 128 < at) block += 256;
      if (ack && block + 1 <= at) return;  // a repeat: nothing new is due
      at = ack ? block + 1 : block;
    } else if (ack && started) {
      ++at;
    }
    started = true;
    if (at < frames.size()) line.inject(frames[at]);
  }
};

std::vector<std::string> data_frames(const std::string& bytes, int16_t mode = kCrcMode) {
  std::vector<std::string> frames;
  for (size_t i = 0; i < bytes.size(); i += kBlockData) {
    frames.push_back(
        frame_of(static_cast<int64_t>(i / kBlockData + 1), bytes.substr(i, kBlockData), mode));
  }
  return frames;
}

class ReceiverTest : public TransferTest {
 protected:
  // Sends block 0 for bytes under name, the data blocks and EOT twice.
  void offer(const std::string& bytes, const char* name, uint32_t time = 0) {
    peer_.frames = {info_frame(static_cast<uint32_t>(bytes.size()), name, time)};
    for (auto& f : data_frames(bytes)) peer_.frames.push_back(f);
    peer_.frames.push_back(kEotFrame);
    peer_.attach(fake_.line);
  }
  std::string screen() const { return fake_.console.screen; }
  bool shown(const std::string& text) const { return screen().find(text) != std::string::npos; }

  SenderPeer peer_;
};

TEST_F(ReceiverTest, PlainSenderStartingWithBlockOneGetsPlainReplies) {
  std::string bytes = pattern_bytes(200);
  peer_.frames = data_frames(bytes);
  peer_.frames.push_back(kEotFrame);
  peer_.attach(fake_.line);
  const char* name = receive_file("OUT.TXT", kHalyxlink).name;
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "OUT.TXT");
  // No length known: every block is written whole, SUB fill included.
  EXPECT_EQ(read_file("OUT.TXT"), bytes + std::string(56, static_cast<char>(kSub)));
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A A C A");
  EXPECT_FALSE(exists("-OUT.TXT"));
}

TEST_F(ReceiverTest, WithoutANameThePlainSendersFileIsThePlaceholder) {
  peer_.frames = data_frames("hello");
  peer_.frames.push_back(kEotFrame);
  peer_.attach(fake_.line);
  const char* name = receive_file(nullptr, kHalyxlink).name;
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "UNKNOWN.$$$");
  EXPECT_EQ(read_file("UNKNOWN.$$$").substr(0, 5), "hello");
}

TEST_F(ReceiverTest, BlockZeroNamesLengthAndTimeOfTheFile) {
  std::string bytes = pattern_bytes(300);
  FileTime when = file_time_from_dos(DosStamp{static_cast<uint16_t>(21 << 9 | 7 << 5 | 15),
                                              static_cast<uint16_t>(13 << 11 | 45 << 5 | 15)});
  offer(bytes, "README.TXT", when);
  const char* name = receive_file(nullptr, kHalyxlink).name;
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "README.TXT");
  EXPECT_EQ(read_file("README.TXT"), bytes);  // the third block cut to 44 bytes
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A0 A1 A2 A3 C4 A4");
  EXPECT_TRUE(shown("Receiving 3 blocks of README.TXT from Orv TTY\n"));
  FileInfo info;
  ASSERT_EQ(find_file_info("README.TXT", &info), 0);
  EXPECT_EQ(info.file_time, when);
  EXPECT_FALSE(exists("-UNKNOWN.$$$"));
}

TEST_F(ReceiverTest, EndOfBatchAndEmptyFileGiveNothingAndLeaveNothing) {
  for (bool announced : {false, true}) {
    SCOPED_TRACE(announced);
    SenderPeer peer;
    if (announced) peer.frames.push_back(info_frame(0, "EMPTY.TXT"));
    peer.frames.push_back(kEotFrame);
    peer.attach(fake_.line);
    fake_.console.take_screen();
    EXPECT_EQ(receive_file(nullptr, kHalyxlink).outcome,
              announced ? ReceiveOutcome::kEmptyFile : ReceiveOutcome::kEndOfBatch);
    EXPECT_EQ(peer.all_replies(fake_.line), announced ? "C A0 C1 A1" : "C C A");
    EXPECT_TRUE(shown("NAK EOT         \r"));
    EXPECT_TRUE(shown("ACK EOT\r"));
    EXPECT_FALSE(exists("-UNKNOWN.$$$"));
    EXPECT_FALSE(exists("EMPTY.TXT"));
  }
}

TEST_F(ReceiverTest, LoneEotIsRejectedAgainAndEotWhileBlocksAreDueIgnored) {
  std::string bytes = pattern_bytes(300);
  offer(bytes, "A.TXT");
  int eots = 0;
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    // After block 1: an early EOT (3 blocks are due), then the rest.
    if (r.byte == kAck && r.number == 1 && peer_.at == 1) {
      line.inject(kEotFrame + peer_.frames[2]);
      peer_.at = 2;
      return true;
    }
    // The first reject of EOT gets silence; the second gets EOT.
    if (r.byte == 'C' && r.number == 4 && ++eots == 1) return true;
    return false;
  };
  ASSERT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("A.TXT"), bytes);
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A0 A1 A2 A3 C4 C4 C4 A4");
}

TEST_F(ReceiverTest, StrayEotIsRejectedOnceSoAPlainSenderStaysInStep) {
  std::string bytes = pattern_bytes(3 * kBlockData);
  peer_.frames = data_frames(bytes);
  peer_.frames.push_back(kEotFrame);
  peer_.attach(fake_.line);
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    // Block 2 is lost on the line but for one byte that reads as EOT.
    if (r.byte != kAck || peer_.at != 0) return false;
    peer_.at = 1;
    line.inject(kEotFrame);
    return true;
  };
  ASSERT_EQ(receive_file("P.BIN", kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("P.BIN"), bytes);
  // One reject for the stray EOT: each block is repeated and acknowledged once.
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A C A A C A");
}

TEST_F(ReceiverTest, DamagedRepeatGetsNoAckSoAPlainSenderKeepsItsBlock) {
  std::string bytes = pattern_bytes(3 * kBlockData);
  peer_.frames = data_frames(bytes);
  peer_.frames.push_back(kEotFrame);
  peer_.attach(fake_.line);
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    // Block 2 is lost; what arrives looks like an old block but fails its check.
    if (r.byte != kAck || peer_.at != 0) return false;
    peer_.at = 1;
    std::string noise = frame_of(200, "noise");
    noise[40] = static_cast<char>(noise[40] ^ 0x55);
    line.inject(noise);
    return true;
  };
  ASSERT_EQ(receive_file("D.BIN", kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("D.BIN"), bytes);
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A C A A C A");
}

TEST_F(ReceiverTest, EotBytesInsideABlockPassedOverAreNoEnd) {
  std::string bytes(3 * kBlockData, 'x');
  bytes.replace(kBlockData + 10, 2, "\x04\x04");
  peer_.frames = data_frames(bytes);
  peer_.frames.push_back(kEotFrame);
  peer_.attach(fake_.line);
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    // Block 2 loses its SOH, so the receiver hunts through its data.
    if (r.byte != kAck || peer_.at != 0) return false;
    peer_.at = 1;
    line.inject(peer_.frames[1].substr(1));
    return true;
  };
  ASSERT_EQ(receive_file("E.BIN", kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("E.BIN"), bytes);
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A C A A C A");
}

TEST_F(ReceiverTest, FutureBlocksGetNoReplyRepeatsAreAcknowledged) {
  std::string bytes = pattern_bytes(4 * kBlockData);
  offer(bytes, "W.BIN");
  bool done = false;
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    if (done || r.byte != kAck || r.number != 1) return false;
    done = true;  // block 3 before block 2, then block 1 again, then on
    line.inject(peer_.frames[3] + peer_.frames[1] + peer_.frames[2]);
    peer_.at = 2;
    return true;
  };
  ASSERT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("W.BIN"), bytes);
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A0 A1 A1 A2 A3 A4 C5 A5");
  EXPECT_TRUE(shown("Future block     \r"));
  EXPECT_TRUE(shown("ACK block 1 Dup \r"));
}

TEST_F(ReceiverTest, NumbersWrapPast255BothWays) {
  std::string bytes = pattern_bytes(258 * kBlockData);
  offer(bytes, "WRAP.BIN");
  bool skipped = false;
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    // A window running ahead: 255 and 256 (number 0) before 254 arrives.
    // Both lie ahead of 254 modulo 256, so neither may be acknowledged.
    if (skipped || r.byte != kAck || r.number != 253) return false;
    skipped = true;
    line.inject(peer_.frames[255] + peer_.frames[256] + peer_.frames[254]);
    peer_.at = 254;
    return true;
  };
  ASSERT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("WRAP.BIN"), bytes);
  std::string replies = peer_.all_replies(fake_.line);
  EXPECT_NE(replies.find("A253 A254 A255 A0 A1 A2"), std::string::npos) << replies;
}

TEST_F(ReceiverTest, ShortAndDamagedBlocksAreRejected) {
  std::string bytes = pattern_bytes(2 * kBlockData);
  offer(bytes, "S.BIN");
  int tries = 0;
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    if (r.byte != kAck || r.number != 0 || tries > 0) {
      if (!(r.byte == 'C' && r.number == 1 && tries == 1)) return false;
      ++tries;  // then a block whose CRC is wrong
      std::string bad = peer_.frames[1];
      bad[130] ^= 0x01;
      line.inject(bad);
      return true;
    }
    ++tries;  // first a block that stops after 60 bytes
    line.inject(peer_.frames[1].substr(0, 63));
    peer_.at = 1;
    return true;
  };
  ASSERT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("S.BIN"), bytes);
  EXPECT_TRUE(shown("Short block     \r"));
  EXPECT_TRUE(shown("Bad CRC         \r"));
  EXPECT_TRUE(shown("NAK block 1 CRC \r"));
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A0 C1 C1 A1 A2 C3 A3");
}

// Frames for bytes in blocks of the given sizes (128 or 1024), numbered
// from 1; the last size repeats until the bytes run out.
std::vector<std::string> sized_frames(const std::string& bytes, std::vector<int> sizes) {
  std::vector<std::string> frames;
  size_t at = 0;
  for (size_t k = 0; at < bytes.size(); ++k) {
    int size = sizes[std::min(k, sizes.size() - 1)];
    frames.push_back(frame_of(static_cast<int64_t>(k + 1), bytes.substr(at, size), kCrcMode, size));
    at += static_cast<size_t>(size);
  }
  return frames;
}

TEST_F(ReceiverTest, LongBlocksInAnyMixWithShortOnes) {
  const std::string bytes = pattern_bytes(2500);
  struct Case {
    const char* what;
    bool block0;
    std::vector<int> sizes;
    std::string expected;
  } cases[] = {
      {"length from block 0 trims", true, {1024, 128, 1024, 128}, bytes},
      {"all long, length trims", true, {1024}, bytes},
      {"plain 1K sender: whole blocks", false, {1024}, bytes + std::string(572, '\x1a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SenderPeer peer;
    if (c.block0) peer.frames = {info_frame(static_cast<uint32_t>(bytes.size()), "LONG.BIN")};
    for (auto& f : sized_frames(bytes, c.sizes)) peer.frames.push_back(f);
    peer.frames.push_back(kEotFrame);
    peer.attach(fake_.line);
    ASSERT_EQ(receive_file("LONG.BIN", kHalyxlink).outcome, ReceiveOutcome::kFile);
    EXPECT_EQ(read_file("LONG.BIN"), c.expected);
    fake_.line.on_wait = nullptr;
  }
}

TEST_F(ReceiverTest, DamagedLongBlockIsRejectedAndTakenWhenRepeated) {
  const std::string bytes = pattern_bytes(3000);
  peer_.frames = {info_frame(static_cast<uint32_t>(bytes.size()), "L.BIN")};
  for (auto& f : sized_frames(bytes, {1024})) peer_.frames.push_back(f);
  peer_.frames.push_back(kEotFrame);
  bool damaged = false;
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    if (damaged || r.byte != kAck || r.number != 1) return false;
    damaged = true;
    std::string bad = peer_.frames[2];
    bad[500] ^= 0x40;
    line.inject(bad);
    peer_.at = 2;
    return true;
  };
  peer_.attach(fake_.line);
  ASSERT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("L.BIN"), bytes);
  EXPECT_TRUE(shown("Bad CRC         \r"));
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A0 A1 C2 A2 A3 C4 A4");
}

TEST_F(ReceiverTest, SilentStartFallsBackToChecksum) {
  std::string bytes = pattern_bytes(kBlockData + 10);
  peer_.frames = data_frames(bytes, kChecksumMode);
  peer_.frames.push_back(kEotFrame);
  peer_.hook = [](FakeLine&, const SentReply& r) { return r.byte == 'C'; };  // deaf to CRC
  peer_.attach(fake_.line);
  ASSERT_EQ(receive_file("CHK.BIN", kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("CHK.BIN").substr(0, bytes.size()), bytes);
  EXPECT_EQ(peer_.all_replies(fake_.line), "C C C C C C C C C N A A N A");
  EXPECT_EQ(crc_mode, kChecksumMode);
}

// A plain sender whose operator gives up sends CAN CAN in place of a block;
// one alone is noise. Ours (it sends block 0) never cancels: its window of
// blocks may hold CAN pairs in data the receiver scans while resynchronising.
TEST_F(ReceiverTest, TwoCansFromAPlainSenderEndTheFileAtOnce) {
  struct Case {
    bool block_zero;
    const char* cans;
    bool cancelled;
  } cases[] = {{false, "\x18\x18", true}, {false, "\x18", false}, {true, "\x18\x18", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block_zero << " " << std::strlen(c.cans));
    const std::string bytes = pattern_bytes(5 * kBlockData);
    SenderPeer peer;
    if (c.block_zero) peer.frames.push_back(info_frame(static_cast<uint32_t>(bytes.size()), "C"));
    for (auto& f : data_frames(bytes)) peer.frames.push_back(f);
    peer.frames.push_back(kEotFrame);
    bool sent = false;
    int acks = 0;
    peer.hook = [&](FakeLine& line, const SentReply& r) {
      if (sent || r.byte != kAck) return false;
      // Plain replies carry no number: the second ACK is block 2's.
      if (r.number >= 0 ? r.number != 2 : ++acks != 2) return false;
      sent = true;
      line.inject(std::string(c.cans) + peer.frames[++peer.at]);
      return true;
    };
    peer.attach(fake_.line);
    fake_.console.take_screen();
    const int64_t began = fake_.clock.now_ms();
    const Received got = receive_file("C.BIN", kHalyxlink);
    EXPECT_EQ(shown("\nCancelled by the far end\n"), c.cancelled);
    if (c.cancelled) {
      EXPECT_EQ(got.outcome, ReceiveOutcome::kFailed);
      EXPECT_LT(fake_.clock.now_ms() - began, 2000);
      EXPECT_EQ(read_file("-C.BIN"), bytes.substr(0, 2 * kBlockData));  // kept
      std::filesystem::remove("-C.BIN");
    } else {
      EXPECT_EQ(got.outcome, ReceiveOutcome::kFile);
      EXPECT_EQ(read_file("C.BIN"), bytes);
    }
  }
}

TEST_F(ReceiverTest, SilentSenderEndsWithTooManyErrors) {
  peer_.hook = [](FakeLine&, const SentReply&) { return true; };
  peer_.attach(fake_.line);
  int64_t began = fake_.clock.now_ms();
  EXPECT_EQ(receive_file("X", kHalyxlink).outcome, ReceiveOutcome::kFailed);
  EXPECT_EQ(peer_.all_replies(fake_.line), "C C C C C C C C C N N N N N N N N N N N");
  EXPECT_TRUE(shown("\nToo many errors\n"));
  EXPECT_TRUE(shown("NAK block 1 Init\r"));
  EXPECT_TRUE(shown("NAK block 1 Time\r"));
  int64_t took = fake_.clock.now_ms() - began;
  EXPECT_GE(took, 100000);
  EXPECT_LE(took, 102000);
  EXPECT_TRUE(exists("-X"));  // kept, as after every failure
}

TEST_F(ReceiverTest, ExistingFileIsReplacedOnlyBySuccess) {
  write_file("OUT.TXT", "old contents");
  std::string bytes = pattern_bytes(3 * kBlockData);
  offer(bytes, "OUT.TXT");
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    if (r.byte != kAck || r.number != 2) return false;
    line.set_carrier(false);
    return true;
  };
  EXPECT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFailed);
  EXPECT_TRUE(shown("\nLost carrier\n"));
  EXPECT_EQ(read_file("OUT.TXT"), "old contents");
  EXPECT_EQ(read_file("-OUT.TXT"), bytes.substr(0, 2 * kBlockData));  // whole blocks
  EXPECT_TRUE(shown("Partial file kept as -OUT.TXT\n"));

  fake_.line.set_carrier(true);
  SenderPeer again;
  again.frames = peer_.frames;
  again.attach(fake_.line);
  ASSERT_EQ(receive_file("OUT.TXT", kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_EQ(read_file("OUT.TXT"), bytes);
  EXPECT_FALSE(exists("-OUT.TXT.1"));  // the second try's own, renamed into place
}

TEST_F(ReceiverTest, EscapeEndsTheCallAndKeepsTheTemporaryFile) {
  offer(pattern_bytes(10 * kBlockData), "E.BIN");
  fake_.console.type("q\x1b", 250);
  EXPECT_EQ(receive_file("E.BIN", kHalyxlink).outcome, ReceiveOutcome::kFailed);
  EXPECT_TRUE(shown("\nAborted by operator\n"));
  EXPECT_TRUE(exists("-E.BIN"));
  EXPECT_FALSE(exists("E.BIN"));
}

TEST_F(ReceiverTest, NamesFromBlockZeroAreReducedOrReplaced) {
  struct Case {
    std::string offered;
    const char* expected;
  } cases[] = {
      {"../../etc/PASSWD", "PASSWD"},
      {"C:\\DOS\\X.COM", "X.COM"},
      {"B:Y.TXT", "Y.TXT"},
      {"", "UNKNOWN.$$$"},
      {"DIR/", "UNKNOWN.$$$"},
      {".", "UNKNOWN.$$$"},
      {"A/..", "UNKNOWN.$$$"},
      {".profile", "UNKNOWN.$$$"},
      {"X/.bashrc", "UNKNOWN.$$$"},
      {"BAD\x1b[2J", "UNKNOWN.$$$"},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},  // 17 bytes, no NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    uint8_t data[kBlockData] = {1};
    std::memcpy(data + 8, c.offered.data(), c.offered.size());
    SenderPeer peer;
    peer.frames = {frame_of(0, std::string_view(reinterpret_cast<char*>(data), kBlockData)),
                   frame_of(1, "x"), kEotFrame};
    peer.attach(fake_.line);
    const char* name = receive_file(nullptr, kHalyxlink).name;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.expected);
    EXPECT_EQ(read_file(c.expected), "x");
    std::filesystem::remove(c.expected);
  }
}

TEST_F(ReceiverTest, TemporaryNameThatCannotBeCreated) {
  EXPECT_EQ(receive_file("sub/FILE.TXT", kHalyxlink).outcome, ReceiveOutcome::kFailed);
  EXPECT_EQ(screen(), "Cannot create -sub/FILE.TXT: No such file or directory\n");
  EXPECT_EQ(fake_.line.sent(), "");
}

// Every receive writes a temporary file of its own, created anew: what is
// there already (a partial file kept from an earlier failure, a link) is
// neither truncated nor written through.
TEST_F(ReceiverTest, TemporaryFilesAreNewAndNeverReceivedFiles) {
  write_file("-UNKNOWN.$$$", "kept from before");
  std::filesystem::create_symlink("elsewhere", "-UNKNOWN.$$$.1");
  const std::string bytes = pattern_bytes(200);
  offer(bytes, "-UNKNOWN.$$$");  // a sender offering a partial file of ours
  const char* name = receive_file(nullptr, kHalyxlink).name;
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "UNKNOWN.$$$");  // never the temporary name
  EXPECT_EQ(read_file("UNKNOWN.$$$"), bytes);
  EXPECT_EQ(read_file("-UNKNOWN.$$$"), "kept from before");
  EXPECT_FALSE(exists("elsewhere"));
  EXPECT_FALSE(exists("-UNKNOWN.$$$.2"));  // renamed into place
}

// The ACK of EOT, on which the sender counts the file, goes out only once
// the file has its final name.
TEST_F(ReceiverTest, FinalNameTakenByADirectoryFailsBothSides) {
  std::filesystem::create_directory("OUT.TXT");
  offer("data", "OUT.TXT");
  EXPECT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFailed);
  EXPECT_TRUE(shown("\nCannot rename -OUT.TXT to OUT.TXT\n"));
  EXPECT_EQ(read_file("-OUT.TXT"), "data");
  EXPECT_EQ(peer_.all_replies(fake_.line), "C A0 A1 C2");  // no ACK of EOT
}

TEST_F(ReceiverTest, EveryReceiveRefusesOurOwnFiles) {
  write_file("CONFIG.ORV", "ours");
  for (const char* offered : {"CONFIG.ORV", "nodelist.orv", "SYSTEM.ORV"}) {
    SCOPED_TRACE(offered);
    SenderPeer peer;
    peer.frames = {info_frame(5, offered), frame_of(1, "xxxxx"), kEotFrame};
    peer.attach(fake_.line);
    EXPECT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFailed);
    EXPECT_TRUE(shown(std::string("\nNot received: ") + offered + " is one of OTTY's own files\n"));
    EXPECT_EQ(peer.all_replies(fake_.line), "C");  // block 0 not acknowledged
  }
  // A name given before the blocks (typed for XMODEM, Modem7's exchange).
  SenderPeer peer;
  peer.frames = {frame_of(1, "xxxxx"), kEotFrame};
  peer.attach(fake_.line);
  EXPECT_EQ(receive_file("Config.Orv", kXmodem).outcome, ReceiveOutcome::kFailed);
  EXPECT_TRUE(shown("\nNot received: Config.Orv is one of OTTY's own files\n"));
  EXPECT_EQ(read_file("CONFIG.ORV"), "ours");
  EXPECT_FALSE(exists("-UNKNOWN.$$$"));
  EXPECT_FALSE(exists("-Config.Orv"));
}

TEST_F(ReceiverTest, TheSendersProgramNameIsShownPrintableOnly) {
  InfoBlock info;
  info.file_length = 5;
  std::strcpy(info.file_name, "A.TXT");
  std::strcpy(info.sender_id, "Ev\xff\x1b[2Jil");
  uint8_t data[kBlockData];
  pack_info_block(info, data);
  SenderPeer peer;
  peer.frames = {frame_of(0, std::string_view(reinterpret_cast<char*>(data), kBlockData)),
                 frame_of(1, "xxxxx"), kEotFrame};
  peer.attach(fake_.line);
  EXPECT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFile);
  EXPECT_TRUE(shown("Receiving 1 blocks of A.TXT from Ev[2Jil\n")) << screen();
}

TEST_F(ReceiverTest, AskedNamesOnlyAreStored) {
  accept_only_names("*.TXT b?.dat");
  struct Case {
    const char* offered;
    bool stored;
  };
  for (const Case& c : {Case{"A.TXT", true}, Case{"bx.DAT", true}, Case{"EVIL.EXE", false}}) {
    SCOPED_TRACE(c.offered);
    SenderPeer peer;
    peer.frames = {info_frame(5, c.offered), frame_of(1, "xxxxx"), kEotFrame};
    peer.attach(fake_.line);
    const Received got = receive_file(nullptr, kHalyxlink);
    EXPECT_EQ(got.outcome, c.stored ? ReceiveOutcome::kFile : ReceiveOutcome::kFailed);
    EXPECT_EQ(exists(c.offered), c.stored);
  }
  accept_only_names(nullptr);
  EXPECT_TRUE(shown("\nNot received: EVIL.EXE was not asked for\n"));
}

// The sender gives up A.DAT after block 39 and goes on with B.DAT, of the
// same size, while the receiver still waits for block 40. Taking B's block 0
// as a repeat would let B's blocks 40 on complete A: a file made of two.
TEST_F(ReceiverTest, BlockZeroOfTheNextFileFailsTheFileAndStartsTheNext) {
  write_file("A.DAT", "old A");
  const std::string a = pattern_bytes(50 * kBlockData, 1);
  const std::string b = pattern_bytes(50 * kBlockData, 2);
  offer(a, "A.DAT");
  std::vector<std::string> next = {info_frame(static_cast<uint32_t>(b.size()), "B.DAT")};
  for (auto& f : data_frames(b)) next.push_back(f);
  next.push_back(kEotFrame);
  bool gave_up = false;
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    if (!gave_up && r.byte == kAck && r.number == 39) {
      gave_up = true;  // block 40 never comes
      return true;
    }
    if (gave_up && peer_.frames.size() != next.size() + 1) {
      // The first reject after giving up starts the next file with block 0.
      peer_.frames = next;
      peer_.frames.push_back("");  // marks the switch
      peer_.at = 0;
      line.inject(peer_.frames[0]);
      return true;
    }
    return false;
  };
  EXPECT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kNextFileBegun);
  const std::string kept = "-A.DAT";
  EXPECT_TRUE(
      shown("\nThe sender began its next file before this one ended; kept as " + kept + "\n"));
  EXPECT_EQ(read_file("A.DAT"), "old A");  // untouched
  EXPECT_EQ(read_file(kept), a.substr(0, 39 * kBlockData));

  const char* name = receive_file(nullptr, kHalyxlink).name;
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "B.DAT");
  EXPECT_EQ(read_file("B.DAT"), b);
  EXPECT_TRUE(shown("Receiving 50 blocks of B.DAT from Orv TTY\n"));
}

// The next file's block 0 is lost and its blocks come in its place: a repeat
// whose data differs from the block taken under that number fails the file
// before the new file's later blocks could complete it.
TEST_F(ReceiverTest, RepeatWithOtherDataFailsTheFile) {
  write_file("A.DAT", "old A");
  const std::string a = pattern_bytes(50 * kBlockData, 1);
  const std::string b = pattern_bytes(50 * kBlockData, 2);
  offer(a, "A.DAT");
  const std::vector<std::string> next = data_frames(b);
  bool gave_up = false;
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    if (!gave_up && r.byte == kAck && r.number == 39) {
      gave_up = true;  // block 40 never comes; B's blocks 33 to 40 do
      std::string burst;
      for (int k = 33; k <= 40; ++k) burst += next[k - 1];
      line.inject(burst);
      return true;
    }
    return gave_up;
  };
  EXPECT_EQ(receive_file(nullptr, kHalyxlink).outcome, ReceiveOutcome::kFailed);
  EXPECT_TRUE(
      shown("\nBlock 33 came again with other data: the sender is in another file; "
            "kept as -A.DAT\n"));
  EXPECT_EQ(read_file("A.DAT"), "old A");
  EXPECT_EQ(read_file("-A.DAT"), a.substr(0, 39 * kBlockData));
}

// 1024-byte repeats are compared whole: the same block again is a duplicate;
// its number with other data, or as a 128-byte block, is another file's.
TEST_F(ReceiverTest, LongBlockRepeatsAreComparedWhole) {
  const std::string bytes = pattern_bytes(3000);
  std::string changed = bytes.substr(1024, 1024);
  changed[900] ^= 0x40;
  struct Case {
    const char* what;
    std::string repeat;
    bool duplicate;
  } cases[] = {
      {"the same block", sized_frames(bytes, {1024})[1], true},
      {"other data late in the block", frame_of(2, changed, kCrcMode, 1024), false},
      {"a short block of that number", frame_of(2, bytes.substr(1024, 128), kCrcMode, 128), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.console.screen.clear();
    SenderPeer peer;
    peer.frames = {info_frame(static_cast<uint32_t>(bytes.size()), "L.BIN")};
    for (auto& f : sized_frames(bytes, {1024})) peer.frames.push_back(f);
    peer.frames.push_back(kEotFrame);
    bool repeated = false;
    peer.hook = [&](FakeLine& line, const SentReply& r) {
      if (repeated || r.byte != kAck || r.number != 2) return false;
      repeated = true;
      line.inject(c.repeat + peer.frames[3]);
      peer.at = 3;
      return true;
    };
    peer.attach(fake_.line);
    const ReceiveOutcome got = receive_file(nullptr, kHalyxlink).outcome;
    if (c.duplicate) {
      ASSERT_EQ(got, ReceiveOutcome::kFile);
      EXPECT_EQ(read_file("L.BIN"), bytes);
    } else {
      EXPECT_EQ(got, ReceiveOutcome::kFailed);
      EXPECT_TRUE(shown("\nBlock 2 came again with other data"));
    }
    fake_.line.on_wait = nullptr;
  }
}

// Repeats stay repeats: this file's own block 0 again after data began, and
// block 256 (number 0) again after it was taken; block 256 itself is wanted.
TEST_F(ReceiverTest, RepeatsNumberedZeroAfterDataBeganAreDuplicates) {
  const std::string bytes = pattern_bytes(258 * kBlockData);
  offer(bytes, "Z.BIN");
  bool info_again = false;
  bool block_256_again = false;
  peer_.hook = [&](FakeLine& line, const SentReply& r) {
    if (!info_again && r.byte == kAck && r.number == 3) {
      info_again = true;
      line.inject(peer_.frames[0] + peer_.frames[4]);
      peer_.at = 4;
      return true;
    }
    if (!block_256_again && r.byte == kAck && r.number == 0 && peer_.at > 200) {
      block_256_again = true;
      line.inject(peer_.frames[256] + peer_.frames[257]);
      peer_.at = 257;
      return true;
    }
    return false;
  };
  const char* name = receive_file(nullptr, kHalyxlink).name;
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(read_file("Z.BIN"), bytes);
  EXPECT_TRUE(info_again && block_256_again);
  EXPECT_FALSE(shown("began its next file"));
  const std::string replies = peer_.all_replies(fake_.line);
  EXPECT_NE(replies.find("A3 A0 A4"), std::string::npos) << replies;
  EXPECT_NE(replies.find("A255 A0 A0 A1"), std::string::npos) << replies;
}

}  // namespace
}  // namespace otty
