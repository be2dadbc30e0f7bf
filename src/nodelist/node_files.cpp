/*
 * Converts net and node records between structs and fixed-size little-endian byte arrays, and
 * reads them from two files through the shared objects netlist_file and nodelist_file. A look-up
 * has RecordFile fill a byte array, which the matching unpack function then turns into a struct.
 * Each RecordFile has a single file position, so a seek followed by a run of read_next calls must
 * not be interrupted by another read or count on the same object. Until open succeeds, reads fail
 * and count gives 0.
 */
#include "nodelist/node_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/little_endian.h"
#include "config/directories.h"

namespace otty {

RecordFile netlist_file(kNetRecordSize);
RecordFile nodelist_file(kNodeRecordSize);

namespace {

void put16(uint8_t* at, int16_t value) { put_le16(at, static_cast<uint16_t>(value)); }
void put32(uint8_t* at, int32_t value) { put_le32(at, static_cast<uint32_t>(value)); }
int16_t get16(const uint8_t* at) { return static_cast<int16_t>(get_le16(at)); }
int32_t get32(const uint8_t* at) { return static_cast<int32_t>(get_le32(at)); }

// Text fields go out NUL-padded whatever the record held past the text, and
// come in NUL-terminated even when a foreign writer filled the whole field.
void put_text(uint8_t* at, const char* field, size_t size) {
  // Stopping at size - 1 leaves at least one byte for the memset: a 14-byte name field takes at
  // most 13 bytes of text.
  size_t n = strnlen(field, size - 1);
  std::memcpy(at, field, n);
  std::memset(at + n, 0, size - n);
}

void get_text(char* field, const uint8_t* at, size_t size) {
  std::memcpy(field, at, size - 1);
  field[size - 1] = '\0';
  size_t n = strnlen(field, size);
  std::memset(field + n, 0, size - n);
}

}  // namespace

// The offsets are literals that follow from the field sizes: the name ends at 2 + 14 = 16, the
// place at 16 + 40 = 56. Changing a size means moving every later offset, here and in unpack_net
// alike.
NetBytes pack_net(const NetRecord& r) {
  NetBytes b{};
  put16(&b[0], r.net);
  put_text(&b[2], r.name, kNameSize);
  put_text(&b[16], r.place, kPlaceSize);
  put16(&b[56], r.has_host);
  put16(&b[58], r.host_node);
  put16(&b[60], r.has_gate);
  put16(&b[62], r.gate_node);
  put32(&b[64], r.first_node_offset);
  put16(&b[68], r.node_count);
  return b;
}

NetRecord unpack_net(const uint8_t* b) {
  NetRecord r;
  r.net = get16(&b[0]);
  get_text(r.name, &b[2], kNameSize);
  get_text(r.place, &b[16], kPlaceSize);
  r.has_host = get16(&b[56]);
  r.host_node = get16(&b[58]);
  r.has_gate = get16(&b[60]);
  r.gate_node = get16(&b[62]);
  r.first_node_offset = get32(&b[64]);
  r.node_count = get16(&b[68]);
  return r;
}

NodeBytes pack_node(const NodeRecord& r) {
  NodeBytes b{};
  put16(&b[0], r.node);
  put_text(&b[2], r.name, kNameSize);
  put_text(&b[16], r.place, kPlaceSize);
  put_text(&b[56], r.phone, kPhoneSize);
  put16(&b[96], r.has_hub);
  put16(&b[98], r.hub_node);
  put16(&b[100], r.extra_number);
  put16(&b[102], r.baud);
  return b;
}

NodeRecord unpack_node(const uint8_t* b) {
  NodeRecord r;
  r.node = get16(&b[0]);
  get_text(r.name, &b[2], kNameSize);
  get_text(r.place, &b[16], kPlaceSize);
  get_text(r.phone, &b[56], kPhoneSize);
  r.has_hub = get16(&b[96]);
  r.hub_node = get16(&b[98]);
  r.extra_number = get16(&b[100]);
  r.baud = get16(&b[102]);
  return r;
}

void set_text(char* field, size_t size, std::string_view text) {
  // The size must be at least 1, since size - 1 would wrap at 0.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

bool RecordFile::open(const char* name) {
  close();
  std::string path = find_shared_file(name);
  std::error_code ec;
  // The error_code form reports failure without throwing. Directories are turned down here because
  // fopen can succeed on one.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  // Net look-ups read NETLIST.ORV through each time; a large buffer keeps
  // that to a few system calls.
  std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
  return true;
}

void RecordFile::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// Leaves the position at the end of the file, so a scan has to seek again afterwards. The division
// rounds down: 150 bytes of 70-byte records count as 2.
size_t RecordFile::count() {
  if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) return 0;
  long length = std::ftell(file_);
  return length < 0 ? 0 : static_cast<size_t>(length) / record_size_;
}

// Seeking past the end still succeeds; it is the following read that comes up short and fails.
bool RecordFile::seek(int64_t offset) {
  if (file_ == nullptr || offset < 0) return false;
  return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
}

bool RecordFile::read_next(uint8_t* bytes) {
  if (file_ == nullptr) return false;
  return std::fread(bytes, 1, record_size_, file_) == record_size_;
}

bool RecordFile::read_at(int64_t offset, uint8_t* bytes) {
  return seek(offset) && read_next(bytes);
}

std::optional<NetRecord> read_net_record(size_t index) {
  NetBytes b;
  if (!netlist_file.read(index, b.data())) return std::nullopt;
  return unpack_net(b.data());
}

// Takes a byte offset, not an index: the fourth node of a net lies at first_node_offset + 3 * 104.
std::optional<NodeRecord> read_node_record_at(int64_t offset) {
  NodeBytes b;
  if (!nodelist_file.read_at(offset, b.data())) return std::nullopt;
  return unpack_node(b.data());
}

}  // namespace otty
