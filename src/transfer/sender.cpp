// The block sender: block 0 first, stop-and-wait until the receiver's
// replies carry block numbers, then a window of four with go-back-N.
#include "transfer/sender.h"

#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "config/config.h"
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
#include "transfer/zmodem/zmodem.h"

namespace otty {

thread_local SenderState sender;

namespace {

constexpr int kWindow = 4;
constexpr int kMaxErrors = 10;
constexpr int kStartTenths = 300;
constexpr int kMoveTenths = 100;
// A numbered reply this far back is stale, not a reason to trust numbers.
constexpr int32_t kStaleDistance = 20;
// The receiver writes a reply's three bytes at once; after a pause this long
// the next byte begins a new reply, so that a reply cut short by the line
// cannot take the next one's bytes for its number and complement.
constexpr int kReplyGapTenths = 5;
thread_local uint32_t reply_rest_due = 0;
// A reply whose complement checked came since the loop last looked: the
// receiver is alive. Its rejects come every 5 s, exactly two in the 10 s
// without a move, so one damaged on the line would let those 10 s run out
// just as the next one arrives. After a reply the sender waits long enough
// for two more.
thread_local bool receiver_heard = false;
constexpr int kHeardTenths = 150;
// A reply byte (ACK, NAK, "C") was taken since the loop last looked. A block
// may be lost without any reply: a receiver that flushes its input right
// after its reply drops a block that came in that moment. So with no reply
// for kMoveTenths after its output has left, the sender sends again on its
// own, and gives up only when no reply has come for kGiveUpTenths, several
// of a receiver's own retry periods.
thread_local bool answered = false;
constexpr int kGiveUpTenths = 600;
// CAN bytes in a row where a reply begins: two end the call. Only from a
// receiver that does not number its replies: ours never cancels, and in
// its stream of numbers a CAN pair is noise.
thread_local int far_cans = 0;
thread_local bool far_cancelled = false;

// A plain XMODEM receiver (a bootloader, a library) wants block 1 first and
// rejects block 0 every time: after this many rejects of block 0 with no
// ACK, an XMODEM send goes on from block 1 as a plain sender does.
constexpr int kInfoRejectsBeforePlain = 2;
thread_local bool info_sent = false;
thread_local int info_rejects = 0;
thread_local bool plain_xmodem = false;  // an XMODEM send, which may fall back

// YMODEM: the receiver acknowledges block 0, then asks for the data with
// "C"; block 1 waits for that request, which counts as no error.
thread_local bool ymodem = false;
thread_local bool awaiting_data_request = false;
// YMODEM-G: the receiver asked with "G". Its "G" after block 0 stands for
// the ACK and the request for the data, which then stream without replies
// up to EOT; a reject in the stream is an error the method cannot mend.
thread_local bool streaming = false;
thread_local bool stream_rejected = false;
// The batch cannot go on: the stream broke, or the receiver cancelled (its
// CAN bytes may all have been read by this call, so the next one would wait
// for a request that never comes).
thread_local bool batch_broken = false;
// Blocks of 1024 bytes at the start of the file (YMODEM only).
thread_local int32_t long_blocks = 0;
// The highest block (or EOT, as final_block) put on the line in this call, -1
// before any. To XMODEM and YMODEM receivers an ACK is never counted for a
// block not yet sent: a bootloader answers EOT with two ACKs and then "C",
// and the second ACK must not pass for the answer to the next block 0. Our
// own method keeps counting an ACK before any request as block 0's.
thread_local int32_t highest_sent = -1;
thread_local bool acks_need_a_block = false;

// Halyxlink: block 0 offers the fast exchange; a receiver that takes it up
// answers with ZMODEM's invitation in place of ACK 0.
thread_local bool fast_offer = false;
thread_local bool far_takes_zmodem = false;
thread_local ZmodemDetector invitation;

enum ReplyState : int16_t {
  kIdle = 0,
  kAfterAck = 1,
  kAfterNak = 2,
  kAckNumber = 3,
  kNakNumber = 4,
  kComplementUsed = 5,
};

// The byte that should complement reply_number has come; true when it did.
bool take_complement(int c) {
  sender.windowed = false;
  const bool complemented = c == (sender.reply_number ^ 0xFF);
  if (complemented) {
    sender.numbered = true;
    receiver_heard = true;
    // The latest block number not above next_block with these low 8 bits.
    int32_t n = sender.next_block - ((sender.next_block - sender.reply_number) & 0xFF);
    sender.reply_number = n;
    if (sender.next_block - kStaleDistance < n) {
      sender.windowed = true;
      bool ack = sender.reply_state == kAckNumber;
      if (ack) {
        if (n > sender.acked_block) sender.acked_block = n;
      } else {
        sender.next_block = n < 0 ? 0 : n;
        com_purge_output();  // blocks after it are sent again anyway
      }
      if (ack) {
        con_progress("\rACK %d == ", n);
      } else {
        con_printf("\rNAK %d == ", n);  // an error: shown at once
      }
    } else if (sender.reply_state == kNakNumber) {
      // A reject of a block this sender cannot place (a receiver still in
      // the file before): go back to what was acknowledged, as for a reject
      // without a number, so that block 0 of this file reaches it.
      sender.next_block = sender.acked_block + 1;
      con_printf("\rNAK %d -- ", sender.next_block);
    }
  }
  sender.reply_state = kComplementUsed;
  return complemented;
}

void skip_info_when_refused() {
  if (!plain_xmodem || ++info_rejects < kInfoRejectsBeforePlain) return;
  sender.acked_block = 0;
  sender.next_block = 1;
  con_printf("\nReceiver refuses block 0: sending from block 1\n");
}

// "G": the start request of a stream, or, once block 0 went out, its
// acknowledgement and the request for the data.
void take_stream_request() {
  if (crc_mode == kUndecidedMode) crc_mode = kCrcMode;
  streaming = true;
  sender.reply_state = kIdle;
  if (highest_sent >= 0 && sender.acked_block < 0) {
    sender.acked_block = 0;
    con_printf("\rG 0 -- ");
  } else if (!sender.windowed && !sender.numbered) {
    sender.next_block = sender.acked_block + 1;
    con_printf("\rG %d -- ", sender.next_block);
  }
}

// A reply byte without its number moves the sender only while the receiver
// has sent no numbered reply: once it has, a reply byte whose number was
// lost or damaged is no evidence of which block it meant.
void take_reply_byte(int c) {
  far_cans = c == kCan && !sender.numbered ? far_cans + 1 : 0;
  if (far_cans == 2) far_cancelled = true;
  if (c == kAck || c == kNak || c == kCrcRequest || c == kStreamRequest) answered = true;
  const bool by_byte = !sender.windowed && !sender.numbered;
  if (c == kAck) {
    if (by_byte && (!acks_need_a_block || sender.acked_block < highest_sent)) {
      ++sender.acked_block;
      con_progress("\rACK %d -- ", sender.acked_block);
      if (ymodem && sender.acked_block == 0 && info_sent) awaiting_data_request = true;
    }
    sender.reply_state = kAfterAck;
    sender.error_count = 0;
  } else if (c == kStreamRequest && ymodem) {
    take_stream_request();
  } else if (c == kNak || c == kCrcRequest) {
    // In a stream every block sent counts as taken, up to EOT.
    if (streaming && sender.acked_block >= 0 && sender.acked_block == highest_sent) {
      stream_rejected = true;
    }
    if (crc_mode == kUndecidedMode) crc_mode = c == kCrcRequest ? kCrcMode : kChecksumMode;
    // YMODEM's request for the data: a bare "C", never numbered.
    if (awaiting_data_request) {
      awaiting_data_request = false;
      sender.reply_state = kAfterNak;
      return;
    }
    if (by_byte) {
      sender.next_block = sender.acked_block + 1;
      con_printf("\rNAK %d -- ", sender.next_block);
      if (sender.acked_block == -1 && info_sent) skip_info_when_refused();
    }
    sender.reply_state = kAfterNak;
    ++sender.error_count;
  }
}

void take_byte(int c) {
  // Whether c may also be a reply byte of its own. Without numbers every
  // byte may be one. From a receiver that numbers its replies, a number or
  // complement byte never is (number 6 is no ACK), but a byte that failed
  // as a complement may start the next reply.
  bool reply_byte = sender.reply_state == kIdle;
  if (sender.reply_state == kAckNumber || sender.reply_state == kNakNumber) {
    const bool complemented = take_complement(c);
    reply_byte = sender.numbered ? !complemented : !sender.windowed;
  } else if (sender.reply_state == kAfterAck || sender.reply_state == kAfterNak) {
    sender.reply_number = c;
    sender.reply_state = static_cast<int16_t>(sender.reply_state + 2);
    reply_byte = !sender.windowed && !sender.numbered;
  }
  if (reply_byte) take_reply_byte(c);
  if (sender.reply_state == kComplementUsed) sender.reply_state = kIdle;
}

// process_replies, telling whether any byte came. Stops after a whole
// reply that acknowledges the end: what follows (the receiver's request for
// the next file of a batch) belongs to the next call.
bool take_replies(int32_t final_block) {
  bool any = false;
  // A YMODEM receiver's ACK is one byte, and its "C" for the next file may
  // follow at once.
  auto done = [final_block] {
    return sender.acked_block >= final_block &&
           (sender.reply_state == kIdle || (ymodem && sender.reply_state == kAfterAck));
  };
  for (int c; !done() && (c = com_getc(0)) >= 0;) {
    if (fast_offer && info_sent && sender.acked_block < 0) {
      const auto byte = static_cast<uint8_t>(c);
      size_t used = 0;
      if (invitation.feed(&byte, 1, &used) == ZmodemDetector::kReceiverWaits) {
        far_takes_zmodem = true;
        return true;
      }
    }
    if (sender.reply_state != kIdle && timer_expired(reply_rest_due)) sender.reply_state = kIdle;
    take_byte(c);
    if (sender.reply_state != kIdle) reply_rest_due = timer_set(kReplyGapTenths);
    any = true;
  }
  return any;
}

struct Outgoing {
  File file;
  InfoBlock info;
  char name[sizeof FileInfo::name] = {};  // as announced
  uint8_t info_data[kLongBlockData] = {};
  int info_size = kBlockData;
  int32_t final_block = 0;  // position of EOT; 0 for the end of a batch
  bool read_failed = false;
};

bool open_outgoing(const char* name, Outgoing* out) {
  if (!out->file.open_read(name)) {
    con_printf("Can't read %s\n", name);
    return false;
  }
  FileInfo record;
  if (find_file_info(name, &record) != 0) {
    // Opened, so at least its name is known.
    copy_text(record.name, sizeof record.name, name + file_name_offset(name));
  }
  FileStatus status;
  if (out->file.status(&status)) record.full_size = status.size;
  if (record.full_size > kMaxFileLength) {
    con_printf("Can't send %s: larger than 4 GiB - 1 bytes\n", name);
    return false;
  }
  out->info.file_length = static_cast<uint32_t>(record.full_size);
  out->info.file_time = record.file_time;
  copy_text(out->info.file_name, kFileNameField, record.name);
  // YMODEM carries the whole name; our own block 0 has room for 16 characters.
  copy_text(out->name, sizeof out->name, ymodem ? record.name : out->info.file_name);
  copy_text(out->info.sender_id, kSenderIdField, kSenderId);
  if (ymodem) {
    out->info_size =
        pack_ymodem_header(out->name, out->info.file_length, status.modified, out->info_data);
    long_blocks = ymodem_long_blocks(out->info.file_length);
    out->final_block = ymodem_data_blocks(out->info.file_length) + 1;
  } else {
    pack_info_block(out->info, out->info_data);
    if (fast_offer) mark_fast_exchange(out->info_data);
    out->final_block =
        static_cast<int32_t>((uint64_t{out->info.file_length} + kBlockData - 1) / kBlockData) + 1;
  }
  con_printf("Ready to send %d blocks of %s\n", out->final_block - 1, out->name);
  return true;
}

// One turn of the loop: the next block, or EOT after the last, goes out when
// the window has room for it.
bool send_next(Outgoing& out, uint32_t* deadline) {
  int32_t window = sender.windowed ? kWindow : 1;
  if (sender.next_block > sender.acked_block + window || awaiting_data_request) return false;
  if (sender.next_block < out.final_block) {
    if (sender.next_block == 0) {
      send_block(out.info_data, 0, out.info_size);
      info_sent = true;
    } else if (send_file_block(out.file, sender.next_block) == 0) {
      out.read_failed = true;
      return false;
    }
    con_progress("Sent block #%d  \r", sender.next_block);
  } else if (sender.next_block == out.final_block && ymodem && out.final_block == 0) {
    send_block(out.info_data, 0);  // an empty block 0 ends a YMODEM batch
    con_progress("Sent end of batch \r");
  } else if (sender.next_block == out.final_block) {
    com_putc(kEot);
    con_progress("Sent EOT          \r");
  }
  if (sender.next_block > highest_sent) highest_sent = sender.next_block;
  // Streamed blocks get no reply, nor does the block 0 that ends a batch.
  const bool data = sender.next_block > 0 && sender.next_block < out.final_block;
  if (streaming && (data || out.final_block == 0)) sender.acked_block = sender.next_block;
  ++sender.next_block;
  *deadline = timer_set(kMoveTenths);
  return true;
}

// The end (EOT, or the block 0 that ends a batch) has gone out this many
// times without a reply, every block before it acknowledged.
thread_local int unanswered_ends = 0;
constexpr int kEndTries = 2;

// No reply came since the last block left: the oldest one not acknowledged
// goes out again, unless our output has not yet left (a slow line). True
// when the end has now gone unanswered kEndTries times: a receiver that
// has every block and exits may lose its last reply (lrzsz flushes its
// output as it leaves a pseudo-terminal), while one that missed the end
// would have asked for it again within its own retry period.
bool send_again_unanswered(int32_t final_block, uint32_t* deadline) {
  *deadline = timer_set(kMoveTenths);
  if (com_output_pending() > 0) return false;
  // A stream's blocks count as taken only by the answer to its EOT.
  const bool at_end =
      !streaming && sender.acked_block + 1 == final_block && highest_sent == final_block;
  unanswered_ends = at_end ? unanswered_ends + 1 : 0;
  if (unanswered_ends >= kEndTries) return true;
  sender.next_block = sender.acked_block + 1;
  con_printf("\rNo reply %d -- ", sender.next_block);
  return false;
}

// The loop of send_file: 1 when the end was acknowledged. A quiet start
// gives up without a message when no receiver has asked by the deadline.
int run_sender(Outgoing& out, const char* name, int start_tenths, bool quiet_start) {
  uint32_t deadline = timer_set(start_tenths);
  uint32_t alive_until = timer_set(0);  // until when a live receiver's next reply is due
  uint32_t give_up_at = timer_set(kGiveUpTenths);
  size_t pending = 0;
  for (;;) {
    // Time without a reply counts from when our output has left: a slow
    // line may hold a whole stream for a minute and more. Output that does
    // not move (flow control held) lets it run.
    const size_t now_pending = com_output_pending();
    if (now_pending > 0 && now_pending != pending) {
      deadline = timer_set(kMoveTenths);
      give_up_at = timer_set(kGiveUpTenths);
    }
    pending = now_pending;
    if (sender.acked_block >= out.final_block) {
      con_printf("End of file       \n");
      return 1;
    }
    if (!com_carrier()) {
      con_printf("\nLost carrier\n");
      return 0;
    }
    if (operator_abort()) {
      con_printf("\nAborted by operator\n");
      if (ymodem || plain_xmodem) send_cancel();
      return 0;
    }
    if (timer_expired(deadline) && awaiting_data_request) {
      // The request for the data was lost: a receiver that has acknowledged
      // block 0 takes block 1 all the same.
      awaiting_data_request = false;
      deadline = timer_set(kMoveTenths);
    }
    const bool silent = timer_expired(alive_until);
    if (silent && (highest_sent >= 0 ? timer_expired(give_up_at) : timer_expired(deadline))) {
      if (!quiet_start || crc_mode != kUndecidedMode) con_printf("\nFatal timeout\n");
      return 0;
    }
    if (silent && timer_expired(deadline) && send_again_unanswered(out.final_block, &deadline)) {
      con_printf("\nNo reply to the end; the receiver acknowledged every block\n");
      return 1;
    }
    bool moved = send_next(out, &deadline);
    // Streamed blocks get no replies: a queue that takes them is progress.
    if (moved && streaming) give_up_at = timer_set(kGiveUpTenths);
    if (out.read_failed) {
      con_printf("\nCan't read %s\n", name);
      return 0;
    }
    receiver_heard = false;
    answered = false;
    bool heard = take_replies(out.final_block);
    if (far_takes_zmodem) return kFarTakesZmodem;
    if (answered) {
      give_up_at = timer_set(kGiveUpTenths);
      unanswered_ends = 0;
    }
    if (far_cancelled) {
      con_printf("\nCancelled by the far end\n");
      batch_broken = true;
      return 0;
    }
    if (stream_rejected) {
      con_printf("\nThe receiver rejected a streamed block: YMODEM-G ends the batch\n");
      send_cancel();
      batch_broken = true;
      return 0;
    }
    if (receiver_heard) alive_until = timer_set(kHeardTenths);
    if (sender.error_count > kMaxErrors) {
      con_printf("\nToo many errors\n");
      return 0;
    }
    if (!moved && !heard) {
      uint32_t until = timer_expired(deadline) ? alive_until : deadline;
      if (highest_sent >= 0 && timer_remaining_ms(give_up_at) < timer_remaining_ms(until)) {
        until = give_up_at;
      }
      wait_until(until);
    }
  }
}

}  // namespace

void send_block(const uint8_t* data, int32_t n, int size) {
  uint8_t frame[kLongBlockData + 5];
  int length = frame_block(frame, data, n, crc_mode, size);
  // A stream runs ahead of the line: it waits for room rather than have the
  // queue drop what does not fit.
  if (streaming) {
    com_write_stream(frame, static_cast<size_t>(length));
  } else {
    com_write(frame, static_cast<size_t>(length));
  }
}

int send_file_block(File& file, int32_t n) {
  // Blocks 1 to long_blocks hold 1024 bytes, the rest 128.
  const int size = n <= long_blocks ? kLongBlockData : kBlockData;
  const uint64_t offset = n <= long_blocks ? uint64_t(n - 1) * kLongBlockData
                                           : uint64_t(long_blocks) * kLongBlockData +
                                                 uint64_t(n - long_blocks - 1) * kBlockData;
  if (n != sender.last_read_block + 1 && !file.seek(offset)) return 0;
  sender.last_read_block = n;
  uint8_t buffer[kLongBlockData];
  std::memset(buffer, kSub, sizeof buffer);
  // A short read (the end of the file) leaves the fill.
  for (size_t got = 0; got < static_cast<size_t>(size);) {
    long r = file.read(buffer + got, static_cast<size_t>(size) - got);
    if (r < 0) {
      sender.last_read_block = -1;  // position unknown: seek next time
      return 0;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  send_block(buffer, n, size);
  return 1;
}

void process_replies() { take_replies(INT32_MAX); }

bool send_ended_batch() { return batch_broken; }

namespace {
thread_local uint8_t early_request[3];
thread_local int early_request_size = 0;
}  // namespace

void sender_start_request(const uint8_t* bytes, int n) {
  early_request_size = n < 0 ? 0 : n > 3 ? 3 : n;
  if (early_request_size > 0) std::memcpy(early_request, bytes, early_request_size);
}

namespace {
// The method's framing, before open_outgoing builds its block 0.
void use_method(TransferMethod method) {
  ymodem = is_ymodem(method);
  plain_xmodem = method == kXmodem;
  fast_offer = method == kHalyxlink && fast_exchange_enabled();
  acks_need_a_block = method == kXmodem || ymodem;
  long_blocks = 0;
}

// The state of one call at its start, then a start request that came before
// the call.
void begin_sending() {
  sender = SenderState{};
  far_cans = 0;
  far_cancelled = false;
  info_sent = false;
  info_rejects = 0;
  highest_sent = -1;
  unanswered_ends = 0;
  streaming = false;
  stream_rejected = false;
  batch_broken = false;
  awaiting_data_request = false;
  far_takes_zmodem = false;
  invitation = ZmodemDetector{};
  crc_mode = kUndecidedMode;
  for (int i = 0; i < early_request_size; ++i) take_byte(early_request[i]);
  early_request_size = 0;
}
}  // namespace

int send_file(const char* name, TransferMethod method) {
  Outgoing out;
  const bool have_file = name != nullptr && name[0] != '\0';
  use_method(method);
  if (have_file && !open_outgoing(name, &out)) return 0;
  begin_sending();
  const uint32_t started_at = time_of_day();
  const int sent = run_sender(out, have_file ? name : "", kStartTenths, false);
  if (sent == 1 && have_file) report_rate(out.info.file_length, started_at);
  if (sent == 0 && have_file) note_transfer_failed();
  return sent;
}

int send_batch_end_within(int start_tenths, TransferMethod method) {
  Outgoing out;
  use_method(method);
  begin_sending();
  return run_sender(out, "", start_tenths, true);
}

}  // namespace otty
