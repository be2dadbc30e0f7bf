// The block receiver: follows the sender's window, rejects and recovers,
// falls back to checksums, confirms EOT twice, then stamps the file and
// gives it its final name in one rename.
#include "transfer/receiver.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/config.h"
#include "config/token.h"
#include "platform/dir.h"
#include "platform/files.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/keyboard.h"
#include "serial/serial.h"
#include "transfer/fast_exchange.h"
#include "transfer/file_time.h"
#include "transfer/frame.h"
#include "transfer/info_block.h"
#include "transfer/quiet.h"
#include "transfer/rate.h"
#include "transfer/ymodem.h"

namespace otty {

namespace {

// The patterns A asked for; empty: any name.
thread_local std::vector<std::string> asked_patterns;

// The name the file being received will bear.
thread_local char final_name[kNameBuffer];

constexpr const char* kPlaceholder = "UNKNOWN.$$$";
constexpr int kByteTenths = 5;
constexpr int kBlockTenths = 50;
constexpr int kEotTenths = 20;
constexpr int kMaxErrors = 10;
constexpr int kFutureRange = 100;
constexpr int kRecent = 8;
constexpr int kTemporaryTries = 100;

// A plain XMODEM sender takes any bytes after its reply byte as the reply
// to its next block, so numbers go out only to a sender that sent block 0.
enum class ReplyStyle { kUndecided, kNumbered, kPlain };
thread_local ReplyStyle reply_style = ReplyStyle::kUndecided;
// YMODEM: plain replies, CRC only, its own block 0 and end of batch.
thread_local bool ymodem = false;
// Halyxlink: a block 0 that offers the fast exchange is taken up.
thread_local bool take_fast_offer = false;
// XMODEM and YMODEM programs are told of the operator's Escape with CAN
// bytes, instead of waiting out their own time-outs.
thread_local bool cancel_far_program = false;
// YMODEM-G: asks with "G"; the data blocks come without replies, and any
// error once they flow cancels the batch (the protocol cannot resend).
thread_local bool streaming = false;

enum class Step { kReject, kAcknowledged, kWait, kBlock, kEnd, kFailure, kReceived, kNothing };

// Block 0 of the file the sender began while we were still in the one
// before: the next receive_file starts with it.
thread_local bool have_begun_info = false;
thread_local uint8_t begun_info[kLongBlockData];
thread_local int begun_size = kBlockData;

struct Incoming {
  File file;
  char temp_name[kNameBuffer + 8] = {};  // "-", the name, ".99"
  bool named = false;
  int32_t expected_block = 1;
  int16_t error_count = -10;
  int32_t total_blocks = 0;
  uint32_t bytes_left = 0;
  // How a receive that brought no file ended, beyond a plain failure.
  ReceiveOutcome no_file = ReceiveOutcome::kFailed;
  uint64_t bytes_written = 0;
  uint32_t started_at = 0;
  InfoBlock info;
  bool have_info = false;
  bool crc_proven = false;  // a block passed a CRC check
  int info_size = 0;
  uint8_t info_raw[kLongBlockData] = {};
  // The latest data block whose number goes on the line as 0 (256, 512 ..):
  // its repeat must not pass for the block 0 of another file.
  bool have_zero_block = false;
  int zero_size = 0;
  uint8_t zero_block[kLongBlockData] = {};
  // The latest data blocks as they arrived, by number modulo kRecent: a
  // repeat among them must match, or it belongs to another file.
  int32_t recent_number[kRecent] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int recent_size[kRecent] = {};
  uint8_t recent[kRecent][kLongBlockData] = {};
  bool header_taken = false;  // YMODEM: block 0 named a file
  int64_t modified = 0;       // YMODEM: seconds since 1970, 0 when unknown
  const char* status = "Init";
  int block_number = 0;         // of the block that just began
  int block_size = kBlockData;  // 1024 after STX
  uint8_t data[kLongBlockData] = {};
};

const char* check_status() { return crc_mode != kChecksumMode ? "CRC" : "Chk"; }

// The file-name part of a name from block 0, or the placeholder when that
// part could name no plain file here. Hidden names are refused too: a caller
// must not be able to plant a dot file (a shell profile) in our directory.
void take_offered_name(const char* offered) {
  const char* base = offered;
  for (const char* p = offered; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  }
  // "-" begins every temporary file of ours: a kept partial file must not
  // become (or be overwritten as) a received file.
  bool usable = base[0] != '\0' && base[0] != '.' && base[0] != '-';
  for (const char* p = base; usable && *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) usable = false;
  }
  copy_text(final_name, kNameBuffer, usable ? base : kPlaceholder);
}

// One more error; false when there have been too many.
bool count_error(Incoming& in) {
  ++in.error_count;
  if (in.error_count > kMaxErrors) {
    con_printf("\nToo many errors\n");
    return false;
  }
  // A sender whose block passed a CRC check sends CRC blocks to the end:
  // changing to checksums then would fail every block that follows.
  if (in.error_count == 0 && !ymodem && !in.crc_proven) crc_mode = kChecksumMode;
  return true;
}

// An error in a stream: the far program is told, the partial file kept.
Step stream_failed(Incoming& in, const char* what) {
  con_printf("\nYMODEM-G stream broken (%s): the batch is cancelled; kept as %s\n", what,
             in.temp_name);
  send_cancel();
  return Step::kFailure;
}

// Whether the blocks of a stream have begun: before the first one, a lost
// "G" is asked again as a start request would be.
bool in_stream(const Incoming& in) { return streaming && in.expected_block > 1; }

Step reject(Incoming& in) {
  if (in_stream(in)) return stream_failed(in, in.status[0] != '\0' ? in.status : "error");
  con_printf("NAK block %d %-4s\r", in.expected_block, in.status);
  if (!count_error(in)) return Step::kFailure;
  send_reply(ReplyKind::kReject, in.expected_block);
  return Step::kWait;
}

// A block in its turn is progress, shown a few times a second; a repeat
// (or a first block after an error) is an event, shown at once.
Step acknowledged(Incoming& in) {
  if (in.status[0] == '\0') {
    con_progress("ACK block %d %-4s\r", in.expected_block - 1, in.status);
  } else {
    con_printf("ACK block %d %-4s\r", in.expected_block - 1, in.status);
  }
  return Step::kWait;
}

// After SOH: the number pair, each byte within 0.5 s. True, with the
// block's number kept, when the second byte complements the first.
bool number_pair(Incoming& in) {
  int number = com_getc(kByteTenths);
  if (number < 0) return false;
  int complement = com_getc(kByteTenths);
  if (complement != (number ^ 0xFF)) return false;
  in.block_number = number;
  return true;
}

Step wait(Incoming& in) {
  in.status = "";
  if (!com_carrier()) {
    con_printf("\nLost carrier\n");
    return Step::kFailure;
  }
  if (operator_abort()) {
    con_printf("\nAborted by operator\n");
    if (cancel_far_program) send_cancel();
    return Step::kFailure;
  }
  uint32_t deadline = timer_set(kBlockTenths);
  // A plain sender gives up with CAN CAN in place of a block. Ours never
  // does, and streams a window of blocks whose data this loop may scan
  // while it looks for the next start: their CAN pairs are data.
  const bool plain_sender = reply_style != ReplyStyle::kNumbered;
  int cans = 0;
  for (int c; (c = line_byte_before(deadline)) >= 0;) {
    cans = c == kCan && plain_sender ? cans + 1 : 0;
    if (cans == 2) {
      con_printf("\nCancelled by the far end\n");
      return Step::kFailure;
    }
    if (c == kEot) {
      // With a length known, the file ends when no byte of it is left to
      // come, whatever sizes of blocks brought it.
      if (in.total_blocks == 0 || in.bytes_left == 0) return Step::kEnd;
    } else if ((c == kSoh || c == kStx) && number_pair(in)) {
      in.block_size = c == kStx ? kLongBlockData : kBlockData;
      return Step::kBlock;
    }
  }
  in.status = "Time";
  return Step::kReject;
}

Step data_block(Incoming& in) {
  if (receive_block(in.data, in.block_size) == BlockCheck::kBad) {
    in.status = check_status();
    return Step::kReject;
  }
  if (reply_style == ReplyStyle::kUndecided) reply_style = ReplyStyle::kPlain;
  if (crc_mode != kChecksumMode) in.crc_proven = true;
  if (!streaming) send_reply(ReplyKind::kAcknowledge, in.block_number);
  uint32_t keep = static_cast<uint32_t>(in.block_size);
  if (in.total_blocks != 0) {
    if (in.bytes_left < keep) keep = in.bytes_left;
    in.bytes_left -= keep;
  }
  if (keep > 0 && !in.file.write(in.data, keep)) {
    con_printf("\nWrite error (disk full?)\n");
    return Step::kFailure;
  }
  in.bytes_written += keep;
  if (in.block_number == 0) {
    std::memcpy(in.zero_block, in.data, static_cast<size_t>(in.block_size));
    in.zero_size = in.block_size;
    in.have_zero_block = true;
  }
  const int slot = in.expected_block % kRecent;
  in.recent_number[slot] = in.expected_block;
  in.recent_size[slot] = in.block_size;
  std::memcpy(in.recent[slot], in.data, static_cast<size_t>(in.block_size));
  in.error_count = 0;
  ++in.expected_block;
  return Step::kAcknowledged;
}

bool was_asked_for(const char* name) {
  if (asked_patterns.empty()) return true;
  for (const std::string& pattern : asked_patterns) {
    if (name_matches(std::string_view(pattern).substr(file_name_offset(pattern)), name)) {
      return true;
    }
  }
  return false;
}

// The temporary file, begun before its name was known, takes "-" and the
// name (".1", ".2" .. when that is in use), so that a partial file kept
// after a failure says which file it was.
void name_temporary(Incoming& in) {
  char wanted[sizeof in.temp_name];
  FileStatus st;
  for (int n = 0; n < kTemporaryTries; ++n) {
    if (n == 0) {
      std::snprintf(wanted, sizeof wanted, "-%s", final_name);
    } else {
      std::snprintf(wanted, sizeof wanted, "-%s.%d", final_name, n);
    }
    if (std::strcmp(wanted, in.temp_name) == 0) return;
    if (file_stat(wanted, &st) == 0) continue;
    if (file_rename(in.temp_name, wanted)) copy_text(in.temp_name, sizeof in.temp_name, wanted);
    return;
  }
}

// A name that would replace one of our own files (whoever gave it: a far
// end must not plant a configuration), or that A did not ask for, fails the
// file before anything is written.
bool refuse_own_file(Incoming& in) {
  const char* base = final_name + file_name_offset(final_name);
  if (is_own_file(base)) {
    con_printf("\nNot received: %s is one of OTTY's own files\n", base);
  } else if (!was_asked_for(base)) {
    con_printf("\nNot received: %s was not asked for\n", base);
  } else {
    return false;
  }
  in.file.close();
  file_delete(in.temp_name);
  return true;
}

// After the ACK of its block 0 a YMODEM sender waits for "C" before the
// data; an empty name there ends the batch.
Step ymodem_header(Incoming& in, const uint8_t* raw) {
  const YmodemHeader header = unpack_ymodem_header(raw, in.block_size);
  if (header.name[0] != '\0' && !in.named) {
    take_offered_name(header.name);
    if (refuse_own_file(in)) return Step::kFailure;
  }
  // A stream's "G" after block 0 stands for its ACK; the end of a batch is
  // acknowledged all the same, which a sender that has gone passes over.
  if (!streaming || header.name[0] == '\0') send_reply(ReplyKind::kAcknowledge, 0);
  if (header.name[0] == '\0') {
    in.file.close();
    file_delete(in.temp_name);
    in.no_file = ReceiveOutcome::kEndOfBatch;
    return Step::kNothing;
  }
  if (!in.named) name_temporary(in);
  in.header_taken = true;
  in.modified = header.modified;
  in.bytes_left = header.length;
  in.total_blocks =
      header.length == 0
          ? 0
          : static_cast<int32_t>((uint64_t{header.length} + kBlockData - 1) / kBlockData) + 1;
  if (header.has_length) {
    con_printf("Receiving %lu bytes of %s\n", static_cast<unsigned long>(header.length),
               final_name);
  } else {
    con_printf("Receiving %s\n", final_name);
  }
  com_putc(streaming ? kStreamRequest : kCrcRequest);
  return Step::kAcknowledged;
}

// A good block 0 of size bytes: acknowledged, and the file it announces
// taken on.
Step accept_info(Incoming& in, const uint8_t* raw, int size) {
  if (take_fast_offer && offers_fast_exchange(raw, size)) {
    in.file.close();
    file_delete(in.temp_name);
    in.no_file = ReceiveOutcome::kFastExchange;
    return Step::kNothing;
  }
  if (!in.named) {
    InfoBlock offered = unpack_info_block(raw);
    take_offered_name(offered.file_name);
    if (refuse_own_file(in)) return Step::kFailure;
  }
  reply_style = ReplyStyle::kNumbered;
  if (crc_mode != kChecksumMode) in.crc_proven = true;
  send_reply(ReplyKind::kAcknowledge, 0);
  std::memcpy(in.info_raw, raw, static_cast<size_t>(size));
  in.info_size = size;
  in.have_info = true;
  in.info = unpack_info_block(raw);
  if (!in.named) {
    take_offered_name(in.info.file_name);
    name_temporary(in);
  }
  in.bytes_left = in.info.file_length;
  in.total_blocks =
      in.info.file_length == 0
          ? 0
          : static_cast<int32_t>((uint64_t{in.info.file_length} + kBlockData - 1) / kBlockData) + 1;
  con_printf("Receiving");
  if (in.total_blocks != 0) con_printf(" %d blocks of", in.total_blocks - 1);
  con_printf(" %s", final_name);
  // The far end's program name reaches the screen as printable text only.
  std::string sender;
  for (const char* p = in.info.sender_id; *p != '\0'; ++p) {
    if (*p >= 0x20 && *p < 0x7F) sender += *p;
  }
  if (!sender.empty()) con_printf(" from %s", sender.c_str());
  con_printf("\n");
  return Step::kAcknowledged;
}

Step info_block(Incoming& in) {
  uint8_t raw[kLongBlockData];
  if (receive_block(raw, in.block_size) == BlockCheck::kBad) {
    in.status = check_status();
    return Step::kReject;
  }
  if (ymodem) return ymodem_header(in, raw);
  return accept_info(in, raw, in.block_size);
}

// A good block numbered 0 after data blocks began: a repeat of this file's
// block 0 or of its latest block 256 * k, or else the block 0 of another
// file. A sender that gave this file up and went on to its next sends that;
// taken as a repeat, its later blocks would end up in this file. So this
// file fails and the new one begins.
Step late_block_zero(Incoming& in) {
  if (receive_block(in.data, in.block_size) == BlockCheck::kBad) return Step::kWait;
  const auto size = static_cast<size_t>(in.block_size);
  const bool repeat = (in.have_info && in.info_size == in.block_size &&
                       std::memcmp(in.data, in.info_raw, size) == 0) ||
                      (in.have_zero_block && in.zero_size == in.block_size &&
                       std::memcmp(in.data, in.zero_block, size) == 0);
  if (repeat) {
    send_reply(ReplyKind::kAcknowledge, 0);
    in.status = "Dup";
    return Step::kAcknowledged;
  }
  con_printf("\nThe sender began its next file before this one ended; kept as %s\n", in.temp_name);
  std::memcpy(begun_info, in.data, size);
  begun_size = in.block_size;
  have_begun_info = true;
  in.no_file = ReceiveOutcome::kNextFileBegun;
  return Step::kFailure;
}

Step block(Incoming& in) {
  // Distance ahead of the wanted block, modulo 256: the sender's window
  // runs at most a few blocks ahead, so 1 to 100 means "not yet".
  int ahead = (in.block_number - in.expected_block) & 0xFF;
  if (ahead == 0) return data_block(in);
  if (in_stream(in)) return stream_failed(in, "block out of order");
  if (in.block_number == 0 && in.expected_block == 1) return info_block(in);
  if (ahead <= kFutureRange) {
    con_printf("Future block     \r");
    return Step::kWait;
  }
  // YMODEM senders end the batch after a failed file: no next file to meet.
  if (in.block_number == 0 && !ymodem) return late_block_zero(in);
  // A repeat is acknowledged again, not written, but only when it checks
  // out: a plain sender, whose replies carry no number, would take an ACK
  // for noise that looked like an old block as the ACK of the block in flight.
  if (receive_block(in.data, in.block_size) == BlockCheck::kBad) return Step::kWait;
  // A repeat that differs from the block taken under its number comes from
  // another file: a sender that went on to its next file while its block 0
  // was lost. Acknowledged, its blocks would carry that file on into this one.
  const int32_t last = in.expected_block - 1;
  const int32_t number = last - ((last - in.block_number) & 0xFF);
  const int slot = number > 0 ? number % kRecent : 0;
  if (number > 0 && in.recent_number[slot] == number &&
      (in.recent_size[slot] != in.block_size ||
       std::memcmp(in.recent[slot], in.data, static_cast<size_t>(in.block_size)) != 0)) {
    con_printf("\nBlock %d came again with other data: the sender is in another file; kept as %s\n",
               number, in.temp_name);
    return Step::kFailure;
  }
  send_reply(ReplyKind::kAcknowledge, in.block_number);
  in.status = "Dup";
  return Step::kAcknowledged;
}

// The data is made permanent and stamped before the file takes its final
// name, which replaces any older file of that name in one step.
Step finish(Incoming& in) {
  if (in.modified != 0) {
    // YMODEM times are exact seconds: no round trip through DOS dates.
    if (!in.file.sync()) {
      con_printf("\nWrite error (disk full?)\n");
      return Step::kFailure;
    }
    in.file.set_modified(in.modified);
  } else if (in.info.file_time != 0) {
    set_file_time(in.file, in.info.file_time);
  } else if (!in.file.sync()) {
    con_printf("\nWrite error (disk full?)\n");
    return Step::kFailure;
  }
  if (!in.file.close()) {
    con_printf("\nWrite error (disk full?)\n");
    return Step::kFailure;
  }
  if (!file_rename(in.temp_name, final_name)) {
    con_printf("\nCannot rename %s to %s\n", in.temp_name, final_name);
    return Step::kFailure;
  }
  return Step::kReceived;
}

// Three byte times at the line's speed, at least a tenth of a second.
int quiet_tenths() {
  const int baud = com_current_baud();
  return baud > 0 ? std::max(1, (300 + baud - 1) / baud) : 1;
}

Step end_confirmed(Incoming& in);

Step end(Incoming& in) {
  // A sender that has sent EOT waits for the reply, so the line goes quiet.
  // 0x04 bytes inside a block that is being passed over as noise have more
  // bytes right behind them: "04 04" in a plain sender's data would
  // otherwise end its file there.
  if (com_getc(quiet_tenths()) >= 0) return Step::kWait;
  if (streaming) return end_confirmed(in);  // a stream's EOT is answered at once
  if (ymodem) {
    com_putc(kNak);  // what YMODEM senders wait for, never "C"
  } else {
    send_reply(ReplyKind::kReject, in.expected_block);
  }
  con_progress("NAK EOT         \r");
  const int c = com_getc(kEotTenths);
  if (c != kEot) {
    // Something else than the second EOT: the first was line noise, and the
    // sender repeats its block for the one reject sent. A second reject
    // would make a plain sender repeat it twice and take the extra ACK for
    // its next block. Only silence rejects again; either way it is an error.
    if (c < 0) return Step::kReject;
    if (!count_error(in)) return Step::kFailure;
    if ((c != kSoh && c != kStx) || !number_pair(in)) return Step::kWait;
    in.block_size = c == kStx ? kLongBlockData : kBlockData;
    return Step::kBlock;
  }
  return end_confirmed(in);
}

// EOT stands: the file is done, or the batch goes on after an empty one.
Step end_confirmed(Incoming& in) {
  // The sender counts the file delivered on this ACK: it goes out only once
  // the file holds its final name. A file that cannot get it is a failure
  // on both sides: the sender hears nothing and gives the file up.
  // A YMODEM file named in block 0 arrives even when it is empty.
  if (in.expected_block > 1 || in.header_taken) {
    const Step done = finish(in);
    if (done != Step::kReceived) return done;
    send_reply(ReplyKind::kAcknowledge, in.expected_block);
    con_progress("ACK EOT\r");
    return done;
  }
  send_reply(ReplyKind::kAcknowledge, in.expected_block);
  con_progress("ACK EOT\r");
  // Block 0 came: an announced empty file, after which the batch goes on.
  in.no_file = reply_style == ReplyStyle::kNumbered ? ReceiveOutcome::kEmptyFile
                                                    : ReceiveOutcome::kEndOfBatch;
  in.file.close();
  file_delete(in.temp_name);
  return Step::kNothing;
}

// The steps that lead on, in the order of Step; the others end the call.
using StepFunction = Step (*)(Incoming&);
constexpr StepFunction kSteps[] = {reject, acknowledged, wait, block, end};
constexpr int kLeadingSteps = sizeof kSteps / sizeof kSteps[0];

// Each receive writes under a temporary name of its own, created anew: "-"
// and the name, else with ".1", ".2" .. added, so that a partial file kept
// from an earlier failure is never truncated.

bool start(const char* name, Incoming& in) {
  in.named = name != nullptr && name[0] != '\0';
  const char* wanted = in.named ? name : kPlaceholder;
  size_t length = std::strlen(wanted);
  if (length + 1 >= kNameBuffer) {
    con_printf("Cannot create -%s: the name is too long\n", wanted);
    return false;
  }
  std::memcpy(final_name, wanted, length + 1);
  for (int n = 0; n < kTemporaryTries; ++n) {
    if (n == 0) {
      std::snprintf(in.temp_name, sizeof in.temp_name, "-%s", final_name);
    } else {
      std::snprintf(in.temp_name, sizeof in.temp_name, "-%s.%d", final_name, n);
    }
    if (in.file.create_new(in.temp_name)) return true;
    if (errno != EEXIST) break;
  }
  con_printf("Cannot create %s: %s\n", in.temp_name,
             errno == EEXIST ? "too many partial files kept" : std::strerror(errno));
  return false;
}

}  // namespace

