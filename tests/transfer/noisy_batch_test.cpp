// Batches between our two ends over a line that corrupts and drops bytes:
// every file arrives whole or fails, never made of two, and the two ends
// stay in step while the receiver keeps asking.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "config/config.h"
#include "transfer/batch.h"
#include "support/temp_dir.h"
#include "transfer/batch_link.h"
#include "transfer/frame.h"
#include "transfer/sender.h"

namespace otty {
namespace {

struct Noise {
  double corrupt = 0.002;
  double drop = 0.0005;
};

// Joins the two ends through a line that corrupts and drops bytes.
void make_noisy(LinkedPair& pair, std::mt19937* random, Noise noise) {
  for (int i = 0; i < 2; ++i) {
    FakeLine& other = pair.end(1 - i).line;
    pair.end(i).line.on_send = [&other, random, noise, i](FakeLine&, std::string_view chunk) {
      std::uniform_real_distribution<double> chance(0.0, 1.0);
      std::string out;
      for (char c : chunk) {
        const double roll = chance(*random);
        if (roll < noise.drop) continue;
        if (roll < noise.drop + noise.corrupt) c = static_cast<char>(c ^ (1 + (*random)() % 255));
        out += c;
      }
      other.inject(out);
    };
  }
}

std::string content(int file, int seed, size_t n) {
  std::mt19937 random(static_cast<unsigned>(seed * 100 + file));
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(random());
  return s;
}

size_t first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

std::string file_name(int f) { return "F" + std::to_string(f) + ".DAT"; }

// Six files of one size (a splice keeps the length), half of them with an
// older version at the receiver, per seed and method. Every file either
// arrives whole or fails with the old version untouched; the receiver
// counts only whole files; the sender gives up a file with "Fatal timeout"
// only when the acknowledgement of its EOT was lost (the receiver has it) or
// before any data block.
TEST(NoisyBatch, EveryFileWholeOrFailedAndTheEndsStayInStep) {
  constexpr int kFiles = 6;
  constexpr size_t kSize = 6000;
  int arrived = 0;
  int damaged = 0;
  int files = 0;
  for (TransferMethod method : {kHalyxlink, kModem7}) {
    for (int seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(std::string(method == kHalyxlink ? "Halyxlink" : "Modem7") + " seed " +
                   std::to_string(seed));
      TempDir dir;
      std::filesystem::create_directory("out");
      for (int f = 0; f < kFiles; ++f) {
        dir.write("out/" + file_name(f), content(f, seed, kSize));
        if (f % 2 == 0) dir.write(file_name(f), "old");
      }
      LinkedPair pair;
      std::mt19937 random(static_cast<unsigned>(seed));
      make_noisy(pair, &random, Noise{});
      int sent = -1;
      int received = -1;
      pair.run([&] { sent = transmit_files(method, "out/*.DAT"); },
               [&] { received = receive_files(method); });
      int whole = 0;
      const int damaged_before = damaged;
      for (int f = 0; f < kFiles; ++f) {
        const std::string name = file_name(f);
        const std::string got = dir.exists(name) ? dir.read(name) : "(none)";
        const std::string expected = content(f, seed, kSize);
        if (got == expected) {
          ++whole;
        } else if (got != (f % 2 == 0 ? "old" : "(none)")) {
          // A block from another file is a splice. Anything else is a damaged
          // block whose CRC-16 happened to check (a byte dropped in it: about
          // 1 in 65,536 damaged blocks), the limit of the block check itself.
          const size_t block = first_difference(got, expected) / kBlockData;
          bool spliced = false;
          for (int other = 0; other < kFiles; ++other) {
            spliced = spliced || (other != f && got.compare(block * kBlockData, kBlockData,
                                                            content(other, seed, kSize),
                                                            block * kBlockData, kBlockData) == 0);
          }
          EXPECT_FALSE(spliced) << name << " holds block " << block + 1 << " of another file";
          ++damaged;
          std::printf("%s: block %zu damaged, its CRC checked\n", name.c_str(), block + 1);
        }
      }
      // The receiver counts whole files (and any damaged one it could not tell).
      EXPECT_EQ(received, whole + damaged - damaged_before);
      // After a damaged block the check passed, the two ends may disagree in
      // ways no block check can see; the counts are compared only without one.
      if (damaged == damaged_before) {
        EXPECT_LE(sent, received);
      }
      const std::string screen = pair.end(0).console.screen;
      for (size_t at = 0; (at = screen.find("\nFatal timeout", at)) != std::string::npos; ++at) {
        // Allowed: after EOT (its ACK was lost; the receiver has the file) and
        // at block 0 (a Modem7 receiver that missed the end of the name
        // exchange is still asking for a name).
        const size_t last = screen.rfind("Sent ", at);
        const bool eot = screen.compare(last, 8, "Sent EOT") == 0;
        const bool block_zero = screen.compare(last, 14, "Sent block #0 ") == 0;
        EXPECT_TRUE(eot || block_zero) << "the sender gave up mid-file:\n"
                                       << screen.substr(at > 300 ? at - 300 : 0, 320);
      }
      arrived += whole;
      files += kFiles;
    }
  }
  // The line is bad, not hopeless: nearly everything arrives.
  EXPECT_GE(arrived * 100, files * 95);
  EXPECT_LE(damaged, 1);
}

}  // namespace
}  // namespace otty
