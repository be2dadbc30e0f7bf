// CONFIG.ORV, EVENT lines included, read as start-up reads it: from the home
// directory named by ORVIN, then the state file, then written back.
#include <cstdlib>

#include "config/config_file.h"
#include "config/system_state.h"
#include "fuzz_support.h"

using namespace otty;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  setenv("ORVIN", scratch.path().c_str(), 1);
  scratch.write("CONFIG.ORV", std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::reset_program_state();
  FakePlatform fake;
  std::string error;
  if (load_config(&error)) {
    load_system_state();
    // What a later start reads back must pass its checks.
    save_system_state();
    SystemState saved = system_state;
    state_loaded = false;
    load_system_state();
    FUZZ_REQUIRE(pack_system_state(system_state) == pack_system_state(saved));
  } else {
    // A refused file always says why.
    FUZZ_REQUIRE(!error.empty());
  }
  fuzz::reset_program_state();
  return 0;
}