bool is_own_file(const char* name) {
  static const char* const kOwn[] = {"CONFIG.ORV",   "SYSTEM.ORV",   "NETLIST.ORV", "NODELIST.ORV",
                                     "USERLIST.ORV", "FIDOUSER.LST", "NODELIST.BBS"};
  for (const char* own : kOwn) {
    if (strcasecmp(name, own) == 0) return true;
  }
  const std::string& raw_list = config.nodelist_path;
  return strcasecmp(name, raw_list.c_str() + file_name_offset(raw_list)) == 0;
}

void send_reply(ReplyKind kind, int32_t block) {
  uint8_t reply[3];
  if (kind == ReplyKind::kAcknowledge) {
    reply[0] = kAck;
  } else {
    reply[0] = streaming ? kStreamRequest : crc_mode != kChecksumMode ? kCrcRequest : kNak;
  }
  reply[1] = static_cast<uint8_t>(block & 0xFF);
  reply[2] = static_cast<uint8_t>(reply[1] ^ 0xFF);
  com_write(reply, reply_style == ReplyStyle::kNumbered ? 3 : 1);
}

BlockCheck receive_block(uint8_t* buffer, int size) {
  const bool crc = crc_mode != kChecksumMode;
  uint16_t check = 0;
  for (int i = 0; i < size; ++i) {
    int c = com_getc(kByteTenths);
    if (c < 0) {
      con_printf("Short block     \r");
      return BlockCheck::kBad;
    }
    check = crc ? crc_update(check, c) : static_cast<uint16_t>((check + c) & 0xFF);
    buffer[i] = static_cast<uint8_t>(c);
  }
  bool good;
  if (crc) {
    int high = com_getc(kByteTenths);
    int low = high < 0 ? -1 : com_getc(kByteTenths);
    good = low >= 0 && (high << 8 | low) == crc_finish(check);
  } else {
    good = com_getc(kByteTenths) == check;
  }
  if (good) return BlockCheck::kGood;
  con_printf(crc ? "Bad CRC         \r" : "Bad Checksum    \r");
  return BlockCheck::kBad;
}

