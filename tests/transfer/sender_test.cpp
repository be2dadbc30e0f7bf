/*
 * Runs send_file over a fake line and clock against a scripted receiver, and runs process_replies
 * on its own from preset states. A ReceiverPeer puts its opening request on the line and hooks the
 * line's wait callback: whenever the program waits, the peer takes the bytes sent so far, cuts
 * them into frames, records them and injects its answers. The tests then check the peer's frames,
 * bursts and collected data, the screen text and the time on the fake clock. A peer's settings
 * have to be in place before attach() and send_file; a single odd answer is scripted through the
 * hook.
 */
#include "transfer/sender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "transfer/file_time.h"
#include "transfer/frame.h"
#include "transfer/info_block.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

// A negative number gives the bare reply byte. Otherwise the low 8 bits of the number and their
// complement follow: kAck with 298 gives 06 2A D5.
std::string reply(uint8_t byte, int number) {
  std::string r(1, static_cast<char>(byte));
  if (number >= 0) {
    r += static_cast<char>(number & 0xFF);
    r += static_cast<char>((number & 0xFF) ^ 0xFF);
  }
  return r;
}

// A receiver on the far end: answers what the program sent each time the
// program waits. By default it behaves like ours (numbered replies,
// future blocks ignored, the first EOT rejected); `hook` may answer a
// frame differently, returning true when it did.
struct ReceiverPeer {
  FrameReader reader;
  bool numbered = true;
  bool silent = false;
  std::string start = "C";
  std::vector<SentFrame> frames;
  // Frames found at each wait that brought any. This shows how many blocks the sender puts out
  // before it stops for a reply, and so how wide its window is.
  std::vector<int> bursts;
  std::string data;
  // Next data block wanted, counted on past 255; comparisons with a frame use its low 8 bits. It
  // starts at 1 because block 0 holds no file data.
  int expected = 1;
  int eots = 0;
  std::function<bool(FakeLine&, const SentFrame&)> hook;

  void attach(FakeLine& line) {
    line.inject(start);
    // The callback holds this peer's address, so it must not run once the peer is gone.
    line.on_wait = [this](FakeLine& l) { on_wait(l); };
  }

  int number(int n) const { return numbered ? n : -1; }

  void on_wait(FakeLine& line) {
    std::vector<SentFrame> got = reader.feed(line.take_sent());
    if (!got.empty()) bursts.push_back(static_cast<int>(got.size()));
    for (const SentFrame& f : got) {
      // Recorded before silence or the hook is looked at, so frames also holds what got no answer.
      frames.push_back(f);
      if (silent || (hook && hook(line, f))) continue;
      answer(line, f);
    }
  }

  void answer(FakeLine& line, const SentFrame& f) {
    const uint8_t reject = reader.crc ? 'C' : kNak;
    if (f.eot) {
      // The number is the one after the last block taken: after ten blocks a CRC receiver answers
      // the first EOT with C 0B F4 and the second with 06 0B F4.
      line.inject(reply(++eots == 1 ? reject : kAck, number(expected)));
    } else if (!f.check_ok) {
      // Names the block still wanted, not the number read from the damaged frame, which may itself
      // be wrong.
      line.inject(reply(reject, number(expected)));
    } else if (f.number == (expected & 0xFF)) {
      // Tested before the block 0 case below, so block 256, which also has number 0 on the line,
      // is taken as data when its turn comes.
      data += f.data;
      ++expected;
      line.inject(reply(kAck, number(f.number)));
    } else if (f.number == 0 && expected == 1) {
      // Only before the first data block is number 0 the information block; it is acknowledged,
      // but adds nothing to data.
      line.inject(reply(kAck, number(0)));
    } else if (((f.number - expected) & 0xFF) > 100) {
      // A block taken earlier is acknowledged again without storing it twice. With 5 expected,
      // block 4 gives (4 - 5) & 0xFF = 255, an old one; block 6 gives 1, a future one, and falls
      // through without a reply.
      line.inject(reply(kAck, number(f.number)));
    }
  }
};

