// The telnet engine on what a hostile server may send, and the built-in
// modem on what an operator may type. Decoding never yields more bytes than
// came in, answers stay in proportion to the input, data survives escaping
// in both modes, and the modem answers every command line without a call.
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/lines/line_modem.h"
#include "platform/lines/telnet.h"

using namespace otty;

namespace {

// A network on which nothing answers: every call fails at once.
class NoNetwork : public NetSocket {
 public:
  void connect(const std::string&, int) override {}
  State progress() override { return State::kFailed; }
  Failure failure() const override { return Failure::kNotFound; }
  std::string failure_text() const override { return "no network"; }
  size_t receive(uint8_t*, size_t) override { return 0; }
  size_t send(const uint8_t*, size_t) override { return 0; }
  size_t unsent() override { return 0; }
  void close() override {}
  int fd() const override { return -1; }
  void wait(int) override {}
};

std::string decode(TelnetEngine& e, const std::string& in) {
  std::string data;
  e.receive(reinterpret_cast<const uint8_t*>(in.data()), in.size(), &data);
  return data;
}

void round_trip(const std::string& data, bool binary) {
  TelnetEngine sender, receiver;
  if (binary) {
    sender.start();
    decode(sender, std::string("\xFF\xFD\x00", 3));
    receiver.start();
    decode(receiver, std::string("\xFF\xFB\x00", 3));
  }
  std::string wire;
  for (char c : data) sender.encode(static_cast<uint8_t>(c), &wire);
  FUZZ_REQUIRE(decode(receiver, wire) == data);
}

}  // namespace

// Input: flags (1: a remote serial port line), a length byte and that many
// bytes of data to escape, then the server's stream in counted chunks; what
// is left over is typed at the modem.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const uint8_t flags = in.u8();
  std::string payload = in.counted();
  round_trip(payload, true);
  round_trip(payload, false);

  TelnetEngine engine((flags & 1) != 0);
  size_t reports = 0;
  engine.on_com_port = [&](const std::string& p) {
    FUZZ_REQUIRE(p.size() <= TelnetEngine::kMaxSubnegotiation);
    ++reports;
  };
  engine.start();
  size_t control = engine.take_control().size();
  size_t fed = 0;
  for (int chunk = 0; chunk < 16 && !in.empty(); ++chunk) {
    std::string part = in.counted();
    fed += part.size();
    FUZZ_REQUIRE(decode(engine, part).size() <= part.size());
    if ((flags & 2) != 0) engine.set_window(in.u8() * 300, in.u8());
    control += engine.take_control().size();
    FUZZ_REQUIRE(control <= 5 * fed + 16 * 14 + 64);
  }

  int64_t now = 0;
  NetEnvironment env{[] { return std::unique_ptr<NetSocket>(new NoNetwork); },
                     [&now] { return now += 10; }, nullptr};
  ModemLine modem(env);
  modem.open(0, nullptr);
  std::string typed = in.rest();
  modem.write(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
  uint8_t buffer[512];
  while (modem.read(buffer, sizeof buffer) > 0) {
  }
  FUZZ_REQUIRE(!modem.carrier());
  return 0;
}
