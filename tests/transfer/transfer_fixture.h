// Fixtures of the transfer tests: a scratch directory made current for the
// test, and the fake platform with helpers for scripted peers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "support/block_frames.h"
#include "support/temp_dir.h"
#include "transfer/frame.h"

namespace otty {

class TempDirTest : public ::testing::Test {
 protected:
  std::string dir() const { return dir_.path(); }
  void write_file(const std::string& name, const std::string& bytes) { dir_.write(name, bytes); }
  std::string read_file(const std::string& name) { return dir_.read(name); }
  bool exists(const std::string& name) { return dir_.exists(name); }

 private:
  TempDir dir_{"otty-transfer"};
};

// A frame as the program put it on the line: a block or EOT.
struct SentFrame {
  bool eot = false;
  int number = 0;  // low 8 bits
  std::string data;
  bool check_ok = false;
};

// Splits what the program sends into blocks and EOTs; other bytes and
// partial frames at the end wait for more.
class FrameReader {
 public:
  bool crc = true;

  std::vector<SentFrame> feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<SentFrame> frames;
    size_t at = 0;
    const size_t size = crc ? kCrcBlockSize : kChecksumBlockSize;
    while (at < pending_.size()) {
      uint8_t c = static_cast<uint8_t>(pending_[at]);
      if (c == kEot) {
        frames.push_back(SentFrame{true, 0, "", true});
        ++at;
      } else if (c == kSoh) {
        if (pending_.size() - at < size) break;
        frames.push_back(parse(pending_.data() + at));
        at += size;
      } else {
        ++at;
      }
    }
    pending_.erase(0, at);
    return frames;
  }

 private:
  SentFrame parse(const char* p) const {
    SentFrame f;
    f.number = static_cast<uint8_t>(p[1]);
    f.data.assign(p + 3, kBlockData);
    auto* data = reinterpret_cast<const uint8_t*>(p + 3);
    bool pair = static_cast<uint8_t>(p[2]) == (f.number ^ 0xFF);
    if (crc) {
      uint16_t sum = crc_of(data, kBlockData);
      f.check_ok = pair && static_cast<uint8_t>(p[131]) == sum >> 8 &&
                   static_cast<uint8_t>(p[132]) == (sum & 0xFF);
    } else {
      f.check_ok = pair && static_cast<uint8_t>(p[131]) == block_checksum(data, kBlockData);
    }
    return f;
  }
  std::string pending_;
};

// A reply of the program's receiver: the reply byte and, when it came
// with one, the block number.
struct SentReply {
  uint8_t byte = 0;
  int number = -1;
};

inline std::vector<SentReply> split_replies(std::string_view bytes) {
  std::vector<SentReply> replies;
  for (size_t i = 0; i < bytes.size(); ++i) {
    SentReply r{static_cast<uint8_t>(bytes[i]), -1};
    if (i + 2 < bytes.size() &&
        static_cast<uint8_t>(bytes[i + 2]) == (static_cast<uint8_t>(bytes[i + 1]) ^ 0xFF)) {
      r.number = static_cast<uint8_t>(bytes[i + 1]);
      i += 2;
    }
    replies.push_back(r);
  }
  return replies;
}

// A scratch directory and the fake platform, with COM1 open on the fake line.
class TransferTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fake_.install();
    com_open(0);
  }
  void TearDown() override {
    com_close();
    TempDirTest::TearDown();
  }

  FakePlatform fake_;
};

}  // namespace otty
