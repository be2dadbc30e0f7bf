// The ZMODEM receiver against a scripted sender, the sender against a
// scripted receiver, and the two against each other over a noisy link.
#include "transfer/zmodem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "batch_link.h"
#include "platform/files.h"
#include "transfer/batch.h"
#include "transfer/zmodem_frame.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

constexpr int64_t kMtime = 1700000000;  // Unix seconds, as ZMODEM carries them

class StringSource : public ZmSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  int get(int) override { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : -1; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

struct Seen {
  int type;
  uint32_t position;
};

// Every header in bytes (the receiver sends nothing else).
std::vector<Seen> headers_in(std::string_view bytes) {
  StringSource source(bytes);
  ZmReader reader(&source);
  std::vector<Seen> out;
  for (;;) {
    ZmHeader h;
    int type = reader.read_header(&h, 1);
    if (type == kZmTimeout) return out;
    if (type >= 0) out.push_back({type, h.position()});
  }
}

std::string offer_of(const std::string& name, size_t length, int64_t mtime, bool crc32) {
  ZmEncoder out;
  out.binary_header(ZmHeader::flags(kZFile, kZcBin), crc32);
  char info[64];
  int n = std::snprintf(info, sizeof info, "%zu %llo 100644 0", length,
                        static_cast<unsigned long long>(mtime));
  std::string sub = name + '\0' + std::string(info, static_cast<size_t>(n)) + '\0';
  out.subpacket(reinterpret_cast<const uint8_t*>(sub.data()), sub.size(), kZCrcW, crc32);
  return out.take();
}

// A sender as lrzsz's sz behaves, with faults to order. It answers each
// header the program sends on the fake line.
class ScriptedSender {
 public:
  std::string name = "DATA.BIN";
  std::string data;
  bool crc32 = true;
  size_t block = 1024;
  // Faults, each once.
  size_t damage_at = SIZE_MAX;  // the subpacket starting here is damaged
  bool lose_data_header = false;
  size_t stop_at = SIZE_MAX;  // goes silent after sending this much
  size_t cancel_at = SIZE_MAX;

  std::vector<Seen> seen;
  bool finished = false;

  void attach(FakeLine& line) {
    line.on_send = [this](FakeLine& l, std::string_view chunk) { answer(l, chunk); };
  }

 private:
  void answer(FakeLine& line, std::string_view chunk) {
    if (silent_) return;
    for (const Seen& h : headers_in(chunk)) {
      seen.push_back(h);
      if (h.type == kZRInit && !offered_) {
        offered_ = true;
        line.inject(offer_of(name, data.size(), kMtime, crc32));
      } else if (h.type == kZRInit && !fin_sent_) {
        // After the file, or after a ZSKIP: the batch ends.
        fin_sent_ = true;
        ZmEncoder out;
        out.hex_header(ZmHeader::at(kZFin, 0));
        line.inject(out.take());
      } else if (h.type == kZRPos) {
        stream(line, h.position);
      } else if (h.type == kZFin) {
        line.inject("OO");
        finished = true;
      }
    }
  }

  void stream(FakeLine& line, uint32_t from) {
    ZmEncoder out;
    if (lose_data_header) {
      lose_data_header = false;
    } else {
      out.binary_header(ZmHeader::at(kZData, from), crc32);
    }
    std::string bytes = out.take();
    for (size_t pos = from;;) {
      if (pos >= cancel_at) {
        cancel_at = SIZE_MAX;
        out.cancel();
        bytes += out.take();
        break;
      }
      if (pos >= stop_at) {
        silent_ = true;
        break;
      }
      const size_t n = std::min(block, data.size() - pos);
      const bool last = pos + n >= data.size();
      out.subpacket(reinterpret_cast<const uint8_t*>(data.data()) + pos, n, last ? kZCrcE : kZCrcG,
                    crc32);
      std::string sub = out.take();
      if (pos == damage_at) {
        damage_at = SIZE_MAX;
        sub[sub.size() / 2] ^= 0x20;
      }
      bytes += sub;
      pos += n;
      if (last) {
        out.binary_header(ZmHeader::at(kZEof, static_cast<uint32_t>(pos)), crc32);
        bytes += out.take();
        break;
      }
    }
    line.inject(bytes);
  }

  bool offered_ = false;
  bool fin_sent_ = false;
  bool silent_ = false;
};

class ZmodemReceiveTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    peer.data = pattern_bytes(5000, 3);
    peer.attach(fake_.line);
  }
  int receive() { return zmodem_receive(); }
  ScriptedSender peer;
};

