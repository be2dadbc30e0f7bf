#include "transfer/ymodem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/files.h"
#include "transfer/batch.h"
#include "transfer/frame.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

std::string header_bytes(const char* name, uint32_t length, int64_t modified, int* size) {
  uint8_t out[kLongBlockData];
  *size = pack_ymodem_header(name, length, modified, out);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(*size));
}

TEST(YmodemHeader, PacksNameLengthAndOctalTime) {
  int size = 0;
  std::string block = header_bytes("one.bin", 5000, 01234567, &size);
  EXPECT_EQ(size, kBlockData);
  EXPECT_EQ(block.substr(0, 22), std::string("one.bin\0005000 1234567\0", 22));
  EXPECT_EQ(block.find_first_not_of('\0', 21), std::string::npos);

  block = header_bytes("no-time", 7, 0, &size);  // no time known: none sent
  EXPECT_EQ(block.substr(0, 10), std::string("no-time\0"
                                             "7\0",
                                             10));

  const std::string long_name(125, 'n');
  block = header_bytes(long_name.c_str(), 1, 1, &size);
  EXPECT_EQ(size, kLongBlockData);  // does not fit in 128 bytes
  EXPECT_EQ(block.substr(0, 130), long_name + std::string("\0"
                                                          "1 1\0",
                                                          5));

  block = header_bytes(nullptr, 0, 0, &size);  // end of the batch
  EXPECT_EQ(size, kBlockData);
  EXPECT_EQ(block, std::string(kBlockData, '\0'));
}

TEST(YmodemHeader, UnpacksWhatSendersPutThere) {
  struct Case {
    const char* what;
    std::string data;
    std::string name;
    bool has_length;
    uint32_t length;
    int64_t modified;
  } cases[] = {
      {"lrzsz with mode and serial",
       std::string("a.txt\0"
                   "300 14401234567 100644 0 1 300",
                   37),
       "a.txt", true, 300, 014401234567},
      {"no time",
       std::string("b\0"
                   "42",
                   4),
       "b", true, 42, 0},
      {"name only", std::string("c\0", 2), "c", false, 0, 0},
      {"empty name ends the batch", std::string(), "", false, 0, 0},
      {"length beyond 32 bits",
       std::string("d\0"
                   "99999999999 1",
                   15),
       "d", false, 0, 1},
      {"name without NUL to the end", std::string(kBlockData, 'x'),
       std::string(kBlockData - 1, 'x'), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t data[kBlockData] = {};
    std::memcpy(data, c.data.data(), c.data.size());
    YmodemHeader h = unpack_ymodem_header(data, kBlockData);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.has_length, c.has_length);
    EXPECT_EQ(h.length, c.length);
    EXPECT_EQ(h.modified, c.modified);
  }
}

TEST(YmodemBlocks, LongBlocksWhileMoreThan896BytesRemain) {
  struct Case {
    uint64_t length;
    int32_t long_blocks, data_blocks;
  } cases[] = {{0, 0, 0},    {1, 0, 1},    {896, 0, 7},  {897, 1, 1},       {1024, 1, 1},
               {1025, 1, 2}, {1920, 1, 8}, {1921, 2, 2}, {262144, 256, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(ymodem_long_blocks(c.length), c.long_blocks);
    EXPECT_EQ(ymodem_data_blocks(c.length), c.data_blocks);
  }
}

// What the program sent: blocks of 128 or 1024 bytes, and EOTs.
struct Frame {
  bool eot = false;
  int number = 0;
  std::string data;
  bool check_ok = false;
};

std::vector<Frame> split_frames(std::string& pending) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (at < pending.size()) {
    const auto c = static_cast<uint8_t>(pending[at]);
    if (c == kEot) {
      frames.push_back(Frame{true, 0, "", true});
      ++at;
      continue;
    }
    if (c != kSoh && c != kStx) {
      ++at;
      continue;
    }
    const size_t size = c == kStx ? kLongBlockData : kBlockData;
    if (pending.size() - at < size + 5) break;
    Frame f;
    f.number = static_cast<uint8_t>(pending[at + 1]);
    f.data = pending.substr(at + 3, size);
    const uint16_t crc = crc_of(reinterpret_cast<const uint8_t*>(f.data.data()), size);
    f.check_ok = static_cast<uint8_t>(pending[at + 2]) == (f.number ^ 0xFF) &&
                 static_cast<uint8_t>(pending[at + 3 + size]) == crc >> 8 &&
                 static_cast<uint8_t>(pending[at + 4 + size]) == (crc & 0xFF);
    frames.push_back(f);
    at += size + 5;
  }
  pending.erase(0, at);
  return frames;
}