void forget_begun_file() { have_begun_info = false; }

void accept_only_names(const char* list) {
  asked_patterns.clear();
  if (list == nullptr) return;
  std::string text = list;
  TokenScanner scanner;
  for (char* item = scanner.next(text.data(), " ,;"); *item != '\0';
       item = scanner.next(nullptr, nullptr)) {
    asked_patterns.emplace_back(item);
  }
}

Received receive_file(const char* name, TransferMethod method) {
  Incoming in;
  ymodem = is_ymodem(method);
  streaming = method == kYmodemG;
  take_fast_offer = method == kHalyxlink && fast_exchange_enabled();
  cancel_far_program = ymodem || method == kXmodem;
  const bool begun = have_begun_info && !ymodem;
  have_begun_info = false;
  if (!start(begun ? nullptr : name, in)) return {};
  // A name given before the blocks (typed, or by Modem7's exchange) is
  // checked as an offered one is.
  if (in.named && refuse_own_file(in)) {
    note_transfer_failed();
    return {};
  }
  in.started_at = time_of_day();
  Step step = Step::kReject;
  if (begun) {
    // Its block 0 is here already, checked in the mode the sender uses.
    step = accept_info(in, begun_info, begun_size);
  } else {
    crc_mode = kCrcMode;
    reply_style = ymodem ? ReplyStyle::kPlain : ReplyStyle::kUndecided;
  }
  while (static_cast<int>(step) < kLeadingSteps) step = kSteps[static_cast<int>(step)](in);
  if (step != Step::kReceived) {
    if (in.no_file == ReceiveOutcome::kFailed) note_transfer_failed();
    if (in.bytes_written > 0) con_printf("Partial file kept as %s\n", in.temp_name);
    return {in.no_file, nullptr};
  }
  report_rate(in.bytes_written, in.started_at);
  return {ReceiveOutcome::kFile, final_name};
}

}  // namespace otty
