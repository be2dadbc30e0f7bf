// Whatever the far end sends, the sender and the receiver end within their
// time-outs and never touch memory they do not own (run under ASan too).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "transfer/frame.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

constexpr int kSeeds = 40;

// Random bytes, laced with what the other side looks for: frames with any
// number, EOTs, and reply bytes with number pairs.
std::string noise(std::mt19937& random) {
  std::string out;
  int pieces = static_cast<int>(random() % 4);
  for (int i = 0; i < pieces; ++i) {
    switch (random() % 6) {
      case 0:
        out += frame_of(random() % 300, pattern_bytes(random() % 129, random()));
        break;
      case 1:
        out += info_frame(random(), "N.DAT", random());
        break;
      case 2:
        out += static_cast<char>(kEot);
        break;
      case 3: {
        const char bytes[] = {kAck, kNak, 'C'};
        int n = static_cast<int>(random() % 256);
        out += bytes[random() % 3];
        out += static_cast<char>(n);
        out += static_cast<char>(random() % 2 ? n ^ 0xFF : random());
        break;
      }
      default:
        out += pattern_bytes(random() % 200, random());
        break;
    }
  }
  if (random() % 3 == 0 && out.size() > 1) out.resize(random() % out.size());
  return out;
}

// The far end answers each wait with noise for a while, then falls silent;
// from then on each side must end within its own time-outs.
class NoiseTest : public TransferTest {
 protected:
  void make_noise(std::mt19937& random, int waits, int one_in) {
    quiet_since_ = -1;
    fake_.line.on_wait = [this, &random, waits, one_in, count = 0](FakeLine& line) mutable {
      line.take_sent();
      if (++count <= waits) {
        if (random() % one_in == 0) line.inject(noise(random));
      } else if (quiet_since_ < 0) {
        quiet_since_ = fake_.clock.now_ms();
      }
    };
  }
  // Fake milliseconds from the last noise to the end of the call.
  int64_t quiet_for() const { return quiet_since_ < 0 ? 0 : fake_.clock.now_ms() - quiet_since_; }

  int64_t quiet_since_ = -1;
};

TEST_F(NoiseTest, ReceiverEndsWithinItsTimeOutsOnceNoiseStops) {
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(static_cast<unsigned>(seed));
    make_noise(random, 300, 3);
    const char* name = receive_file(nullptr, kHalyxlink).name;
    if (name != nullptr) {
      EXPECT_TRUE(exists(name));
    }
    // 21 rejects 5 s apart at most, and the 2 s wait for a second EOT.
    EXPECT_LE(quiet_for(), 21 * 5000 + 2000 + 1000);
  }
}

TEST_F(NoiseTest, SenderEndsWithinItsTimeOutsOnceNoiseStops) {
  write_file("s.bin", pattern_bytes(20 * kBlockData));
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(static_cast<unsigned>(seed));
    make_noise(random, 300, 2);
    send_file("s.bin", kHalyxlink);  // delivered or not, as the noise falls: it must end
    EXPECT_LE(quiet_for(), 60000 + 1000);  // no reply for 60 s after the last
  }
}

}  // namespace
}  // namespace otty