// A receiver as rb behaves: "C" to start each file, ACK and "C" for block
// 0, ACK for each data block, NAK for the first EOT and ACK for the second;
// an empty block 0 ends the batch.
struct RbPeer {
  std::string pending;
  std::vector<Frame> frames;
  std::vector<std::string> files;  // data of each file, fill included
  std::vector<YmodemHeader> headers;
  bool ended = false;
  bool data_before_request = false;
  bool awaiting_request = false;
  bool request_lost = false;  // the "C" after block 0 never arrives
  int cancel_at_block = -1;    // of the first file: CAN bytes, all at once, as rb does
  int eots = 0;

  void attach(FakeLine& line) {
    line.inject("C", 100);  // after the program has discarded what was waiting
    line.on_wait = [this](FakeLine& l) { on_wait(l); };
  }
  void on_wait(FakeLine& line) {
    std::vector<Frame> got = split_frames(pending.append(line.take_sent()));
    if (awaiting_request) {
      data_before_request = data_before_request || !got.empty();
      awaiting_request = false;
      if (!request_lost) line.inject("C");
    }
    for (const Frame& f : got) answer(line, f);
  }
  void answer(FakeLine& line, const Frame& f) {
    frames.push_back(f);
    if (f.eot) {
      line.inject(++eots % 2 == 1 ? "\x15"
                                  : "\x06"
                                    "C");  // the next file's request too
      return;
    }
    ASSERT_TRUE(f.check_ok);
    if (f.number == cancel_at_block && files.size() == 1) {
      line.inject(std::string(10, '\x18') + std::string(10, '\b'));
      cancel_at_block = -1;
      return;
    }
    line.inject("\x06");
    if (f.number != 0) {
      files.back() += f.data;
      return;
    }
    headers.push_back(unpack_ymodem_header(reinterpret_cast<const uint8_t*>(f.data.data()),
                                           static_cast<int>(f.data.size())));
    if (headers.back().name[0] == '\0') {
      ended = true;
    } else {
      files.emplace_back();
      awaiting_request = true;  // "C" only once the program waits
    }
  }
};

class YmodemSendTest : public TransferTest {
 protected:
  RbPeer peer_;
};

