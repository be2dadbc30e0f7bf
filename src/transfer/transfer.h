// The block layer of file transfer: the frame and its checks, the
// information block, file times, and the sender and receiver of one file.
//
// One transfer runs at a time per thread, so the check mode and the
// sender's window are per-thread state: a test can run a sender and a
// receiver in two threads of one process, each on its own platform().
//
//   block_checksum                            the one-byte check (CRC: base/crc.h)
//   frame_block                               one block as it goes on the line
//   InfoBlock, pack/unpack_info_block         block 0: length, time, name, sender
//   file_time_from_dos, dos_from_file_time    the 32-bit file time and DOS dates
//   FileInfo, find_file_info, set_file_time   a file's record; stamping a file
//   send_file                                 one file, or the end of a batch
//   receive_file                              one file, under its final name
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/crc.h"

namespace otty {

class File;

// Control bytes with a meaning on the line.
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;  // first byte of a 1024-byte block
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCrcRequest = 'C';
constexpr uint8_t kSub = 0x1A;

constexpr int kBlockData = 128;
constexpr int kLongBlockData = 1024;
constexpr int kCrcBlockSize = kBlockData + 5;       // SOH, number pair, data, CRC
constexpr int kChecksumBlockSize = kBlockData + 4;  // SOH, number pair, data, sum

// The largest file the 32-bit length of block 0 can announce.
constexpr uint64_t kMaxFileLength = 0xFFFFFFFFu;

// --- Checks -------------------------------------------------------------

// Sum of the bytes modulo 256.
uint8_t block_checksum(const uint8_t* bytes, size_t n);

// Check mode shared by the sender and the receiver of this thread.
constexpr int16_t kChecksumMode = 0;
constexpr int16_t kCrcMode = 1;
constexpr int16_t kUndecidedMode = 2;  // sender only: builds CRC blocks
extern thread_local int16_t crc_mode;

// --- Framing ------------------------------------------------------------

// Writes block n (low 8 bits on the line) with size data bytes (128 after
// SOH, or 1024 after STX) into out, checked by CRC unless mode is 0. Gives
// the frame's length (133 or 132 for 128 bytes).
int frame_block(uint8_t* out, const uint8_t* data, int64_t n, int16_t mode, int size = kBlockData);

// --- The information block (block 0) --------------------------------------

constexpr int kFileNameField = 17;
constexpr int kSenderIdField = 103;
// Sender identification carried by every information block we send.
extern const char* const kSenderId;

struct InfoBlock {
  uint32_t file_length = 0;
  uint32_t file_time = 0;                   // 0: no time known
  char file_name[kFileNameField + 1] = {};  // always NUL-terminated here
  char sender_id[kSenderIdField + 1] = {};
};

// The 128 data bytes of block 0, little-endian, unused bytes zero. Names
// longer than their field are cut to leave room for the NUL.
void pack_info_block(const InfoBlock& info, uint8_t out[kBlockData]);
// Reads each text field only up to its width, NUL or not.
InfoBlock unpack_info_block(const uint8_t data[kBlockData]);

// --- File dates and times -------------------------------------------------

// Seconds since 31 December 1979 00:00:00 local time, every fourth year a
// leap year: (days since 1 January 1980 + 1) * 86400 + seconds of the day.
using FileTime = uint32_t;

// DOS packed date (day | month << 5 | (year - 1980) << 9) and time
// (second / 2 | minute << 5 | hour << 11).
struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

FileTime file_time_from_dos(DosStamp stamp);
// Values below 86400 stand for 1 January 1980 00:00:00.
DosStamp dos_from_file_time(FileTime value);

// DOS directory attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrArchive = 0x20;

struct FileInfo {
  uint8_t attributes = 0;
  char name[256] = {};  // as the directory holds it, no directory part
  uint32_t size = 0;    // a longer file reads as 0xFFFFFFFF
  uint64_t full_size = 0;
  uint16_t second = 0;  // even, 0 .. 58
  uint16_t minute = 0;
  uint16_t hour = 0;
  uint16_t day = 0;
  uint16_t month = 0;
  uint16_t year = 0;  // since 1900
  FileTime file_time = 0;
};

// Fills *info for the file (not a directory or device). 0 on success, else
// the system's error code (also left in errno) and *info untouched.
int find_file_info(const char* name, FileInfo* info);
// Flushes and syncs the open file, then sets its modification time.
void set_file_time(File& file, FileTime value);

// --- Sender -----------------------------------------------------------------

struct SenderState {
  int32_t next_block = 1;
  int32_t acked_block = -1;
  int32_t last_read_block = 0;
  bool windowed = false;
  int16_t reply_state = 0;
  int16_t error_count = 0;
  int32_t reply_number = 0;
  // The receiver has sent a reply whose complement checked: from then on
  // replies count by their numbers only.
  bool numbered = false;
};
extern thread_local SenderState sender;

// Sends one file; with no name (or an empty one) answers the receiver's
// start request with EOT, ending a batch. 1 when delivered, else 0.
int send_file(const char* name);
// The end of a batch that sent nothing: a receiver that asks within
// start_tenths gets it; when none asks, the wait ends without a message.
int send_batch_end_within(int start_tenths);
// Reads data block n (1 = first 128 bytes) of the file and sends it; 0
// when the file cannot be read.
int send_file_block(File& file, int32_t n);
// Puts one block with number n and size data bytes (128 or 1024) on the
// line in the current check mode.
void send_block(const uint8_t* data, int32_t n, int size = kBlockData);
// Takes every reply byte waiting on the line, without waiting.
void process_replies();
// The receiver's start request, read before the first send_file began (by
// a batch that discards what was waiting): that send_file takes these bytes
// first, as if they had just come. n = 0 forgets them.
void sender_start_request(const uint8_t* bytes, int n);

// --- Receiver ---------------------------------------------------------------

constexpr int kNameBuffer = 100;
// The name the last received file bears; receive_file gives its address.
extern thread_local char final_name[kNameBuffer];

enum class ReplyKind { kAcknowledge, kReject };
enum class BlockCheck { kGood, kBad };

// Receives one file into "-" + name and renames it to the final name (the
// given name, else the name from block 0, else "UNKNOWN.$$$"). Gives
// final_name, or nullptr at the end of a batch, for an empty file or on
// failure.
const char* receive_file(const char* name);
// True after a receive_file that confirmed an announced empty file (block 0
// with length 0, then EOT): nothing arrived, yet a batch goes on.
extern thread_local bool received_empty_file;
// True after a receive_file that failed because the sender began its next
// file: that file's block 0 has come, and the next receive_file goes on
// with it (under the name it carries), so a batch goes on too. A batch that
// starts clears it.
extern thread_local bool next_file_begun;
// While set (files given on a request from the line), a file named like one
// of OTTY's own files (CONFIG.ORV, SYSTEM.ORV, the node and user lists) is
// refused at its block 0.
extern thread_local bool guard_own_files;
// One of the files OTTY itself reads (configuration, state, node and user
// lists, the configured raw list), named without regard to case.
bool is_own_file(const char* name);
// Sends ACK or the reject byte, with the block number pair unless the
// sender is a plain XMODEM one or nothing has arrived yet.
void send_reply(ReplyKind kind, int32_t block);
// After SOH (or STX) and a valid number pair: reads size (128 or 1024)
// bytes and the check.
BlockCheck receive_block(uint8_t* buffer, int size = kBlockData);

}  // namespace otty
