// The node picker over a fuzzed text, fuzzed files of pick lines (which may
// name each other) and fuzzed answers at the keyboard, with a small compiled
// node list and user list.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "fuzz_support.h"
#include "nodelist/picker.h"

using namespace otty;

namespace {

constexpr const char* kUserList =
    "Ashdown, Mara         2\r\n"
    "Quill, Tobias     200/3\r\n"
    "Vale, Juniper    100/11\r\n";

// A plain name of the current directory from the input's bytes: letters,
// digits and dots, other bytes read as X.
std::string file_name(const std::string& raw) {
  std::string name;
  for (char c : raw.substr(0, 12))
    name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : 'X';
  if (name.empty() || name[0] == '.') name.insert(0, "F");
  return name;
}

}  // namespace

// Input: net u16, node u16, file count byte, each file a counted name and a
// u16-long text, then the counted pick text, then the keys typed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  const int16_t net = static_cast<int16_t>(in.u16());
  const int16_t node = static_cast<int16_t>(in.u16());
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  auto visit = scratch.enter_empty();
  fuzz::reset_program_state();
  fuzz::install_sample_node_list();
  scratch.write("USERLIST.ORV", kUserList);
  for (int files = in.u8() % 5; files > 0; --files) {
    std::string name = file_name(in.counted());
    std::string text = in.bytes(in.u16() % 2048);
    if (name != kNetListName && name != kNodeListName) scratch.write(name, text);
  }
  std::string text = in.counted();
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  std::string keys = in.rest();

  FakePlatform fake;
  fake.console.type(keys);
  fake.console.end_of_input = true;
  config.net = net;
  config.node = node;
  config.aka = {{100, 1}};
  PickList picked = pick_node(text.c_str());
  for (const NodeAddress& a : picked) {
    FUZZ_REQUIRE(!is_our_address(a.net, a.node));
    FUZZ_REQUIRE(std::count(picked.begin(), picked.end(), a) == 1);
  }
  fuzz::reset_program_state();
  return 0;
}