TEST_F(YmodemSendTest, BatchOfTwoFilesAsRbWantsIt) {
  const std::string one = pattern_bytes(2500, 1), two = pattern_bytes(300, 2);
  write_file("one.bin", one);
  write_file("Two_File.txt", two);
  std::filesystem::last_write_time(
      "one.bin", std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  FileStatus status;
  ASSERT_EQ(file_stat("one.bin", &status), 0);
  peer_.attach(fake_.line);
  EXPECT_EQ(transmit_files(kYmodem, "one.bin Two*.*"), 2) << fake_.console.screen;
  ASSERT_TRUE(peer_.ended);
  EXPECT_FALSE(peer_.data_before_request);
  ASSERT_EQ(peer_.headers.size(), 3u);
  EXPECT_STREQ(peer_.headers[0].name, "one.bin");
  EXPECT_EQ(peer_.headers[0].length, 2500u);
  EXPECT_EQ(peer_.headers[0].modified, status.modified);
  EXPECT_STREQ(peer_.headers[1].name, "Two_File.txt");  // the name as the directory holds it
  EXPECT_EQ(peer_.headers[1].length, 300u);
  ASSERT_EQ(peer_.files.size(), 2u);
  EXPECT_EQ(peer_.files[0].substr(0, 2500), one);
  EXPECT_EQ(peer_.files[0].size(), 2 * 1024u + 4 * 128u);  // 452 bytes left: short blocks
  EXPECT_EQ(peer_.files[1].substr(0, 300), two);
  std::vector<size_t> sizes;
  for (const Frame& f : peer_.frames) sizes.push_back(f.eot ? 1 : f.data.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{128, 1024, 1024, 128, 128, 128, 128, 1, 1, 128, 128, 128,
                                        128, 1, 1, 128}));
  const std::string screen = fake_.console.screen;
  EXPECT_NE(screen.find("Ready to send 6 blocks of one.bin\n"), std::string::npos);
  EXPECT_NE(screen.find("2 files sent.\n"), std::string::npos);
}

// Escape ends our side; a far XMODEM or YMODEM program is told with CAN
// bytes, as it would tell us, instead of waiting out its own time-outs. Our
// own method puts nothing more on the line.
TEST_F(YmodemSendTest, EscapeCancelsTheFarProgramToo) {
  const std::string cancel = std::string(8, '\x18') + std::string(8, '\b');
  write_file("f.bin", pattern_bytes(20'000));
  for (TransferMethod method : {kYmodem, kXmodem, kHalyxlink}) {
    for (bool sending : {true, false}) {
      SCOPED_TRACE(testing::Message() << method_name(method) << (sending ? " send" : " receive"));
      fake_.line.take_sent();
      fake_.console.type("\x1b", 300);
      if (sending) {
        fake_.line.inject("C");
        EXPECT_EQ(send_file("f.bin", method), 0);
      } else {
        EXPECT_EQ(receive_file(nullptr, method).outcome, ReceiveOutcome::kFailed);
      }
      const std::string sent = fake_.line.take_sent();
      const bool told = sent.size() >= cancel.size() &&
                        sent.compare(sent.size() - cancel.size(), cancel.size(), cancel) == 0;
      EXPECT_EQ(told, method != kHalyxlink);
      EXPECT_NE(fake_.console.screen.find("\nAborted by operator\n"), std::string::npos);
    }
  }
}

TEST_F(YmodemSendTest, EmptyFileAndLostRequestForTheData) {
  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost);
    write_file("empty.dat", "");
    write_file("some.dat", "some");
    RbPeer peer;
    peer.request_lost = lost;
    peer.attach(fake_.line);
    EXPECT_EQ(transmit_files(kYmodem, "empty.dat,some.dat"), 2);
    ASSERT_EQ(peer.files.size(), 2u);
    EXPECT_EQ(peer.files[0], "");
    EXPECT_EQ(peer.headers[0].length, 0u);
    EXPECT_EQ(peer.files[1].substr(0, 4), "some");
    EXPECT_TRUE(peer.ended);
    fake_.line.on_wait = nullptr;
  }
}

TEST_F(YmodemSendTest, NothingToSendEndsTheReceiversBatch) {
  peer_.attach(fake_.line);
  EXPECT_EQ(transmit_files(kYmodem, "nosuch.*"), 0);
  EXPECT_TRUE(peer_.ended);
  EXPECT_TRUE(peer_.files.empty());
}

// A bootloader's YMODEM receiver: "C" until block 0 comes, then its ACK and
// only 4 s later the "C" for the data; ACK ACK C for each EOT. A data block
// where it wants block 0 fails the load; 4 s without the next block 0 after
// EOT, it cancels.
struct BootloaderPeer {
  std::string pending;
  std::vector<std::string> files;  // data of each file, fill included
  std::vector<YmodemHeader> headers;
  bool ended = false;
  bool failed = false;
  bool want_header = true;
  int64_t cancel_at = -1;

