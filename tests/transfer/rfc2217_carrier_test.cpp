// A transfer over an rfc2217:// line that follows the far port's DCD: a
// drop the access server reports ends the transfer as a lost carrier does on
// a serial port, even when the return is reported before anyone looked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fake_socket.h"
#include "transfer/receiver.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

using namespace telnet;

std::string notify_modemstate(int state) {
  return iac({kIac, kSb, kComPort, 107, state, kIac, kSe});
}

// What the server's far port reads: telnet commands taken out, IAC IAC one byte.
std::string plain_data(const std::string& sent) {
  std::string out;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (static_cast<uint8_t>(sent[i]) != kIac) {
      out.push_back(sent[i]);
    } else if (i + 1 < sent.size() && static_cast<uint8_t>(sent[i + 1]) == kIac) {
      out.push_back(sent[++i]);
    } else if (i + 1 < sent.size() && static_cast<uint8_t>(sent[i + 1]) == kSb) {
      while (i + 1 < sent.size() && !(static_cast<uint8_t>(sent[i]) == kIac &&
                                      static_cast<uint8_t>(sent[i + 1]) == kSe)) {
        ++i;
      }
      ++i;
    } else {
      i += static_cast<uint8_t>(sent[i + 1]) >= kWill ? 2 : 1;
    }
  }
  return out;
}

std::string escaped(const std::string& data) {
  std::string out;
  for (char c : data) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
  return out;
}

// The line as the program gets it, with the access server's far port
// scripted in waited(): a plain XMODEM sender of frames, one per request.
class ServedLine : public NetLine {
 public:
  ServedLine(FakeNet* net, FakeClock* clock)
      : NetLine(address(), environment(net, clock)), net_(net) {}
  std::vector<std::string> frames;
  size_t drop_before = 0;        // the block the drop comes before
  std::string drop;              // the server's reports of the drop
  void waited() override {
    for (char c : plain_data(net_->take_sent())) {
      const uint8_t reply = static_cast<uint8_t>(c);
      if (reply == kAck && started_) ++at_;
      if (reply != 'C' && reply != kAck && reply != kNak) continue;
      started_ = true;
      if (at_ >= frames.size()) continue;
      if (at_ + 1 == drop_before && !drop.empty()) net_->incoming += drop;
      net_->incoming += escaped(frames[at_]);
    }
  }

 private:
  static NetAddress address() {
    NetAddress a;
    a.kind = NetAddress::Kind::kRfc2217;
    a.host = "127.0.0.1";
    a.port = 7001;
    return a;
  }
  static NetEnvironment environment(FakeNet* net, FakeClock* clock) {
    NetEnvironment env = net->environment();
    env.now_ms = [net, clock] { return net->now + clock->now_ms(); };
    return env;
  }
  FakeNet* net_;
  size_t at_ = 0;
  bool started_ = false;
};

// The program's side: the fake console and clock, and COM1 open on the
// served line with the server's port agreed and its DCD reported on.
struct Served {
  FakeClock clock;
  FakeNet net;
  FakeConsole console{&clock};
  ServedLine line{&net, &clock};
  Served() {
    set_platform(Platform{&line, &console, &clock});
    EXPECT_TRUE(com_open(0));
    net.incoming = iac({kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kSuppressGoAhead,
                        kIac, kWill, kSuppressGoAhead, kIac, kDo, kComPort}) +
                   notify_modemstate(0x80 | 0x08);
    uint8_t scratch[64];
    line.read(scratch, sizeof scratch);
    EXPECT_TRUE(com_carrier());
    net.take_sent();
  }
  ~Served() { com_close(); }
};

class Rfc2217CarrierTest : public TempDirTest {
 protected:
  void SetUp() override { setenv("OTTY_CARRIER", "dcd", 1); }
  void TearDown() override { unsetenv("OTTY_CARRIER"); }
};

// A drop and a return reported together, or one report of DCD on whose
// delta bit says it changed in between: either is a lost carrier. A report
// of no change is none.
TEST_F(Rfc2217CarrierTest, DropAndReturnInsideATransferIsALostCarrier) {
  struct Case {
    std::string reports;
    bool lost;
  } cases[] = {
      {notify_modemstate(0x08) + notify_modemstate(0x80 | 0x08), true},
      {notify_modemstate(0x80 | 0x08), true},
      {notify_modemstate(0x80), false},
  };
  const std::string bytes = pattern_bytes(4 * kBlockData);
  for (const Case& c : cases) {
    Served served;
    for (size_t i = 0; i < 4; ++i) {
      served.line.frames.push_back(
          frame_of(static_cast<int64_t>(i + 1), bytes.substr(i * kBlockData, kBlockData)));
    }
    served.line.frames.push_back(std::string(1, static_cast<char>(kEot)));
    served.line.drop_before = 3;
    served.line.drop = c.reports;
    const bool lost = receive_file("OUT.BIN", kXmodem).outcome == ReceiveOutcome::kFailed;
    EXPECT_EQ(lost, c.lost) << served.console.screen;
    EXPECT_EQ(served.console.screen.find("Lost carrier") != std::string::npos, c.lost);
    EXPECT_EQ(exists("OUT.BIN"), !c.lost);
    if (exists("OUT.BIN")) std::filesystem::remove(dir() + "/OUT.BIN");
  }
}

}  // namespace
}  // namespace otty
