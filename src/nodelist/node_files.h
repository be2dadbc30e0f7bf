// The compiled node list: NETLIST.ORV and NODELIST.ORV, shared byte for byte
// with the mail system, so the layout below is fixed and packed by hand.
//
// Both files are plain sequences of fixed-size records: no header, no
// trailer. Integers are little-endian, 16-bit signed except the 32-bit
// first_node_offset. Text fields hold at most size - 1 bytes and every byte
// no text covers is NUL. Flags are 16-bit 0 or 1.
//
// NetRecord, 70 bytes, one per net line (net 0 first):
//   0 net  2 name[14]  16 place[40]  56 has_host  58 host_node
//   60 has_gate  62 gate_node  64 first_node_offset (int32)  68 node_count
// NodeRecord, 104 bytes, one per node, the nodes of a net contiguous:
//   0 node  2 name[14]  16 place[40]  56 phone[40]  96 has_hub  98 hub_node
//   100 extra_number  102 baud
//
// A net's nodes start at byte first_node_offset of NODELIST.ORV and run for
// node_count records. Readers position the file themselves on every look-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace otty {

constexpr size_t kNetRecordSize = 70;
constexpr size_t kNodeRecordSize = 104;
constexpr size_t kNameSize = 14;
constexpr size_t kPlaceSize = 40;
constexpr size_t kPhoneSize = 40;

inline constexpr const char* kNetListName = "NETLIST.ORV";
inline constexpr const char* kNodeListName = "NODELIST.ORV";

struct NetRecord {
  int16_t net = 0;
  char name[kNameSize] = {};
  char place[kPlaceSize] = {};
  int16_t has_host = 0;
  int16_t host_node = 0;
  int16_t has_gate = 0;
  int16_t gate_node = 0;
  int32_t first_node_offset = 0;
  int16_t node_count = 0;
};

struct NodeRecord {
  int16_t node = 0;
  char name[kNameSize] = {};
  char place[kPlaceSize] = {};
  char phone[kPhoneSize] = {};
  int16_t has_hub = 0;
  int16_t hub_node = 0;
  int16_t extra_number = 0;
  int16_t baud = 0;
};

using NetBytes = std::array<uint8_t, kNetRecordSize>;
using NodeBytes = std::array<uint8_t, kNodeRecordSize>;

NetBytes pack_net(const NetRecord& record);
NetRecord unpack_net(const uint8_t* bytes);  // kNetRecordSize bytes
NodeBytes pack_node(const NodeRecord& record);
NodeRecord unpack_node(const uint8_t* bytes);  // kNodeRecordSize bytes

// Stores at most size - 1 bytes of text and pads the field with NUL.
void set_text(char* field, size_t size, std::string_view text);
template <size_t N>
void set_text(char (&field)[N], std::string_view text) {
  set_text(field, N, text);
}

// One compiled file, open read-only for the rest of the run. Empty when it
// could not be opened; every reader then treats the list as missing.
class RecordFile {
 public:
  explicit RecordFile(size_t record_size) : record_size_(record_size) {}
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile() { close(); }

  // Opens the shared file name (see find_shared_file); false leaves it empty.
  bool open(const char* name);
  void close();
  bool is_open() const { return file_ != nullptr; }

  // Whole records in the file; a short tail does not count.
  size_t count();
  // One record's bytes from byte offset; false past the end or on error.
  bool read_at(int64_t offset, uint8_t* bytes);
  // Record index i (0-based).
  bool read(size_t index, uint8_t* bytes) {
    return read_at(static_cast<int64_t>(index * record_size_), bytes);
  }
  // A scan: position once, then take whole records in order.
  bool seek(int64_t offset);
  bool read_next(uint8_t* bytes);
  size_t record_size() const { return record_size_; }

 private:
  size_t record_size_;
  std::FILE* file_ = nullptr;
};

extern RecordFile netlist_file;
extern RecordFile nodelist_file;

// Record i of NETLIST.ORV, or the record at a byte offset of NODELIST.ORV.
std::optional<NetRecord> read_net_record(size_t index);
std::optional<NodeRecord> read_node_record_at(int64_t offset);

}  // namespace otty
