// Block 0 of YMODEM and the cut of a file into its blocks.
#include "transfer/ymodem.h"

#include <cstdio>
#include <cstring>

#include "transfer/info_block.h"

namespace otty {

namespace {

constexpr uint64_t kShortTail = 7 * kBlockData;  // more than this: a 1024-byte block

}  // namespace

int pack_ymodem_header(const char* name, uint32_t length, int64_t modified,
                       uint8_t out[kLongBlockData]) {
  // The cleared buffer supplies the NUL after the name, the NUL after the fields and the fill, so
  // none of them is written below.
  std::memset(out, 0, kLongBlockData);
  if (name == nullptr) return kBlockData;
  char fields[48];
  int fields_length = modified > 0
                          ? std::snprintf(fields, sizeof fields, "%lu %llo", (unsigned long)length,
                                          (unsigned long long)modified)
                          : std::snprintf(fields, sizeof fields, "%lu", (unsigned long)length);
  // The name is cut to 1024 - 48 - 1 = 975 bytes: with its NUL and at most 47 characters of fields
  // it reaches 1023, which leaves the last NUL its place.
  size_t name_length = strnlen(name, kLongBlockData - sizeof fields - 1);
  std::memcpy(out, name, name_length);
  std::memcpy(out + name_length + 1, fields, static_cast<size_t>(fields_length));
  // The NUL after the fields must fit too.
  return name_length + 1 + static_cast<size_t>(fields_length) < kBlockData ? kBlockData
                                                                           : kLongBlockData;
}

YmodemHeader unpack_ymodem_header(const uint8_t* data, int size) {
  YmodemHeader header;
  const auto* text = reinterpret_cast<const char*>(data);
  // Stopping one byte short of size leaves the zero at the end of header.name standing, even when
  // a 1024-byte block holds no NUL.
  size_t name_length = strnlen(text, static_cast<size_t>(size) - 1);
  std::memcpy(header.name, text, name_length);
  size_t at = name_length + 1;
  // The fields end at the first NUL or at the end of the block.
  auto digit = [&](int base) {
    if (at >= static_cast<size_t>(size)) return -1;
    int c = text[at];
    return c >= '0' && c < '0' + base ? c - '0' : -1;
  };
  auto number = [&](int base, uint64_t* value) {
    while (at < static_cast<size_t>(size) && text[at] == ' ') ++at;
    bool any = false;
    uint64_t v = 0;
    for (int d; (d = digit(base)) >= 0; ++at) {
      any = true;
      // Past the limit v stops growing, so a long run of digits cannot wrap round to a small
      // value. The digits are still passed over, and the callers' range checks then refuse the
      // number.
      if (v <= kMaxFileLength * 16) v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *value = v;
    return any;
  };
  uint64_t length = 0;
  if (number(10, &length) && length <= kMaxFileLength) {
    header.has_length = true;
    header.length = static_cast<uint32_t>(length);
  }
  uint64_t modified = 0;
  if (number(8, &modified) && modified <= kMaxFileLength * 16) {
    header.modified = static_cast<int64_t>(modified);
  }
  return header;
}

int32_t ymodem_long_blocks(uint64_t length) {
  return length > kShortTail
             ? static_cast<int32_t>((length - kShortTail + kLongBlockData - 1) / kLongBlockData)
             : 0;
}

// 1920 bytes make (1920 - 896 + 1023) / 1024 = 1 long block and a tail of 896, seven short ones: 8
// in all. 1921 bytes make 2 long blocks and no tail.
int32_t ymodem_data_blocks(uint64_t length) {
  const int32_t long_blocks = ymodem_long_blocks(length);
  const uint64_t covered = uint64_t(long_blocks) * kLongBlockData;
  // The last long block may reach past the end of the file (2000 bytes give 2048 covered), where
  // the unsigned difference would wrap.
  const uint64_t tail = length > covered ? length - covered : 0;
  return long_blocks + static_cast<int32_t>((tail + kBlockData - 1) / kBlockData);
}

}  // namespace otty
