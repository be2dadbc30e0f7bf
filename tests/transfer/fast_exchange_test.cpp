// Two OTTYs move a Halyxlink batch by ZMODEM once block 0's mark is taken
// up; an end from before the fast exchange sees the bytes it always saw.
#include "transfer/fast_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/block_frames.h"
#include "support/temp_dir.h"
#include "transfer/batch.h"
#include "transfer/batch_link.h"

namespace otty {
namespace {

struct Ends {
  int sent = -1;
  int received = -1;
  std::string sender_bytes;
  std::string receiver_bytes;
  std::string sender_screen;
  std::string receiver_screen;
};

class FastExchange : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string a = pattern_bytes(300, 1);
  const std::string b = pattern_bytes(5000, 2);

  void SetUp() override {
    std::filesystem::create_directory("out");
    dir.write("out/A.TXT", a);
    dir.write("out/EMPTY", "");
    dir.write("out/B.BIN", b);
    dir.set_mtime("out/B.BIN", 981'173'106);
  }

  Ends exchange(bool sender_fast, bool receiver_fast) {
    for (const char* name : {"A.TXT", "EMPTY", "B.BIN"}) std::filesystem::remove(name);
    LinkedPair pair;
    Ends r;
    pair.run(
        [&] {
          set_fast_exchange(sender_fast);
          r.sent = transmit_files(kHalyxlink, "out/A.TXT out/EMPTY out/B.BIN");
        },
        [&] {
          set_fast_exchange(receiver_fast);
          r.received = receive_files(kHalyxlink);
        });
    r.sender_bytes = pair.end(0).line.sent();
    r.receiver_bytes = pair.end(1).line.sent();
    r.sender_screen = pair.end(0).console.screen;
    r.receiver_screen = pair.end(1).console.screen;
    return r;
  }

  void expect_arrived() {
    EXPECT_EQ(dir.read("A.TXT"), a);
    EXPECT_EQ(dir.read("B.BIN"), b);
    EXPECT_EQ(dir.mtime("B.BIN"), 981'173'106);
    EXPECT_FALSE(dir.exists("EMPTY"));  // an announced empty file leaves nothing
  }
};

TEST_F(FastExchange, TwoOttysMoveTheBatchByZmodemWithHalyxlinkCounts) {
  const Ends r = exchange(true, true);
  expect_arrived();
  EXPECT_EQ(r.sent, 3);
  EXPECT_EQ(r.received, 2);
  EXPECT_NE(r.sender_screen.find("The receiver is an OTTY: the batch goes on by ZMODEM\n"),
            std::string::npos);
  EXPECT_NE(r.receiver_screen.find("The sender is an OTTY: the batch goes on by ZMODEM\n"),
            std::string::npos);
  // Block 0 was answered by the invitation, never by ACK 0.
  const size_t invitation = r.receiver_bytes.find("**\x18" "B01");
  ASSERT_NE(invitation, std::string::npos);
  EXPECT_EQ(r.receiver_bytes.find(std::string("\x06\x00\xff", 3)), std::string::npos);
  EXPECT_EQ(r.sender_bytes.find(std::string("\x01\x01\xfe", 3)), std::string::npos);  // no block 1
}

TEST_F(FastExchange, AnOlderEndSeesTodaysBytes) {
  const Ends today = exchange(false, false);
  expect_arrived();

  // An older sender: the new receiver answers exactly as an older one does.
  const Ends old_sender = exchange(false, true);
  expect_arrived();
  EXPECT_EQ(old_sender.sender_bytes, today.sender_bytes);
  EXPECT_EQ(old_sender.receiver_bytes, today.receiver_bytes);

  // An older receiver: it gets today's blocks but for the mark in each
  // block 0's unused bytes (eight bytes and the CRC), and answers as always.
  const Ends old_receiver = exchange(true, false);
  expect_arrived();
  EXPECT_EQ(old_receiver.receiver_bytes, today.receiver_bytes);
  ASSERT_EQ(old_receiver.sender_bytes.size(), today.sender_bytes.size());
  int differing = 0;
  for (size_t i = 0; i < today.sender_bytes.size(); ++i) {
    differing += old_receiver.sender_bytes[i] != today.sender_bytes[i] ? 1 : 0;
  }
  EXPECT_GT(differing, 0);
  EXPECT_LE(differing, 3 * 10);  // three files' block 0
  EXPECT_EQ(old_receiver.sent, today.sent);
  EXPECT_EQ(old_receiver.received, today.received);
}

}  // namespace
}  // namespace otty
