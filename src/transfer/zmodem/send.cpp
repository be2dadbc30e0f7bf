// The ZMODEM sender: offers each file (ZFILE), streams it from the position
// the receiver asks for, watches the back channel between subpackets for a
// request to go back (ZRPOS), and sends smaller subpackets after errors.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "transfer/quiet.h"
#include "transfer/rate.h"
#include "transfer/zmodem/zmodem.h"
#include "transfer/zmodem/session.h"

namespace otty {

namespace {

constexpr int kStartTries = 6;
constexpr int kOfferTries = 10;
constexpr int kFinTries = 3;
constexpr int kFinTenths = 50;
// Subpackets start at 1 KiB and, on a clean line, grow to 8 KiB where the
// receiver's buffer allows it (none named: it streams without limit).
constexpr size_t kFirstBlock = 1024;
constexpr size_t kMaxBlock = kZMaxSubpacket;
constexpr uint32_t kStaleHundredths = 300;
constexpr size_t kMinBlock = 64;
// Clean subpackets after which a shrunken size doubles again; from 1 KiB up,
// clean bytes of this many 1 KiB subpackets.
constexpr int kGrowAfter = 32;
// What may wait in the output queue: enough to keep a fast line busy. A
// ZRPOS purges it, so its depth costs no time after an error.
constexpr size_t kQueueLimit = 16384;
// Waits for room grow while the line drains slowly, so that a slow line
// costs few wake-ups and a fast one is never left idle.
constexpr int kQueueWaitMaxMs = 32;
// The file is read this much at a time.
constexpr size_t kReadAhead = 32768;
// Header waits of silence after a ZEOF before it is sent again: longer than
// the receiver waits before asking again for a position.
constexpr int kEofQuietWaits = 2;

enum class FileEnd { kDelivered, kSkipped, kFailed, kSessionOver };

class Sender {
 public:
  int run(const std::vector<std::string>& paths);

 private:
  bool start();
  FileEnd send_one(const std::string& path);
  FileEnd offer(const std::string& path, const FileStatus& st, uint32_t* pos);
  FileEnd stream(File& file, uint64_t size, uint32_t pos);
  // What the back channel says while streaming: -1 nothing to act on, else
  // the header type (kZRPos with *pos set).
  int back_channel(uint32_t* pos, bool wait);
  void go_back(File& file, uint32_t pos);
  void wait_for_room(File& file, uint32_t* pos, bool* restart, FileEnd* stop);
  void finish_session();
  void answer_crc(File& file, const ZmHeader& h);
  bool seek(File& file, uint32_t pos);
  // Up to n bytes of the file from where the stream stands (fewer only at
  // its end), in *data; -1 when it cannot be read.
  long next_block(File& file, size_t n, const uint8_t** data);

