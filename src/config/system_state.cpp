/*
 * Keeps the mail system's state record in memory and carries it to and from its file. Loading
 * unpacks the bytes, checks them and falls back to a fresh record; saving packs the global record,
 * adds the CRC and renames a finished copy into place. Packing and unpacking walk the fields in
 * the same order, and that order alone sets the offsets, so the two must change together. The main
 * address in config must be settled before loading, because it is compared with the one in the
 * record. A save with no load before it does nothing.
 */
#include "config/system_state.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/crc.h"
#include "base/little_endian.h"
#include "config/config.h"
#include "config/directories.h"

namespace otty {

SystemState system_state;
bool state_loaded = false;

namespace {

// The ten items the mail system expects, each NUL-ended (36 bytes).
constexpr char kInitialLetterCodes[] = "xx wx wx yx xy gx rx+Rx Xx Bx gx+xw ";

// Writes fields one after another from offset 0 into an array it does not own. It does not check
// for the end, so the widths written must add up to no more than kSystemStateSize.
class Packer {
 public:
  explicit Packer(SystemStateBytes* bytes) : bytes_(bytes) {}
  void word(uint16_t value) {
    put_le16(bytes_->data() + at_, value);
    at_ += 2;
  }
  void raw(const uint8_t* data, size_t n) {
    std::memcpy(bytes_->data() + at_, data, n);
    at_ += n;
  }

 private:
  SystemStateBytes* bytes_;
  size_t at_ = 0;
};

// The reading counterpart of Packer. It holds a reference, so the bytes must outlive it.
class Unpacker {
 public:
  explicit Unpacker(const SystemStateBytes& bytes) : bytes_(bytes) {}
  uint16_t word() {
    uint16_t value = get_le16(bytes_.data() + at_);
    at_ += 2;
    return value;
  }
  // The same two bytes seen as signed: 0xFFFF becomes -1.
  int16_t signed_word() { return static_cast<int16_t>(word()); }
  void raw(uint8_t* data, size_t n) {
    std::memcpy(data, bytes_.data() + at_, n);
    at_ += n;
  }

 private:
  const SystemStateBytes& bytes_;
  size_t at_ = 0;
};

}  // namespace

// Fields go out one by one instead of as a copy of the struct, so padding and the machine's byte
// order do not matter. The widths are 6 + 4 + 6 + 4 + 2 + 40 + 2 + 8 + 196 = 268, which fills the
// array exactly.
SystemStateBytes pack_system_state(const SystemState& s) {
  SystemStateBytes bytes{};
  Packer p(&bytes);
  p.word(s.version);
  p.word(s.reserved_2);
  p.word(s.reserved_4);
  p.word(static_cast<uint16_t>(s.leader_net));
  p.word(static_cast<uint16_t>(s.leader_node));
  for (uint16_t v : s.leader_phone) p.word(v);
  p.word(static_cast<uint16_t>(s.net));
  p.word(static_cast<uint16_t>(s.node));
  p.word(s.current_user_value);
  for (uint16_t v : s.user_values) p.word(v);
  p.word(s.dial_blanking);
  p.raw(s.reserved_64, sizeof s.reserved_64);
  p.raw(s.letter_codes, sizeof s.letter_codes);
  return bytes;
}

SystemState unpack_system_state(const SystemStateBytes& bytes) {
  SystemState s;
  Unpacker u(bytes);
  s.version = u.word();
  s.reserved_2 = u.word();
  s.reserved_4 = u.word();
  s.leader_net = u.signed_word();
  s.leader_node = u.signed_word();
  for (uint16_t& v : s.leader_phone) v = u.word();
  s.net = u.signed_word();
  s.node = u.signed_word();
  s.current_user_value = u.word();
  for (uint16_t& v : s.user_values) v = u.word();
  s.dial_blanking = u.word();
  u.raw(s.reserved_64, sizeof s.reserved_64);
  u.raw(s.letter_codes, sizeof s.letter_codes);
  return s;
}

SystemState initial_system_state(int16_t net, int16_t node) {
  SystemState s;
  s.version = kSystemStateVersion;
  s.leader_net = 13;
  s.leader_node = 1;
  s.leader_phone[0] = kLeaderAreaCode;
  s.leader_phone[1] = kLeaderExchange;
  s.leader_phone[2] = kLeaderLine;
  s.net = net;
  s.node = node;
  // The bound leaves out the literal's own ending NUL. Each blank becomes the NUL that ends an
  // item, and the bytes after the last item keep their zero default.
  for (size_t i = 0; i + 1 < sizeof kInitialLetterCodes; ++i) {
    s.letter_codes[i] =
        kInitialLetterCodes[i] == ' ' ? 0 : static_cast<uint8_t>(kInitialLetterCodes[i]);
  }
  return s;
}

uint16_t system_state_crc(const SystemStateBytes& bytes) {
  return crc_of(bytes.data(), bytes.size());
}

namespace {

constexpr const char* kStateName = "SYSTEM.ORV";
constexpr const char* kStateTemporary = "SYSTEM.$$$";

// The record in the file, if it passes every check for this main address.
bool read_state_file(SystemState* state) {
  std::FILE* file = std::fopen(find_shared_file(kStateName).c_str(), "rb");
  if (file == nullptr) return false;
  SystemStateBytes bytes{};
  uint8_t check[2] = {0, 0};
  // Both reads must be complete, and the record must be read first because the CRC follows it. A
  // file shorter than 270 bytes is refused.
  bool whole = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
               std::fread(check, 1, 2, file) == 2;
  std::fclose(file);
  if (!whole) return false;
  SystemState read = unpack_system_state(bytes);
  if (system_state_crc(bytes) != get_le16(check)) return false;
  if (read.version != kSystemStateVersion) return false;
  // A record written for another net or node is refused, so a change of the main address starts
  // from a fresh state. *state is assigned only after this last check.
  if (read.net != config.net || read.node != config.node) return false;
  *state = read;
  return true;
}

}  // namespace

// A file that fails the checks is not touched here; it stays on disk until save_system_state
// replaces it.
void load_system_state() {
  SystemState state;
  if (!read_state_file(&state)) state = initial_system_state(config.net, config.node);
  system_state = state;
  state_loaded = true;
}

void save_system_state() {
  if (!state_loaded) return;

  SystemStateBytes bytes = pack_system_state(system_state);
  uint16_t crc = system_state_crc(bytes);
  uint8_t check[2];
  put_le16(check, crc);
  // Written aside and renamed over the old file, so a failed write never
  // leaves the mail system a half-written state.
  std::remove(kStateTemporary);
  // The x makes fopen fail if the file already exists, which is why a leftover temporary is
  // removed first.
  std::FILE* file = std::fopen(kStateTemporary, "wbx");
  if (file == nullptr) return;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                 std::fwrite(check, 1, 2, file) == 2;
  // fclose stands on the left of && so that the file is closed even after a failed write. It also
  // flushes, so a full disk may show only here.
  written = std::fclose(file) == 0 && written;
  // The target name is looked up without regard to case, so an existing lower-case file is
  // replaced and no second one appears beside it. If the rename fails, the old file stays and the
  // temporary is removed.
  if (!written || std::rename(kStateTemporary, find_shared_file(kStateName).c_str()) != 0) {
    std::remove(kStateTemporary);
  }
}

}  // namespace otty