  void attach(FakeLine& line) {
    line.inject("C", 100);
    line.on_wait = [this](FakeLine& l) { on_wait(l); };
  }
  void on_wait(FakeLine& line) {
    for (const Frame& f : split_frames(pending.append(line.take_sent()))) answer(line, f);
    if (!failed && cancel_at >= 0 && line.clock()->now_ms() >= cancel_at) {
      failed = true;
      line.inject("\x06\x18\x18\x18\x18\b\b\b\b");
    }
  }
  void answer(FakeLine& line, const Frame& f) {
    if (failed || ended) return;
    if (f.eot) {
      line.inject(
          "\x06\x06"
          "C");
      want_header = true;
      cancel_at = line.clock()->now_ms() + 4000;
      return;
    }
    if (!f.check_ok || want_header != (f.number == 0)) {
      failed = true;
      return;
    }
    cancel_at = -1;
    line.inject("\x06");
    if (f.number != 0) {
      files.back() += f.data;
      return;
    }
    want_header = false;
    headers.push_back(unpack_ymodem_header(reinterpret_cast<const uint8_t*>(f.data.data()),
                                           static_cast<int>(f.data.size())));
    if (headers.back().name[0] == '\0') {
      ended = true;
      return;
    }
    files.emplace_back();
    line.inject("C", 4000);
  }
};

// The second ACK after EOT answers nothing we sent: the sender waits for the
// "C" and sends block 0 (the next file's, or the empty one that ends).
TEST_F(YmodemSendTest, BootloaderThatAcknowledgesEotTwice) {
  const std::string one = pattern_bytes(1500, 1), two = pattern_bytes(200, 2);
  write_file("one.bin", one);
  write_file("two.bin", two);
  for (const char* list : {"one.bin", "one.bin two.bin"}) {
    SCOPED_TRACE(list);
    fake_.console.take_screen();
    BootloaderPeer peer;
    peer.attach(fake_.line);
    const int count = list[7] == '\0' ? 1 : 2;
    EXPECT_EQ(transmit_files(kYmodem, list), count);
    EXPECT_TRUE(peer.ended);
    EXPECT_FALSE(peer.failed);
    ASSERT_EQ(peer.files.size(), static_cast<size_t>(count));
    EXPECT_EQ(peer.files[0].substr(0, one.size()), one);
    if (count == 2) {
      EXPECT_EQ(peer.files[1].substr(0, two.size()), two);
    }
    EXPECT_NE(fake_.console.screen.find(count == 1 ? "One file sent." : "2 files sent."),
              std::string::npos);
    fake_.line.on_wait = nullptr;
    fake_.line.take_sent();
  }
}

// A sender as sb behaves, for the receiver: block 0 on the first "C", the
// data on the "C" after block 0's ACK, a block again on a reject, EOT
// again on NAK; then the next file, and at last the empty block 0.
struct SbPeer {
  std::vector<std::vector<std::string>> files;  // block 0, then the data blocks
  size_t file = 0;
  size_t at = 0;
  enum { kStart, kHeaderSent, kHeaderAcked, kData, kEot, kEotAgain, kDone } phase = kStart;
  std::string replies;