class SenderTest : public TransferTest {
 protected:
  std::string make_file(const std::string& name, size_t size) {
    std::string bytes = pattern_bytes(size);
    write_file(name, bytes);
    return bytes;
  }
  // What the receiver should hold: the last block filled up with kSub. 300 bytes become 384; an
  // empty file and exact multiples of a block stay as they are.
  static std::string padded(std::string bytes) {
    if (bytes.size() % kBlockData != 0) {
      bytes.append(kBlockData - bytes.size() % kBlockData, static_cast<char>(kSub));
    }
    return bytes;
  }
  std::vector<int> numbers() const {
    std::vector<int> out;
    // EOT becomes -1, which no block number from 0 to 255 can be mistaken for.
    for (const SentFrame& f : peer_.frames) out.push_back(f.eot ? -1 : f.number);
    return out;
  }
  ReceiverPeer peer_;
};

TEST_F(SenderTest, StopAndWaitUntilNumberedRepliesThenWindowOfFour) {
  std::string bytes = make_file("ten.dat", 10 * kBlockData);
  peer_.attach(fake_.line);
  ASSERT_EQ(send_file("ten.dat", kHalyxlink), 1);
  EXPECT_EQ(peer_.data, bytes);
  ASSERT_GE(peer_.bursts.size(), 2u);
  EXPECT_EQ(peer_.bursts[0], 1);  // block 0 alone: the start request opens nothing
  // The numbered ACK of block 0 opens the window, so blocks 1 to 4 go out before the next wait.
  EXPECT_EQ(peer_.bursts[1], 4);
  for (int b : peer_.bursts) EXPECT_LE(b, 4);
  EXPECT_EQ(crc_mode, kCrcMode);
  std::string screen = fake_.console.screen;
  EXPECT_NE(screen.find("Ready to send 10 blocks of ten.dat\n"), std::string::npos);
  EXPECT_NE(screen.find("\rACK 0 == "), std::string::npos);
  // Ends in a carriage return, so the equally wide "End of file" text below is written over it.
  EXPECT_NE(screen.find("Sent EOT          \r"), std::string::npos);
  EXPECT_NE(screen.find("End of file       \n"), std::string::npos);
}

