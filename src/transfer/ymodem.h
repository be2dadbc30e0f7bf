// YMODEM, the batch method of lrzsz's sb and rb, bulletin boards and
// bootloaders: what differs from our own block 0 and block sizes.
//
// Block 0 holds the file's name, NUL, then in ASCII the length in decimal
// and the modification time in octal seconds since 1970 (UTC), separated by
// a blank; a mode and more may follow and are not used. A block 0 with an
// empty name ends the batch. Data go in 1024-byte blocks, in 128-byte ones
// where the rest of the file is short.
#pragma once

#include <cstdint>

#include "config/config.h"
#include "transfer/frame.h"

namespace otty {

// YMODEM-G is YMODEM whose receiver asks with "G" for a stream of blocks
// without replies; any error then cancels the batch.
inline bool is_ymodem(TransferMethod method) { return method == kYmodem || method == kYmodemG; }

struct YmodemHeader {
  char name[kLongBlockData] = {};  // as sent, up to its NUL
  bool has_length = false;
  uint32_t length = 0;
  int64_t modified = 0;  // seconds since 1970; 0 when none was sent
};

// Fills the data of block 0 (zeros after the fields) and gives its size:
// 128, or 1024 when a long name needs it. A null name makes the empty
// block that ends a batch.
int pack_ymodem_header(const char* name, uint32_t length, int64_t modified,
                       uint8_t out[kLongBlockData]);
// Reads block 0's data of size bytes; never past them.
YmodemHeader unpack_ymodem_header(const uint8_t* data, int size);

// How a file of length bytes is cut into blocks: long_blocks blocks of 1024
// bytes first, then blocks of 128. A block of 1024 is sent while more than
// 896 bytes remain, so no block carries more than 127 bytes of fill.
int32_t ymodem_long_blocks(uint64_t length);
int32_t ymodem_data_blocks(uint64_t length);

}  // namespace otty