  void attach(FakeLine& line) {
    line.take_sent();
    line.on_wait = [this](FakeLine& l) {
      for (char c : l.take_sent()) answer(l, static_cast<uint8_t>(c));
    };
  }
  const std::vector<std::string>& frames() const { return files[file]; }
  // The replies the program sent after its last wait.
  void take_last(FakeLine& line) {
    for (char c : line.take_sent()) answer(line, static_cast<uint8_t>(c));
  }
  void send_next(FakeLine& line) {
    if (at < frames().size()) {
      line.inject(frames()[at]);
    } else {
      line.inject("\x04");
      phase = kEot;
    }
  }
  void answer(FakeLine& line, uint8_t c) {
    replies += c == kAck ? 'A' : c == kNak ? 'N' : static_cast<char>(c);
    if (c == 'C' && phase == kStart) {
      line.inject(frames()[0]);
      phase = kHeaderSent;
    } else if (c == kAck && phase == kHeaderSent) {
      phase = kHeaderAcked;
      at = 1;
    } else if (c == 'C' && (phase == kHeaderAcked || phase == kData)) {
      phase = kData;
      send_next(line);
    } else if (c == kAck && phase == kData) {
      ++at;
      send_next(line);
    } else if (c == kNak && phase == kEot) {
      line.inject("\x04");
      phase = kEotAgain;
    } else if (c == kAck && phase == kEotAgain) {
      phase = file + 1 < files.size() ? kStart : kDone;
      if (phase == kStart) ++file;
    }
  }
};

// Block 0 with fields, then data in 1024-byte blocks with a 128-byte tail.
std::vector<std::string> sb_file(const std::string& fields, const std::string& data) {
  std::string block0(fields);
  block0.resize(block0.size() < kBlockData ? kBlockData : kLongBlockData, '\0');
  std::vector<std::string> frames = {
      frame_of(0, block0, kCrcMode, static_cast<int>(block0.size()))};
  for (size_t at = 0, n = 1; at < data.size(); ++n) {
    const int size = data.size() - at > 896 ? kLongBlockData : kBlockData;
    frames.push_back(frame_of(static_cast<int64_t>(n), data.substr(at, size), kCrcMode, size));
    at += static_cast<size_t>(size);
  }
  return frames;
}

const std::vector<std::string> kSbEnd = {frame_of(0, std::string(kBlockData, '\0'))};

class YmodemReceiveTest : public YmodemSendTest {
 protected:
  void offer(std::vector<std::vector<std::string>> files) {
    sb_ = SbPeer{};
    sb_.files = std::move(files);
    sb_.attach(fake_.line);
  }
  size_t files_here() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("."), {}));
  }
  SbPeer sb_;
};

TEST_F(YmodemReceiveTest, BlockZeroGivesNameLengthAndExactTime) {
  const std::string data = pattern_bytes(2500);
  offer({sb_file(std::string("dir/one.bin\0"
                             "2500 14401234567 100644 0",
                             37),
                 data),
         kSbEnd});
  const char* name = receive_file(nullptr, kYmodem).name;
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "one.bin");
  EXPECT_EQ(read_file("one.bin"), data);  // the fill of the last block is cut
  FileStatus status;
  ASSERT_EQ(file_stat("one.bin", &status), 0);
  EXPECT_EQ(status.modified, 014401234567);
  EXPECT_NE(fake_.console.screen.find("Receiving 2500 bytes of one.bin\n"), std::string::npos);

  EXPECT_EQ(receive_file(nullptr, kYmodem).outcome, ReceiveOutcome::kEndOfBatch);
  sb_.take_last(fake_.line);
  EXPECT_EQ(sb_.replies,
            "CACAAAAAANA"
            "CA");  // no "C" after the empty block 0
  EXPECT_EQ(files_here(), 1u);
}

TEST_F(YmodemReceiveTest, NoTimeLongNameAndEmptyFile) {
  struct Case {
    std::string fields;
    std::string data;
    std::string name;
  } cases[] = {
      {std::string("plain.txt\0"
                   "5",
                   11),
       "hello", "plain.txt"},
      {std::string(80, 'L') + '\0' + "3 1", "abc", std::string(80, 'L')},
      {std::string("empty.dat\0"
                   "0 1",
                   13),
       "", "empty.dat"},
      {std::string("nolength\0", 9), std::string(200, 'z'), "nolength"},  // fill kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer({sb_file(c.fields, c.data)});
    const char* name = receive_file(nullptr, kYmodem).name;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name, c.name);
    std::string expected = c.data;
    if (c.name == "nolength") expected += std::string(56, '\x1a');
    EXPECT_EQ(read_file(c.name), expected);
    EXPECT_EQ(files_here(), 1u);
    std::filesystem::remove(c.name);
  }
}

