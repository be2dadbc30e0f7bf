// The Kermit receiver against a scripted sender with a window, on the fake
// line and clock: what losses and damage cost when the sender waits for a
// NAK or a time-out of its own before it sends anything again.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "transfer/kermit/init.h"
#include "transfer/kermit/kermit.h"
#include "transfer/kermit/packet.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

using kermit::Packet;

constexpr int kFirstData = 2;
constexpr int kLastData = 5;
constexpr int kEnd = kLastData + 1;  // Z, then B

// Sends S, F, then D 2 to 5 at once, and Z and B once every data packet is
// answered. Like a sender that resends one packet per time-out, it sends
// again only what a NAK names, or its oldest unanswered packet on a NAK for
// the packet after its window. Each set names packets whose first sending
// (or first answer) the line spoils.
struct WindowedSender {
  std::set<int> answers_lost;
  std::set<int> packets_lost;
  std::set<int> packets_damaged;

  kermit::PacketReader reader;
  bool answered[kEnd + 2] = {};
  bool sent_once[kEnd + 2] = {};
  int naks = 0;

  static std::string data_of(int seq) { return std::string(100, static_cast<char>('a' + seq)); }

  Packet packet(int seq) const {
    if (seq == 0) {
      kermit::InitFields init = kermit::our_offer(false);
      init.check_type = 1;
      init.timeout = 15;
      init.window = 4;
      return {'S', 0, kermit::encode_init(init)};
    }
    if (seq == 1) return {'F', 1, "DATA.BIN"};
    if (seq == kEnd) return {'Z', seq, ""};
    if (seq == kEnd + 1) return {'B', seq, ""};
    return {'D', seq, data_of(seq)};
  }

  void send(FakeLine& line, int seq) {
    const bool first = !sent_once[seq];
    sent_once[seq] = true;
    if (first && packets_lost.count(seq) != 0) return;
    std::string bytes = kermit::encode_packet(packet(seq), {});
    if (first && packets_damaged.count(seq) != 0) bytes[10] ^= 0x20;
    line.inject(bytes, 10);
  }

  int oldest_unanswered() const {
    for (int s = kFirstData; s <= kLastData; ++s) {
      if (!answered[s]) return s;
    }
    return -1;
  }

  void on_answer(FakeLine& line, const Packet& p) {
    if (p.type == 'N') {
      ++naks;
      const int again = p.seq == kEnd ? oldest_unanswered() : p.seq;
      if (again >= 0 && again <= kEnd + 1 && !answered[again]) send(line, again);
      return;
    }
    if (p.type != 'Y' || p.seq > kEnd + 1 || answered[p.seq]) return;
    if (p.seq >= kFirstData && p.seq <= kLastData && answers_lost.erase(p.seq) != 0) return;
    answered[p.seq] = true;
    if (p.seq == 0) send(line, 1);
    if (p.seq == 1) {
      for (int s = kFirstData; s <= kLastData; ++s) send(line, s);
    }
    if (p.seq >= kFirstData && p.seq <= kLastData && oldest_unanswered() < 0) send(line, kEnd);
    if (p.seq == kEnd) send(line, kEnd + 1);
  }
};

class KermitWindowedReceive : public TransferTest {};

// The sender asked for 15 s time-outs; every loss below costs about half a
// second of quiet line (each exchange on the fake line takes 100 ms).
TEST_F(KermitWindowedReceive, LossesInAWindowCostHalfASecondEach) {
  struct Case {
    const char* what;
    std::set<int> answers_lost, packets_lost, packets_damaged;
    int64_t budget_ms;
  };
  const Case cases[] = {
      // One resend brings every answer again, not one per round.
      {"the answers to a whole window", {2, 3, 4, 5}, {}, {}, 1500},
      {"the window's last packet damaged", {}, {}, {5}, 1500},
      {"the window's last two packets", {}, {4, 5}, {}, 2000},
      {"a packet within the window", {}, {3}, {}, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("DATA.BIN");
    WindowedSender sender;
    sender.answers_lost = c.answers_lost;
    sender.packets_lost = c.packets_lost;
    sender.packets_damaged = c.packets_damaged;
    fake_.line.on_send = [&sender](FakeLine& line, std::string_view chunk) {
      Packet p;
      for (char ch : chunk) {
        if (sender.reader.feed(static_cast<uint8_t>(ch), 1, &p) == kermit::PacketReader::kPacket) {
          sender.on_answer(line, p);
        }
      }
    };
    sender.send(fake_.line, 0);
    const int64_t start = fake_.clock.now_ms();
    EXPECT_EQ(kermit_receive(), 1) << fake_.console.screen;
    EXPECT_LT(fake_.clock.now_ms() - start, c.budget_ms);
    std::string expected;
    for (int s = kFirstData; s <= kLastData; ++s) expected += WindowedSender::data_of(s);
    EXPECT_EQ(read_file("DATA.BIN"), expected);
  }
}

}  // namespace
}  // namespace otty
