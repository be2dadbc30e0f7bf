// SYSTEM.ORV as start-up loads it. A flag byte can give the record its right
// CRC and the configured address, so the checks after the CRC are reached.
// A record that is taken must come back byte for byte when it is saved.
#include <cstdlib>

#include "fuzz_support.h"

using namespace otty;

// Input: flags (1: fix the CRC, 2: version 4 and our address), net u16,
// node u16, then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  uint8_t flags = in.u8();
  int16_t net = static_cast<int16_t>(in.u16());
  int16_t node = static_cast<int16_t>(in.u16());
  std::string file = in.rest();
  if ((flags & 2) != 0 && file.size() >= 20) {
    file[0] = 4;
    file[1] = 0;
    file[16] = static_cast<char>(net & 0xFF);
    file[17] = static_cast<char>((net >> 8) & 0xFF);
    file[18] = static_cast<char>(node & 0xFF);
    file[19] = static_cast<char>((node >> 8) & 0xFF);
  }
  if ((flags & 1) != 0 && file.size() >= kSystemStateFileSize) {
    SystemStateBytes bytes;
    std::memcpy(bytes.data(), file.data(), bytes.size());
    uint16_t crc = system_state_crc(bytes);
    file[kSystemStateSize] = static_cast<char>(crc & 0xFF);
    file[kSystemStateSize + 1] = static_cast<char>(crc >> 8);
  }

  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  scratch.write("SYSTEM.ORV", file);
  fuzz::reset_program_state();
  FakePlatform fake;
  config.net = net;
  config.node = node;
  load_system_state();
  SystemState loaded = system_state;
  save_system_state();
  std::string saved = scratch.read("SYSTEM.ORV");
  FUZZ_REQUIRE(saved.size() == kSystemStateFileSize);
  bool taken = pack_system_state(loaded) != pack_system_state(initial_system_state(net, node));
  FUZZ_REQUIRE(!taken || saved == file.substr(0, kSystemStateFileSize));
  state_loaded = false;
  load_system_state();
  FUZZ_REQUIRE(pack_system_state(system_state) == pack_system_state(loaded));
  fuzz::reset_program_state();
  return 0;
}