TEST_F(YmodemReceiveTest, BatchEndsOnTheEmptyBlock) {
  offer({sb_file(std::string("a\0"
                             "3",
                             3),
                 "abc"),
         sb_file(std::string("b\0"
                             "1500",
                             6),
                 pattern_bytes(1500)),
         kSbEnd});
  EXPECT_EQ(receive_files(kYmodem), 2);
  EXPECT_EQ(read_file("a"), "abc");
  EXPECT_EQ(read_file("b"), pattern_bytes(1500));
  EXPECT_NE(fake_.console.screen.find("2 files received.\a\n"), std::string::npos);
}

TEST_F(YmodemReceiveTest, ReceiveRefusesOurOwnFiles) {
  write_file("CONFIG.ORV", "ours");
  offer({sb_file(std::string("dir/config.orv\0"
                             "1",
                             16),
                 "x")});
  EXPECT_EQ(receive_file(nullptr, kYmodem).outcome, ReceiveOutcome::kFailed);
  sb_.take_last(fake_.line);
  EXPECT_EQ(sb_.replies, "C");  // block 0 not acknowledged
  EXPECT_NE(fake_.console.screen.find("\nNot received: config.orv is one of OTTY's own files\n"),
            std::string::npos);
  EXPECT_EQ(read_file("CONFIG.ORV"), "ours");
  EXPECT_EQ(files_here(), 1u);
}

TEST_F(YmodemReceiveTest, UnsafeNamesAreReducedOrRefusedAsInOurOwnBlockZero) {
  struct Case {
    std::string offered;
    const char* expected;
  } cases[] = {
      {"../../etc/passwd", "passwd"}, {"C:\\DOS\\X.COM", "X.COM"},  {"B:Y.TXT", "Y.TXT"},
      {"DIR/", "UNKNOWN.$$$"},        {".", "UNKNOWN.$$$"},         {"A/..", "UNKNOWN.$$$"},
      {".profile", "UNKNOWN.$$$"},    {"X/.bashrc", "UNKNOWN.$$$"}, {"BAD\x1b[2J", "UNKNOWN.$$$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    offer({sb_file(c.offered + std::string("\0"
                                           "1",
                                           2),
                   "x")});
    const char* name = receive_file(nullptr, kYmodem).name;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.expected);
    EXPECT_EQ(read_file(c.expected), "x");
    std::filesystem::remove(c.expected);
  }
}

}  // namespace
}  // namespace otty

namespace otty {
namespace {

// A receiver that cancels ends the batch at once, though this file's sender
// has read all its CAN bytes: no next file, and no wait for a request to
// end the batch.
TEST_F(YmodemSendTest, CancelByTheReceiverEndsTheBatch) {
  write_file("one.bin", pattern_bytes(5000, 1));
  write_file("two.bin", "two");
  peer_.cancel_at_block = 2;
  peer_.attach(fake_.line);
  const int64_t began = fake_.clock.now_ms();
  EXPECT_EQ(transmit_files(kYmodem, "one.bin two.bin"), 0);
  EXPECT_NE(fake_.console.screen.find("Cancelled by the far end"), std::string::npos);
  EXPECT_EQ(peer_.headers.size(), 1u);  // nothing of the second file, no end of the batch
  EXPECT_LT(fake_.clock.now_ms() - began, 5000);
}

// A YMODEM-G receiver: "G" to start each file and "G" again for its data
// after block 0; data blocks get no reply; ACK and "G" for EOT; nothing
// after the empty block 0. It can cancel at a block, as a receiver that met
// an error there does.
struct StreamReceiver {
  std::string pending;
  std::vector<std::string> files;
  std::vector<int> numbers;  // of every block, in order
  bool ended = false;
  int cancel_at_block = -1;
  int eots = 0;