int count_of(const std::vector<Seen>& seen, int type) {
  int n = 0;
  for (const Seen& h : seen) n += h.type == type ? 1 : 0;
  return n;
}

TEST_F(ZmodemReceiveTest, TakesAFileWithItsTimeInEitherCheck) {
  for (bool crc32 : {true, false}) {
    SCOPED_TRACE(crc32);
    ScriptedSender fresh;
    fresh.data = pattern_bytes(5000, 3);
    fresh.crc32 = crc32;
    fresh.attach(fake_.line);
    EXPECT_EQ(receive(), 1);
    EXPECT_EQ(read_file("DATA.BIN"), fresh.data);
    FileStatus st;
    ASSERT_EQ(file_stat("DATA.BIN", &st), 0);
    EXPECT_EQ(st.modified, kMtime);
    EXPECT_FALSE(exists("-DATA.BIN"));
    EXPECT_TRUE(fresh.finished);  // ZFIN answered, "OO" taken
  }
}

TEST_F(ZmodemReceiveTest, ADamagedSubpacketIsAskedForAgainFromTheLastGoodPosition) {
  peer.damage_at = 2048;
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  std::vector<uint32_t> rpos;
  for (const Seen& h : peer.seen) {
    if (h.type == kZRPos) rpos.push_back(h.position);
  }
  EXPECT_EQ(rpos, (std::vector<uint32_t>{0, 2048}));
}

TEST_F(ZmodemReceiveTest, ALostDataHeaderIsRecoveredByZrpos) {
  peer.lose_data_header = true;
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  EXPECT_GE(count_of(peer.seen, kZRPos), 2);
}

TEST_F(ZmodemReceiveTest, ACutOffBatchKeepsThePartialAndTheSameFileResumes) {
  write_file("DATA.BIN", "the old file");
  peer.stop_at = 3072;
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(read_file("DATA.BIN"), "the old file");  // untouched
  EXPECT_EQ(read_file("-DATA.BIN"), peer.data.substr(0, 3072));
  EXPECT_NE(fake_.console.screen.find("Too many errors"), std::string::npos);

  ScriptedSender again;
  again.data = peer.data;
  again.attach(fake_.line);
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  ASSERT_GE(count_of(again.seen, kZRPos), 1);
  for (const Seen& h : again.seen) {
    if (h.type == kZRPos) {
      EXPECT_EQ(h.position, 3072u);  // resumed, not started over
      break;
    }
  }
}

TEST_F(ZmodemReceiveTest, APartialOfAnotherFileIsNotResumed) {
  write_file("-DATA.BIN", "something else");  // no matching time
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  EXPECT_EQ(peer.seen[1].type, kZRPos);
  EXPECT_EQ(peer.seen[1].position, 0u);
}

TEST_F(ZmodemReceiveTest, CancelByTheSenderEndsTheBatchAndKeepsThePartial) {
  peer.cancel_at = 2048;
  EXPECT_EQ(receive(), 0);
  EXPECT_NE(fake_.console.screen.find("Cancelled by the far end"), std::string::npos);
  EXPECT_EQ(read_file("-DATA.BIN"), peer.data.substr(0, 2048));
  EXPECT_FALSE(exists("DATA.BIN"));
}

TEST_F(ZmodemReceiveTest, UnsafeNamesAreSkippedOrReducedToTheirFileNamePart) {
  struct Case {
    const char* offered;
    const char* lands_as;  // null: skipped
  };
  const Case cases[] = {
      {"../../etc/passwd", "passwd"},
      {"dir\\sub\\A.TXT", "A.TXT"},
      {".profile", nullptr},
      {"CONFIG.ORV", nullptr},
      {"sub/system.orv", nullptr},
      {"NODELIST.BBS", nullptr},
      {"", nullptr},
      {"-x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    ScriptedSender fresh;
    fresh.name = c.offered;
    fresh.data = "payload";
    fresh.attach(fake_.line);
    EXPECT_EQ(receive(), c.lands_as != nullptr ? 1 : 0);
    if (c.lands_as != nullptr) {
      EXPECT_EQ(read_file(c.lands_as), "payload");
    } else {
      EXPECT_EQ(count_of(fresh.seen, kZSkip), 1);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "passwd" || name == "A.TXT") << name;
  }
}

TEST_F(ZmodemReceiveTest, SilenceEndsAfterItsInvitations) {
  fake_.line.on_send = nullptr;
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(count_of(headers_in(fake_.line.sent()), kZRInit), 6);
  EXPECT_NE(fake_.console.screen.find("No ZMODEM sender answered"), std::string::npos);
}

}  // namespace
}  // namespace otty