  ZmSession s_;
  ZmProgress progress_;
  std::string path_;
  bool crc32_ = false;
  size_t window_ = 0;  // receiver's buffer; 0: stream without stopping
  size_t block_ = kFirstBlock;
  size_t max_block_ = kFirstBlock;  // what the receiver's buffer allows
  int clean_ = 0;
  uint32_t last_rpos_ = 0xFFFFFFFFu;
  int rpos_repeats_ = 0;
  int queue_wait_ms_ = 1;
  uint8_t data_[kMaxBlock];
  uint8_t ahead_[kReadAhead];
  size_t ahead_used_ = 0;
  size_t ahead_length_ = 0;
};

bool Sender::start() {
  s_.out.raw("rz\r");
  s_.out.hex_header(ZmHeader::at(kZRqInit, 0));
  s_.flush();
  for (int tries = 0; tries < kStartTries;) {
    if (!s_.still_on()) return false;
    ZmHeader h;
    const int type = s_.reader.read_header(&h, kZmHeaderTenths);
    if (type == kZRInit) {
      const uint8_t flags = h.p[3];
      crc32_ = (flags & kCanFc32) != 0;
      window_ = size_t{h.p[0]} | size_t{h.p[1]} << 8;
      max_block_ = kFirstBlock;
      while (max_block_ < kMaxBlock && (window_ == 0 || max_block_ * 2 <= window_)) {
        max_block_ *= 2;
      }
      s_.out.set_escaping((flags & kEscCtl) != 0, false);
      s_.reader.set_ignore_ctl(false);
      return true;
    }
    if (type == kZChallenge) {
      s_.send_hex(kZAck, h.position());
    } else if (type == kZmCancel || type == kZCan || type == kZAbort) {
      con_printf("\nCancelled by the far end\n");
      return false;
    } else if (type == kZmTimeout || type == kZNak || type == kZmGarbage) {
      ++tries;
      s_.send_hex(kZRqInit, 0);
    }
  }
  con_printf("\nNo ZMODEM receiver answered\n");
  return false;
}

int Sender::run(const std::vector<std::string>& paths) {
  if (!start()) return 0;
  int count = 0;
  for (const std::string& path : paths) {
    const FileEnd end = send_one(path);
    if (end == FileEnd::kDelivered) ++count;
    if (end == FileEnd::kFailed) {
      note_transfer_failed();
      return count;
    }
    if (end == FileEnd::kSessionOver) return count;
  }
  finish_session();
  return count;
}

void Sender::finish_session() {
  for (int i = 0; i < kFinTries; ++i) {
    s_.send_hex(kZFin, 0);
    ZmHeader h;
    int type = s_.reader.read_header(&h, kFinTenths);
    if (type == kZFin) {
      s_.out.raw("OO");
      s_.flush();
      com_drain_output();
      return;
    }
    if (type == kZmCancel || type == kZCan) return;
  }
}

FileEnd Sender::send_one(const std::string& path) {
  File file;
  FileStatus st;
  if (!file.open_read(path.c_str()) || !file.status(&st)) {
    con_printf("Can't read %s\n", path.c_str());
    return FileEnd::kSkipped;
  }
  if (st.size > 0xFFFFFFFFu) {
    con_printf("Not sent: %s is larger than 4 GiB\n", path.c_str());
    return FileEnd::kSkipped;
  }
  uint32_t pos = 0;
  FileEnd answer = offer(path, st, &pos);
  if (answer != FileEnd::kDelivered) {
    if (answer == FileEnd::kSkipped) con_printf("%s skipped by the far end\n", path.c_str());
    return answer;
  }
  if (pos > 0) {
    con_printf("Sending %s from %" PRIu32 " of %" PRIu64 " bytes\n", path.c_str(), pos, st.size);
  } else {
    con_printf("Sending %s, %" PRIu64 " bytes\n", path.c_str(), st.size);
  }
  const uint32_t started_at = time_of_day();
  path_ = path;
  progress_.start(path_.c_str(), st.size);
  const uint32_t first = pos;
  FileEnd end = stream(file, st.size, pos);
  if (end == FileEnd::kDelivered)
    report_rate(st.size - std::min<uint64_t>(first, st.size), started_at);
  return end;
}

FileEnd Sender::offer(const std::string& path, const FileStatus& st, uint32_t* pos) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char info[64];
  const int n = std::snprintf(info, sizeof info, "%" PRIu64 " %llo 100644 0", st.size,
                              static_cast<unsigned long long>(st.modified < 0 ? 0 : st.modified));
  std::string subpacket = name;
  subpacket += '\0';
  subpacket.append(info, static_cast<size_t>(n));
  subpacket += '\0';
  for (int tries = 0; tries < kOfferTries;) {
    if (!s_.still_on()) return FileEnd::kFailed;
    s_.out.binary_header(ZmHeader::flags(kZFile, kZcBin), crc32_);
    s_.out.subpacket(reinterpret_cast<const uint8_t*>(subpacket.data()), subpacket.size(), kZCrcW,
                     crc32_);
    s_.flush();
    const uint32_t offered_at = time_of_day();
    for (;;) {
      ZmHeader h;
      const int type = s_.reader.read_header(&h, kZmHeaderTenths);
      // A ZRINIT that the receiver sent before our offer reached it: a
      // second offer would bring a second ZRPOS, which would restart the
      // stream in the middle of a subpacket.
      if (type == kZRInit && hundredths_since(offered_at, time_of_day()) < kStaleHundredths) {
        continue;
      }
      if (type == kZRPos) {
        *pos = h.position();
        return FileEnd::kDelivered;
      }
      if (type == kZSkip) return FileEnd::kSkipped;
      if (type == kZCrc) {
        File file;
        if (file.open_read(path.c_str())) answer_crc(file, h);
        continue;
      }
      if (type == kZmCancel || type == kZCan || type == kZAbort || type == kZFin) {
        con_printf("\nCancelled by the far end\n");
        return FileEnd::kFailed;
      }
      if (type == kZmTimeout || type == kZmError || type == kZmGarbage) ++tries;
      break;  // ZRINIT, ZNAK, damage, garbage, silence: offer again
    }
  }
  con_printf("\nNo answer to the offer of %s\n", path.c_str());
  return FileEnd::kFailed;
}

// The receiver checks a file it already has against ours: the CRC-32 of
// our first bytes (all of them when it names no count).
void Sender::answer_crc(File& file, const ZmHeader& h) {
  uint64_t left = h.position() == 0 ? UINT64_MAX : h.position();
  uint32_t crc = 0xFFFFFFFFu;
  long got;
  while (left > 0 && (got = file.read(data_, std::min<uint64_t>(left, sizeof data_))) > 0) {
    crc = zm_crc32_update(crc, data_, static_cast<size_t>(got));
    left -= static_cast<uint64_t>(got);
  }
  s_.send_hex(kZCrc, ~crc);
}

bool Sender::seek(File& file, uint32_t pos) {
  ahead_used_ = 0;
  ahead_length_ = 0;
  return file.seek(pos);
}

long Sender::next_block(File& file, size_t n, const uint8_t** data) {
  if (ahead_length_ - ahead_used_ < n) {
    std::memmove(ahead_, ahead_ + ahead_used_, ahead_length_ - ahead_used_);
    ahead_length_ -= ahead_used_;
    ahead_used_ = 0;
    while (ahead_length_ < n) {
      const long got = file.read(ahead_ + ahead_length_, sizeof ahead_ - ahead_length_);
      if (got < 0) return got;
      if (got == 0) break;
      ahead_length_ += static_cast<size_t>(got);
    }
  }
  const size_t given = std::min(n, ahead_length_ - ahead_used_);
  *data = ahead_ + ahead_used_;
  ahead_used_ += given;
  return static_cast<long>(given);
}

int Sender::back_channel(uint32_t* pos, bool wait) {
  // Only a header's start is worth waiting for: the XON behind a hex
  // header, or noise, must not hold up the stream. Skipping is bounded as
  // a header hunt is, so that a receiver sending only noise is given up on.
  const uint32_t started = time_of_day();
  int skipped = 0;
  int c;
  do {
    c = s_.reader.get_raw(wait ? kZmHeaderTenths : 0);
    if (c < 0) return wait ? kZmTimeout : -1;
    if (++skipped > kZmGarbageLimit) return kZmGarbage;
    if (wait && hundredths_since(started, time_of_day()) > kZmHeaderTenths * 10) {
      return kZmTimeout;
    }
  } while ((c & 0x7F) != kZPad && c != kZDle);
  s_.reader.unget(c);
  ZmHeader h;
  const int type = s_.reader.read_header(&h, wait ? kZmHeaderTenths : 2);
  if (type == kZRPos || type == kZAck) *pos = h.position();
  if (type == kZmCancel || type == kZCan || type == kZAbort || type == kZFin) {
    con_printf("\nCancelled by the far end\n");
    return kZCan;
  }
  return type;
}

// The receiver lost data: smaller subpackets from now on, and fewer still
// when it asks for the same place again.
void Sender::go_back(File& file, uint32_t pos) {
  // Past the last place asked for: the receiver has made progress.
  if (last_rpos_ == 0xFFFFFFFFu || pos > last_rpos_) s_.errors = 0;
  rpos_repeats_ = pos == last_rpos_ ? rpos_repeats_ + 1 : 0;
  last_rpos_ = pos;
  block_ = std::max(kMinBlock, block_ / (rpos_repeats_ > 0 ? 4 : 2));
  clean_ = 0;
  com_purge_output();  // what is queued is past the damage anyway
  seek(file, pos);
  ++s_.errors;
}

FileEnd Sender::stream(File& file, uint64_t size, uint32_t pos) {
  s_.errors = 0;
  block_ = kFirstBlock;
  last_rpos_ = 0xFFFFFFFFu;
  if (!seek(file, pos)) return FileEnd::kFailed;
  bool frame_open = false;
  uint64_t frame_bytes = 0;
  for (;;) {
    if (s_.errors > kZmMaxErrors) {
      s_.cancel();
      con_printf("\nToo many errors\n");
      return FileEnd::kFailed;
    }
    if (!s_.still_on()) return FileEnd::kFailed;
    if (!frame_open) {
      s_.out.binary_header(ZmHeader::at(kZData, pos), crc32_);
      frame_open = true;
      frame_bytes = 0;
    }
    const uint8_t* data = nullptr;
    const long got = next_block(file, block_, &data);
    if (got < 0) {
      s_.cancel();
      con_printf("\nCan't read %s\n", path_.c_str());
      return FileEnd::kFailed;
    }
    const auto n = static_cast<size_t>(got);
    const bool at_end = pos + n >= size || n < block_;
    frame_bytes += n;
    const bool window_full = window_ != 0 && frame_bytes + block_ > window_;
    const uint8_t end = at_end ? kZCrcE : window_full ? kZCrcW : kZCrcG;
    s_.out.subpacket(data, n, end, crc32_);
    pos += static_cast<uint32_t>(n);
    if (at_end) s_.out.binary_header(ZmHeader::at(kZEof, pos), crc32_);
    progress_.update(pos);
    const size_t grow_after = block_ < kFirstBlock ? kGrowAfter : kGrowAfter * kFirstBlock / block_;
    if (++clean_ >= static_cast<int>(grow_after) && block_ < max_block_) {
      block_ *= 2;
      clean_ = 0;
    }
    s_.flush();
    // Between subpackets: the back channel, and room in the output queue.
    uint32_t asked = pos;
    int quiet = 0;
    for (;;) {
      int type = -1;
      if (at_end || window_full) {
        type = back_channel(&asked, true);
        if (type == kZmTimeout || type == kZmError || type == kZmGarbage) {
          if (++s_.errors > kZmMaxErrors) break;
          if (at_end) {
            // A receiver whose ZRPOS was lost asks again once it has heard
            // nothing for its own wait, which any header restarts: a ZEOF
            // sent that often would keep it from ever asking.
            if (type == kZmTimeout && ++quiet < kEofQuietWaits) continue;
            quiet = 0;
            s_.out.binary_header(ZmHeader::at(kZEof, pos), crc32_);
            s_.flush();
            continue;
          }
          // A lost ZACK: the next frame starts where this one ended.
          if (type != kZmTimeout) continue;
        }
      } else {
        type = back_channel(&asked, false);
      }
      if (type == kZCan) return FileEnd::kSessionOver;
      if (type == kZSkip) return FileEnd::kSkipped;
      if (type == kZRPos) {
        go_back(file, asked);
        pos = asked;
        frame_open = false;
        break;
      }
      if (at_end && type == kZRInit) return FileEnd::kDelivered;
      if (window_full && (type == kZAck || type == kZmTimeout)) {
        frame_open = false;
        break;
      }
      if (at_end || window_full) continue;
      if (type >= 0) continue;  // a ZACK to a ZCRCQ, or noise: read on
      if (com_output_pending() <= kQueueLimit) {
        queue_wait_ms_ = std::max(1, queue_wait_ms_ / 2);
        break;
      }
      wait_for_input(queue_wait_ms_);
      queue_wait_ms_ = std::min(kQueueWaitMaxMs, queue_wait_ms_ * 2);
    }
  }
}

}  // namespace

int zmodem_send(const std::vector<std::string>& paths) {
  Sender sender;
  return sender.run(paths);
}

}  // namespace otty