  void attach(FakeLine& line) {
    line.inject("G", 100);
    line.on_wait = [this](FakeLine& l) { on_wait(l); };
  }
  void on_wait(FakeLine& line) {
    for (const Frame& f : split_frames(pending.append(line.take_sent()))) answer(line, f);
  }
  void answer(FakeLine& line, const Frame& f) {
    if (f.eot) {
      ++eots;
      line.inject("\x06G");
      return;
    }
    numbers.push_back(f.number);
    if (f.number == cancel_at_block && files.size() == 1) {
      line.inject("\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b");
      cancel_at_block = -1;
      return;
    }
    if (f.number != 0) {
      files.back() += f.data;
      return;
    }
    if (f.data[0] == '\0') {
      ended = true;
      return;
    }
    files.emplace_back();
    line.inject("G");
  }
};

TEST_F(YmodemSendTest, StreamsWhenTheReceiverAsksWithG) {
  const std::string one = pattern_bytes(5000, 1), two = pattern_bytes(300, 2);
  write_file("one.bin", one);
  write_file("two.bin", two);
  StreamReceiver peer;
  peer.attach(fake_.line);
  const int64_t began = fake_.clock.now_ms();
  EXPECT_EQ(transmit_files(kYmodem, "one.bin two.bin"), 2) << fake_.console.screen;
  peer.on_wait(fake_.line);  // the end of the batch waits for no reply
  EXPECT_TRUE(peer.ended);
  ASSERT_EQ(peer.files.size(), 2u);
  EXPECT_EQ(peer.files[0].substr(0, one.size()), one);
  EXPECT_EQ(peer.files[1].substr(0, two.size()), two);
  EXPECT_EQ(peer.numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 0}));
  EXPECT_LT(fake_.clock.now_ms() - began, 1000);  // never a wait for a reply that does not come
}

// On a slow line the stream sits in the output queue long after the last
// block was written (all of it, or what a queue of room bytes holds): the
// time-outs for the answer to EOT count from when it has left, and nothing
// is reported sent before the receiver has said so.
class YmodemSlowStreamTest : public YmodemSendTest, public testing::WithParamInterface<size_t> {};

TEST_P(YmodemSlowStreamTest, WaitsForTheStreamToLeave) {
  const std::string one = pattern_bytes(40000, 1);
  write_file("one.bin", one);
  fake_.line.drain_cps = 500;  // 80 s for the file
  fake_.line.output_room = GetParam();
  StreamReceiver peer;
  peer.attach(fake_.line);
  EXPECT_EQ(transmit_files(kYmodem, "one.bin"), 1) << fake_.console.screen;
  fake_.clock.advance(1000);  // the end of the batch gets no reply: it may still be on the way
  peer.on_wait(fake_.line);
  ASSERT_EQ(peer.files.size(), 1u);
  EXPECT_TRUE(peer.files[0].substr(0, one.size()) == one);
  EXPECT_TRUE(peer.ended);
  EXPECT_EQ(fake_.console.screen.find("No reply"), std::string::npos);
  EXPECT_EQ(peer.eots, 1);
}

INSTANTIATE_TEST_SUITE_P(QueueRoom, YmodemSlowStreamTest, testing::Values(0, 4096));

