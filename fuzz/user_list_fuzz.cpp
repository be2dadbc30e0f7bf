// The user list look-up over fuzzed lists and a fuzzed name, with a small
// compiled node list to check the addresses against.
#include "fuzz_support.h"
#include "nodelist/user_list.h"

using namespace otty;

// Input: net u16 (the configured net), counted name, USERLIST.ORV length
// u16 and bytes, then FIDOUSER.LST.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  int16_t net = static_cast<int16_t>(in.u16());
  std::string name = in.counted();
  std::string userlist = in.bytes(in.u16());
  std::string fidouser = in.rest();

  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  fuzz::reset_program_state();
  fuzz::install_sample_node_list();
  if (!userlist.empty()) scratch.write("USERLIST.ORV", userlist);
  if (!fidouser.empty()) scratch.write("fidouser.lst", fidouser);  // found without regard to case
  FakePlatform fake;
  config.net = net;
  user_key(name.c_str());
  user_list_lookup(name.c_str());
  user_list_lookup(name.c_str());  // the lists stay open between look-ups
  fuzz::reset_program_state();
  return 0;
}