// A plain receiver whose operator gives up sends CAN CAN where a reply
// begins; one alone is noise. Ours numbers its replies and never cancels.
TEST_F(SenderTest, TwoCansEndTheCallAtOnce) {
  struct Case {
    const char* what;
    bool numbered;
    std::string reply;
    int delivered;
  } cases[] = {
      {"plain receiver cancels", false, "\x18\x18", 0},
      {"CAN pair from a numbering receiver is noise", true, "\x18\x18", 1},
      {"one CAN is noise", false, "\x18\x06", 1},
      {"CAN as the number of an ACK", true, "\x06\x18\xE7\x18", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_file("f.bin", 40 * kBlockData);
    ReceiverPeer peer;
    peer.numbered = c.numbered;
    bool replied = false;
    peer.hook = [&](FakeLine& line, const SentFrame& f) {
      // Only the first copy of block 2 gets the scripted reply; a repeated copy has to be answered
      // normally or the transfer could not go on.
      if (replied || f.eot || f.number != 2) return false;
      replied = true;
      // The block counts as received even where the reply is no ACK. If it comes again, answer()
      // sees (2 - 3) & 0xFF = 255 and acknowledges it without adding the data twice.
      peer.data += f.data;
      ++peer.expected;
      line.inject(c.reply);
      return true;
    };
    peer.attach(fake_.line);
    fake_.console.take_screen();
    const int64_t began = fake_.clock.now_ms();
    EXPECT_EQ(send_file("f.bin", kHalyxlink), c.delivered);
    const std::string screen = fake_.console.take_screen();
    EXPECT_EQ(screen.find("\nCancelled by the far end\n") != std::string::npos, c.delivered == 0)
        << screen;
    if (c.delivered == 0) {
      // Shows that the cancel itself ended the call, not a time-out that ran down afterwards.
      EXPECT_LT(fake_.clock.now_ms() - began, 2000);
    }
    // The peer ends with this pass, while the line lives on in the fixture.
    fake_.line.on_wait = nullptr;
  }
}

TEST_F(SenderTest, InformationBlockAnnouncesTheFile) {
  make_file("readme.txt", 300);
  peer_.attach(fake_.line);
  ASSERT_EQ(send_file("readme.txt", kHalyxlink), 1);
  ASSERT_FALSE(peer_.frames.empty());
  ASSERT_EQ(peer_.frames[0].number, 0);
  InfoBlock info = unpack_info_block(reinterpret_cast<const uint8_t*>(peer_.frames[0].data.data()));
  FileInfo record;
  // The time is set when the test writes the file, so the expected value is read back from the
  // directory and not fixed here.
  ASSERT_EQ(find_file_info("readme.txt", &record), 0);
  EXPECT_EQ(info.file_length, 300u);
  EXPECT_EQ(info.file_time, record.file_time);
  EXPECT_STREQ(info.file_name, "readme.txt");
  EXPECT_STREQ(info.sender_id, "Orv TTY");
}

TEST_F(SenderTest, FilesOfEdgeSizesArriveWhole) {
  // Gives no data block at all, one nearly all fill, one exactly full, a second begun by a single
  // byte, and 301 blocks, which takes the numbers past 255.
  for (size_t size : {0, 1, 128, 129, 300 * 128 + 5}) {
    SCOPED_TRACE(size);
    std::string bytes = make_file("f.bin", size);
    ReceiverPeer peer;
    peer.attach(fake_.line);
    ASSERT_EQ(send_file("f.bin", kHalyxlink), 1);
    EXPECT_EQ(peer.data, padded(bytes));
    fake_.line.on_wait = nullptr;
  }
}

TEST_F(SenderTest, NumbersAbove255WrapOnTheLine) {
  std::string bytes = make_file("big.bin", 300 * kBlockData);
  peer_.attach(fake_.line);
  ASSERT_EQ(send_file("big.bin", kHalyxlink), 1);
  EXPECT_EQ(peer_.data, bytes);
  std::vector<int> n = numbers();
  // Without repeats the index in n equals the block number: block 0, 300 data blocks and two EOTs
  // make 303 entries. Block 298 then shows 298 - 256 = 42.
  ASSERT_GT(n.size(), 301u);
  EXPECT_EQ(n[256], 0);  // block 256
  EXPECT_EQ(n[298], 42);
}

TEST_F(SenderTest, NumberedRejectGoesBackAndPurgesTheQueue) {
  std::string bytes = make_file("f.bin", 10 * kBlockData);
  bool rejected = false;
  peer_.hook = [&](FakeLine& line, const SentFrame& f) {
    // The hook swallows block 3 once without raising expected, so the second copy is taken as the
    // block wanted.
    if (f.eot || f.number != 3 || rejected) return false;
    rejected = true;
    line.inject(reply('C', 3));  // block 4 that follows counts as a future one
    return true;
  };
  peer_.attach(fake_.line);
  ASSERT_EQ(send_file("f.bin", kHalyxlink), 1);
  EXPECT_EQ(peer_.data, bytes);
  std::vector<int> n = numbers();
  std::vector<int> head(n.begin(), n.begin() + 7);
  // Block 0 goes alone, then 1 to 4 as one window. The reject of 3 arrives when 4 is already out,
  // so the sender repeats both.
  EXPECT_EQ(head, (std::vector<int>{0, 1, 2, 3, 4, 3, 4}));
  EXPECT_GE(fake_.line.output_discards, 1);
  EXPECT_NE(fake_.console.screen.find("\rNAK 3 == "), std::string::npos);
}

TEST_F(SenderTest, RequestForTheNextFileIsLeftForTheNextCall) {
  make_file("f.bin", 2 * kBlockData);
  peer_.hook = [&](FakeLine& line, const SentFrame& f) {
    // The hook runs before answer() counts the EOT, so eots is still 0 at the first one, which
    // gets the usual reject. The second gets the ACK with the request right behind it.
    if (!f.eot || peer_.eots == 0) return false;
    line.inject(reply(kAck, peer_.expected) + "C");  // the batch goes on at once
    return true;
  };
  peer_.attach(fake_.line);
  ASSERT_EQ(send_file("f.bin", kHalyxlink), 1);
  // Had send_file read on after the final ACK, the request would be lost and the next file would
  // have to wait for another.
  EXPECT_EQ(com_getc(0), 'C');
}

TEST_F(SenderTest, PlainReceiverKeepsStopAndWait) {
  std::string bytes = make_file("f.bin", 6 * kBlockData + 1);
  peer_.numbered = false;
  peer_.start = std::string(1, kNak);
  // Must agree with the NAK start, which selects checksums: the flag sets the frame length the
  // reader cuts by, and a wrong one would misplace the frames that follow.
  peer_.reader.crc = false;
  peer_.attach(fake_.line);
  ASSERT_EQ(send_file("f.bin", kHalyxlink), 1);
  EXPECT_EQ(peer_.data, padded(bytes));
  for (int b : peer_.bursts) EXPECT_EQ(b, 1);
  EXPECT_EQ(crc_mode, kChecksumMode);
}

// A receiver that wants block 1 first and rejects block 0 every time.
TEST_F(SenderTest, XmodemGoesOnFromBlockOneWhenBlockZeroIsRefused) {
  struct Case {
    TransferMethod method;
    bool delivered;
  } cases[] = {{kXmodem, true}, {kHalyxlink, false}, {kModem7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::string bytes = make_file("f.bin", 3 * kBlockData + 5);
    ReceiverPeer peer;
    peer.numbered = false;
    int refused = 0;
    peer.hook = [&](FakeLine& line, const SentFrame& f) {
      if (f.eot || f.number != 0) return false;
      ++refused;
      // A bare C serves both as the reject of block 0 and as the request for a CRC transfer.
      line.inject("C");
      return true;
    };
    peer.attach(fake_.line);
    EXPECT_EQ(send_file("f.bin", c.method), c.delivered ? 1 : 0);
    if (c.delivered) {
      // XMODEM offers block 0 twice, then takes the refusals as a receiver that knows no such
      // block and starts the data with block 1.
      EXPECT_EQ(refused, 2);
      EXPECT_EQ(peer.data, padded(bytes));
    } else {
      EXPECT_EQ(refused, 10);  // with the start request, 11 rejects: block 0 is needed here
    }
    fake_.line.on_wait = nullptr;
  }
}

TEST_F(SenderTest, AckBeforeAnyRequestCountsForBlockZero) {
  make_file("f.bin", 200);
  peer_.start = std::string(1, kAck);
  peer_.attach(fake_.line);
  ASSERT_EQ(send_file("f.bin", kHalyxlink), 1);
  ASSERT_FALSE(peer_.frames.empty());
  // The waiting ACK was taken as the answer to block 0, so that block is not sent at all.
  EXPECT_EQ(peer_.frames[0].number, 1);
  EXPECT_TRUE(peer_.frames[0].check_ok);  // CRC form while still undecided
}

TEST_F(SenderTest, TenRejectsAreBorneTheEleventhEnds) {
  for (int rejects : {10, 11}) {
    SCOPED_TRACE(rejects);
    make_file("f.bin", 3 * kBlockData);
    ReceiverPeer peer;
    peer.numbered = false;
    int count = 0;
    peer.hook = [&](FakeLine& line, const SentFrame& f) {
      // With 10 rejects the eleventh copy of block 1 gets a normal answer and the file goes
      // through; with 11 that copy is refused too. The start request does not add to the count
      // here, because the ACK of block 0 has cleared it.
      if (f.eot || f.number != 1 || count == rejects) return false;
      ++count;
      line.inject("C");
      return true;
    };
    peer.attach(fake_.line);
    fake_.console.take_screen();
    EXPECT_EQ(send_file("f.bin", kHalyxlink), rejects == 10 ? 1 : 0);
    bool too_many = fake_.console.screen.find("\nToo many errors\n") != std::string::npos;
    EXPECT_EQ(too_many, rejects == 11);
  }
}

TEST_F(SenderTest, SilenceEndsInFatalTimeout) {
  struct Case {
    const char* start;
    int64_t low_ms, high_ms;
    size_t sends;
  };
  // Nobody asks; or block 0 goes out again every 10 s, and the sender gives
  // up 60 s after the receiver's request.
  const Case cases[] = {{"", 30000, 30200, 0}, {"C", 60000, 60200, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    make_file("f.bin", 500);
    ReceiverPeer peer;
    peer.start = c.start;
    peer.silent = true;
    peer.attach(fake_.line);
    int64_t began = fake_.clock.now_ms();
    fake_.console.take_screen();
    EXPECT_EQ(send_file("f.bin", kHalyxlink), 0);
    EXPECT_NE(fake_.console.screen.find("\nFatal timeout\n"), std::string::npos);
    int64_t took = fake_.clock.now_ms() - began;
    EXPECT_GE(took, c.low_ms);
    EXPECT_LE(took, c.high_ms);
    // Six copies of block 0 fit in the minute: at 0, 10, 20, 30, 40 and 50 s. Without a request
    // nothing may go out.
    EXPECT_EQ(peer.frames.size(), c.sends);
  }
}

// A block that vanishes without a reply (a receiver that flushes its input
// just after its reply) goes out again on the sender's own time-out.
TEST_F(SenderTest, UnansweredBlockGoesOutAgain) {
  // Our own receiver is heard from until 15 s after its last numbered reply.
  for (auto [method, low_ms] : {std::pair{kXmodem, 10000}, std::pair{kHalyxlink, 15000}}) {
    SCOPED_TRACE(method_name(method));
    const std::string bytes = make_file("f.bin", 5 * kBlockData);
    ReceiverPeer peer;
    peer.numbered = method == kHalyxlink;
    int dropped = 0;
    peer.hook = [&](FakeLine&, const SentFrame& f) {
      // The counter moves only for block 2, so just its first copy vanishes. The blocks after it
      // in a window get no reply either, as they are future ones to the peer: (3 - 2) & 0xFF = 1.
      return !f.eot && f.number == 2 && dropped++ == 0;
    };
    peer.attach(fake_.line);
    const int64_t began = fake_.clock.now_ms();
    EXPECT_EQ(send_file("f.bin", method), 1);
    EXPECT_EQ(peer.data.substr(0, bytes.size()), bytes);
    // The bounds tell the two waits apart: a bare receiver's silence costs 10 s, a numbering one's
    // 15 s.
    EXPECT_GE(fake_.clock.now_ms() - began, low_ms);
    EXPECT_LT(fake_.clock.now_ms() - began, low_ms + 2000);
    fake_.line.on_wait = nullptr;
  }
}

// A receiver that has every block and leaves may lose its reply to EOT; one
// that missed EOT asks again within 10 s. Silence after EOT sent twice is
// the first; a reply to the second EOT ends it as usual.
TEST_F(SenderTest, EndAnsweredBySilence) {
  for (int answered_from : {1, 99}) {
    SCOPED_TRACE(answered_from);
    make_file("f.bin", 3 * kBlockData);
    ReceiverPeer peer;
    peer.numbered = false;
    int eots = 0;
    // Swallows the first answered_from EOTs. With 1, the second EOT is the first that answer()
    // counts, so it is rejected and the third acknowledged; with 99 none gets a reply.
    peer.hook = [&](FakeLine&, const SentFrame& f) { return f.eot && eots++ < answered_from; };
    peer.attach(fake_.line);
    fake_.console.take_screen();
    const int64_t began = fake_.clock.now_ms();
    // Delivered in both cases: the data blocks were acknowledged, so silence at the end does not
    // make the transfer fail.
    EXPECT_EQ(send_file("f.bin", kXmodem), 1);
    const bool silent = answered_from == 99;
    EXPECT_EQ(fake_.console.screen.find("No reply to the end") != std::string::npos, silent);
    // One unanswered EOT costs one wait of 10 s, two cost 20 s.
    EXPECT_GE(fake_.clock.now_ms() - began, silent ? 20000 : 10000);
    EXPECT_LT(fake_.clock.now_ms() - began, silent ? 22000 : 12000);
    fake_.line.on_wait = nullptr;
  }
}

TEST_F(SenderTest, CarrierLossAndEscapeEndTheCall) {
  make_file("f.bin", 40 * kBlockData);
  peer_.hook = [&](FakeLine& line, const SentFrame& f) {
    // Drops the carrier but returns false, so the block is still answered and the loss of carrier
    // is what ends the call.
    if (!f.eot && f.number == 5) line.set_carrier(false);
    return false;
  };
  peer_.attach(fake_.line);
  EXPECT_EQ(send_file("f.bin", kHalyxlink), 0);
  EXPECT_NE(fake_.console.screen.find("\nLost carrier\n"), std::string::npos);

  fake_.line.set_carrier(true);
  // A new peer is needed: peer_ has already taken blocks, and its hook would drop the carrier
  // again at block 5.
  ReceiverPeer peer;
  peer.attach(fake_.line);
  fake_.console.type("x\x1b", 50);  // another key is passed over first
  fake_.console.take_screen();
  EXPECT_EQ(send_file("f.bin", kHalyxlink), 0);
  EXPECT_NE(fake_.console.screen.find("\nAborted by operator\n"), std::string::npos);
  // Both keys were used up by the call, so no stray Escape waits for whatever reads the keyboard
  // next.
  EXPECT_EQ(fake_.console.key_peek(), -1);
}

TEST_F(SenderTest, NoNameSendsOnlyTheEndSignal) {
  peer_.attach(fake_.line);
  ASSERT_EQ(send_file(nullptr, kHalyxlink), 1);
  // No block 0 and no data: the start request is answered with EOT straight away.
  ASSERT_EQ(peer_.frames.size(), 2u);  // EOT, rejected, EOT again
  EXPECT_TRUE(peer_.frames[0].eot);
  EXPECT_TRUE(peer_.frames[1].eot);
  EXPECT_EQ(fake_.console.screen.find("Ready to send"), std::string::npos);
}

TEST_F(SenderTest, RefusesWhatItCannotSend) {
  EXPECT_EQ(send_file("missing.txt", kHalyxlink), 0);
  EXPECT_EQ(fake_.console.take_screen(), "Can't read missing.txt\n");
  std::filesystem::create_directory("adir");
  EXPECT_EQ(send_file("adir", kHalyxlink), 0);
  EXPECT_EQ(fake_.console.take_screen(), "Can't read adir\n");

  { std::ofstream("huge.bin"); }
  std::error_code error;
  // Sets the length without writing the bytes. The error_code form reports a file system that
  // cannot do it without throwing, so the test can be skipped.
  std::filesystem::resize_file("huge.bin", kMaxFileLength + 1, error);  // sparse
  if (error) GTEST_SKIP() << "no sparse 4 GiB file here";
  EXPECT_EQ(send_file("huge.bin", kHalyxlink), 0);
  EXPECT_EQ(fake_.console.take_screen(), "Can't send huge.bin: larger than 4 GiB - 1 bytes\n");
  // Each refusal comes before anything reaches the line, so a waiting receiver sees no half-begun
  // transfer.
  EXPECT_EQ(fake_.line.sent(), "");
}

// The reply parser, from a given state, byte by byte.
TEST(ProcessReplies, NumberedAndPlainReplies) {
  struct Case {
    const char* what;
    // Fields not named in a case keep the defaults of SenderState.
    SenderState before;
    // Replies with a zero byte are built with an explicit length, since a plain literal would end
    // at that byte.
    std::string bytes;
    int32_t next_block, acked_block;
    bool windowed;
    int16_t errors;
  } cases[] = {
      {"start request widens far out of range",
       {.next_block = 1, .acked_block = -1, .windowed = false},
       "C\x01\xFE",
       0,
       -1,
       false,
       1},
      {"ack of block 0 opens the window",
       {.next_block = 1, .acked_block = -1, .windowed = false, .error_count = 1},
       std::string("\x06\x00\xFF", 3),
       1,
       0,
       true,
       0},
      {"plain ack counts up",
       {.next_block = 3, .acked_block = 1, .windowed = false},
       "\x06",
       3,
       2,
       false,
       0},
      {"numbered ack in the window",
       {.next_block = 5, .acked_block = 1, .windowed = true},
       "\x06\x03\xFC",
       5,
       3,
       true,
       0},
      {"ack above 255",
       {.next_block = 300, .acked_block = 290, .windowed = true},
       "\x06\x2A\xD5",
       300,
       298,
       true,
       0},
      {"numbered reject goes back",
       {.next_block = 6, .acked_block = 2, .windowed = true},
       "C\x03\xFC",
       3,
       2,
       true,
       1},
      {"reject before block 0 clamps to 0",
       {.next_block = 3, .acked_block = 1, .windowed = true},
       std::string("C\xFF\x00", 3),
       0,
       1,
       true,
       1},
      {"stale ack closes the window",
       {.next_block = 30, .acked_block = 28, .windowed = true},
       "\x06\x05\xFA",
       30,
       28,
       false,
       0},
      {"bad complement closes the window",
       {.next_block = 5, .acked_block = 3, .windowed = true},
       std::string("\x06\x04\x00", 3),
       5,
       3,
       false,
       0},
      {"noise is passed over",
       {.next_block = 5, .acked_block = 3, .windowed = true},
       "xyz",
       5,
       3,
       true,
       0},
      // Once the receiver has numbered a reply, a number byte 6 is no ACK
      // and a reject counts by its number, even with the window closed.
      {"number 6 after a closed window",
       {.next_block = 8, .acked_block = 5, .windowed = false, .numbered = true},
       "C\x06\xF9",
       6,
       5,
       true,
       1},
      {"reply byte without its number moves nothing",
       {.next_block = 8, .acked_block = 5, .windowed = false, .numbered = true},
       "\x06",
       8,
       5,
       false,
       0},
      {"reject of a block from the file before goes back to the last ack",
       {.next_block = 1, .acked_block = 0, .windowed = false, .numbered = true},
       "C\x28\xD7",
       1,
       0,
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    com_open(0);
    // The check mode and sender are globals that outlive a case, so both are set afresh before the
    // bytes are injected.
    crc_mode = kUndecidedMode;
    sender = c.before;
    fake.line.inject(c.bytes);
    process_replies();
    EXPECT_EQ(sender.next_block, c.next_block);
    EXPECT_EQ(sender.acked_block, c.acked_block);
    EXPECT_EQ(sender.windowed, c.windowed);
    EXPECT_EQ(sender.error_count, c.errors);
    EXPECT_EQ(sender.reply_state == 0 || sender.reply_state == 1 || sender.reply_state == 2, true);
    com_close();
  }
}

TEST(ProcessReplies, FirstRejectFixesTheCheckMode) {
  FakePlatform fake;
  com_open(0);
  for (auto [byte, mode] : {std::pair{'C', kCrcMode}, std::pair{'\x15', kChecksumMode}}) {
    crc_mode = kUndecidedMode;
    sender = SenderState{};
    // The opposite request follows at once: C then NAK must stay CRC, NAK then C must stay
    // checksum, so a later reject cannot change the frame form in mid-file.
    fake.line.inject(std::string(1, byte) + std::string(1, byte == 'C' ? '\x15' : 'C'));
    process_replies();
    EXPECT_EQ(crc_mode, mode);
  }
  com_close();
}

}  // namespace
}  // namespace otty