// A stream's receiver that meets an error cancels, and the batch ends there:
// the next file is not offered to a receiver that has gone.
TEST_F(YmodemSendTest, CancelInAStreamEndsTheBatch) {
  write_file("one.bin", pattern_bytes(5000, 1));
  write_file("two.bin", "two");
  StreamReceiver peer;
  peer.cancel_at_block = 2;
  peer.attach(fake_.line);
  const int64_t began = fake_.clock.now_ms();
  EXPECT_EQ(transmit_files(kYmodem, "one.bin two.bin"), 0);
  EXPECT_NE(fake_.console.screen.find("Cancelled by the far end"), std::string::npos);
  EXPECT_EQ(peer.files.size(), 1u);  // nothing of the second file
  EXPECT_LT(fake_.clock.now_ms() - began, 5000);

  // The broken batch is over: the next one sends its files.
  fake_.clock.advance(2000);
  fake_.line.take_sent();
  RbPeer next;
  next.attach(fake_.line);
  EXPECT_EQ(transmit_files(kYmodem, "two.bin"), 1) << fake_.console.screen;
  EXPECT_TRUE(next.ended);
}

// A sender as sb streams when asked with "G": block 0 on each "G" that
// starts a file, all data and EOT on the "G" after it, the next file's
// block 0 after the ACK of EOT and another "G".
struct StreamSender {
  std::vector<std::vector<std::string>> files;  // block 0, then data blocks
  size_t file = 0;
  bool header_sent = false;
  bool eot_sent = false;
  std::string replies;

  void attach(FakeLine& line) {
    line.take_sent();
    line.on_wait = [this](FakeLine& l) {
      for (char c : l.take_sent()) answer(l, static_cast<uint8_t>(c));
    };
  }
  void answer(FakeLine& line, uint8_t c) {
    replies += c == kAck ? 'A' : c == kNak ? 'N' : c == kCan ? 'X' : static_cast<char>(c);
    if (c == kAck && eot_sent) {
      eot_sent = false;
      header_sent = false;
      ++file;
    } else if (c == 'G' && !header_sent && file < files.size()) {
      line.inject(files[file][0]);
      header_sent = files[file].size() > 0 && file + 1 < files.size();
    } else if (c == 'G' && header_sent && !eot_sent) {
      for (size_t i = 1; i < files[file].size(); ++i) line.inject(files[file][i]);
      line.inject("\x04");
      eot_sent = true;
    }
  }
};

TEST_F(YmodemReceiveTest, AsksWithGAndTakesTheStream) {
  const std::string one = pattern_bytes(3000, 1), two = pattern_bytes(100, 2);
  StreamSender sb;
  sb.files = {sb_file(std::string("one.bin\0"
                                  "3000",
                                  12),
                      one),
              sb_file(std::string("two.bin\0"
                                  "100",
                                  11),
                      two),
              kSbEnd};
  sb.attach(fake_.line);
  EXPECT_EQ(receive_files(kYmodemG), 2) << fake_.console.screen;
  for (char c : fake_.line.take_sent()) sb.answer(fake_.line, static_cast<uint8_t>(c));
  EXPECT_EQ(read_file("one.bin"), one);
  EXPECT_EQ(read_file("two.bin"), two);
  EXPECT_EQ(sb.replies, "GGAGGAGA");  // no reply to any data block
}

TEST_F(YmodemReceiveTest, ErrorInTheStreamCancelsAndKeepsThePartialFile) {
  const std::string one = pattern_bytes(3000, 1);
  StreamSender sb;
  sb.files = {sb_file(std::string("one.bin\0"
                                  "3000",
                                  12),
                      one),
              kSbEnd};
  sb.files[0][2][10] ^= 0x01;  // damage in the second data block
  sb.attach(fake_.line);
  EXPECT_EQ(receive_files(kYmodemG), 0);
  for (char c : fake_.line.take_sent()) sb.answer(fake_.line, static_cast<uint8_t>(c));
  EXPECT_EQ(sb.replies.substr(0, 2), "GG");
  EXPECT_NE(sb.replies.find("XXXXXXXX\b\b\b\b\b\b\b\b"), std::string::npos);
  EXPECT_NE(fake_.console.screen.find("YMODEM-G stream broken"), std::string::npos);
  EXPECT_EQ(read_file("-one.bin"), one.substr(0, 1024));
  EXPECT_FALSE(exists("one.bin"));
}

}  // namespace
}  // namespace otty
