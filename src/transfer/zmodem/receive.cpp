// The ZMODEM receiver: invites the sender (ZRINIT), takes each offered file
// into "-" + its name, asks for a resend from the last good position after
// damage (ZRPOS), and renames the file onto its name once ZEOF confirms it.
// A broken-off file stays, stamped with the sender's time, so that the same
// file sent again resumes from its length.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "transfer/quiet.h"
#include "transfer/rate.h"
#include "transfer/zmodem/zmodem.h"
#include "transfer/zmodem/session.h"

namespace otty {

namespace {

constexpr int kInviteTries = 6;  // a minute of ZRINITs without an answer
constexpr int kFinTenths = 10;
constexpr int kFinTries = 3;
constexpr int kFinSkip = 64;  // bytes passed over looking for "OO"
constexpr size_t kMaxName = 98;
constexpr uint32_t kRposRepeatHundredths = 300;
constexpr int kTemporaryTries = 100;
// File data is gathered into writes of this size: a write per subpacket
// costs more than the rest of the subpacket's work.
constexpr size_t kWriteGather = 32768;

enum class FileEnd { kReceived, kSkipped, kFailed, kSessionOver };

// What a ZFILE subpacket announces: "name NUL length mtime mode ...".
struct Offer {
  std::string name;  // file-name part
  uint64_t length = 0;
  bool length_known = false;
  int64_t mtime = 0;  // Unix seconds; 0: not known
};

Offer parse_offer(const uint8_t* data, size_t n) {
  Offer offer;
  const char* text = reinterpret_cast<const char*>(data);
  const size_t name_length = strnlen(text, n);
  std::string full(text, name_length);
  size_t base = full.find_last_of("/\\:");
  offer.name = base == std::string::npos ? full : full.substr(base + 1);
  if (name_length + 1 < n) {
    std::string rest(text + name_length + 1, strnlen(text + name_length + 1, n - name_length - 1));
    long long length = 0;
    unsigned long long mtime = 0;
    int got = std::sscanf(rest.c_str(), "%lld %llo", &length, &mtime);
    // A negative length makes no sense: the length is unknown.
    if (got >= 1 && length >= 0) {
      offer.length = static_cast<uint64_t>(length);
      offer.length_known = true;
    }
    if (got >= 2) offer.mtime = static_cast<int64_t>(mtime);
  }
  return offer;
}

// "-" and the name, else with ".1", ".2" .. added: created anew, so that
// no partial file kept from an earlier failure is truncated.
bool create_temporary(File& file, std::string* temp) {
  const std::string base = *temp;
  for (int n = 0; n < kTemporaryTries; ++n) {
    *temp = n == 0 ? base : base + "." + std::to_string(n);
    if (file.create_new(temp->c_str())) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// The first free name among NAME, NAME.1, NAME.2 ...; empty when none is.
std::string free_name(const std::string& name) {
  FileStatus st;
  for (int n = 0; n < kTemporaryTries; ++n) {
    std::string candidate = n == 0 ? name : name + "." + std::to_string(n);
    if (file_stat(candidate.c_str(), &st) != 0) return candidate;
  }
  return {};
}

class Receiver {
 public:
  Receiver(bool started_by_far_end, ZmodemEmptyFiles empty)
      : keep_existing_(started_by_far_end), empty_(empty) {}
  int run();

 private:
  void invite();
  FileEnd take_file(const uint8_t* info, size_t n);
  FileEnd data_phase(File& file, const Offer& offer, const std::string& temp, uint64_t pos);
  // ZDATA at the right place: its subpackets until the frame ends. False
  // when the session must end (cancel, disk).
  bool data_frame(File& file, uint64_t* pos, bool crc32, bool* resync);
  bool frame_subpackets(File& file, uint64_t* pos, bool crc32, bool* resync);
  bool store(File& file, const uint8_t* data, size_t n);
  bool write_gathered(File& file);
  bool finish(File& file, const Offer& offer, const std::string& temp);
  void keep_partial(File& file, const Offer& offer);
  void end_session();
  void send_rpos(uint64_t pos) {
    rpos_at_ = time_of_day();
    s_.send_hex(kZRPos, static_cast<uint32_t>(pos));
  }

  ZmSession s_;
  ZmProgress progress_;
  uint8_t buffer_[kZMaxSubpacket];
  std::string gathered_;
  bool session_over_ = false;
  bool keep_existing_ = false;
  // The announced length, past which nothing is written.
  uint64_t limit_ = UINT64_MAX;
  bool overrun_ = false;
  uint32_t rpos_at_ = 0;
  uint32_t invited_at_ = 0;
  ZmodemEmptyFiles empty_;
};

void Receiver::invite() {
  s_.out.hex_header(ZmHeader::flags(kZRInit, kCanFdx | kCanOvIo | kCanFc32));
  s_.flush();
  invited_at_ = time_of_day();
}

// The far end's ZFIN: answer it and take its "OO". Without them our answer
// may have been lost or damaged (a sender then sends its ZFIN again, or
// waits long for an answer), so it goes again a few times.
void Receiver::end_session() {
  for (int tries = 0; tries < kFinTries; ++tries) {
    s_.send_hex(kZFin, 0);
    int c = s_.reader.get_raw(kFinTenths);
    for (int skipped = 0; c >= 0 && c != 'O' && skipped < kFinSkip; ++skipped) {
      c = s_.reader.get_raw(kFinTenths);
    }
    if (c == 'O') {
      s_.reader.get_raw(kFinTenths);
      return;
    }
  }
}

int Receiver::run() {
  int count = 0;
  int timeouts = 0;
  invite();
  while (!session_over_) {
    if (!s_.still_on()) return count;
    ZmHeader h;
    bool crc32 = false;
    const int type = s_.reader.read_header(&h, kZmHeaderTenths, &crc32);
    size_t n = 0;
    switch (type) {
      case kZmTimeout:
        if (++timeouts >= kInviteTries) {
          con_printf("\nNo ZMODEM sender answered\n");
          return count;
        }
        invite();
        break;
      case kZmGarbage:
        // What is left of a stream we skipped, or noise: only an invitation
        // unheeded for a while counts as one unanswered.
        if (hundredths_since(invited_at_, time_of_day()) < kRposRepeatHundredths) break;
        if (++timeouts >= kInviteTries) {
          con_printf("\nNo ZMODEM sender answered\n");
          return count;
        }
        invite();
        break;
      case kZmCancel:
      case kZCan:
      case kZAbort:
        con_printf("\nCancelled by the far end\n");
        return count;
      case kZSInit:
        // Its attention string is for senders that must interrupt us; we
        // never need one, so it is read and passed over.
        if (s_.reader.read_subpacket(buffer_, sizeof buffer_, &n, crc32, kZmHeaderTenths) ==
            kZCrcW) {
          s_.send_hex(kZAck, 1);
        } else {
          s_.send_hex(kZNak, 0);
        }
        break;
      case kZFile: {
        const int end =
            s_.reader.read_subpacket(buffer_, sizeof buffer_, &n, crc32, kZmHeaderTenths);
        if (end == kZmCancel) {
          con_printf("\nCancelled by the far end\n");
          return count;
        }
        if (end < 0) {
          s_.send_hex(kZNak, 0);
          break;
        }
        timeouts = 0;
        const FileEnd result = take_file(buffer_, n);
        if (result == FileEnd::kReceived) ++count;
        if (result == FileEnd::kFailed) return count;
        if (!session_over_) invite();
        break;
      }
      case kZFin:
        end_session();
        return count;
      case kZCommand:
        s_.cancel();
        con_printf("\nThe far end sent a command to run; refused\n");
        return count;
      default:  // a sender that has not heard us yet, or a stray frame
        invite();
        break;
    }
  }
  return count;
}

FileEnd Receiver::take_file(const uint8_t* info, size_t n) {
  const Offer offer = parse_offer(info, n);
  const char* problem =
      offer.name.size() > kMaxName ? "name too long" : zmodem_name_problem(offer.name.c_str());
  if (problem != nullptr) {
    con_printf("Skipped %s (%s)\n", offer.name.c_str(), problem);
    s_.send_hex(kZSkip, 0);
    return FileEnd::kSkipped;
  }
  FileStatus existing;
  if (file_stat(offer.name.c_str(), &existing) == 0 && existing.kind == FileKind::kDirectory) {
    con_printf("Skipped %s (a directory of that name is here)\n", offer.name.c_str());
    s_.send_hex(kZSkip, 0);
    return FileEnd::kSkipped;
  }
  std::string temp = "-" + offer.name;
  File file;
  uint64_t pos = 0;
  // A partial file from an earlier try of this very file (same time, no
  // longer than announced) goes on where it stopped. Any other partial file
  // of that name is kept: this one takes a fresh temporary name.
  FileStatus partial;
  const bool have_partial = file_stat(temp.c_str(), &partial) == 0;
  if (have_partial && offer.mtime != 0 && offer.length_known &&
      partial.kind == FileKind::kRegular && partial.modified == offer.mtime && partial.size > 0 &&
      partial.size <= offer.length && file.open_append(temp.c_str())) {
    pos = partial.size;
    con_printf("Resuming %s at %" PRIu64 " of %" PRIu64 " bytes\n", offer.name.c_str(), pos,
               offer.length);
  } else if (!create_temporary(file, &temp)) {
    con_printf("Cannot create %s\n", temp.c_str());
    s_.send_hex(kZSkip, 0);
    return FileEnd::kSkipped;
  } else if (offer.length_known) {
    con_printf("Receiving %s, %" PRIu64 " bytes\n", offer.name.c_str(), offer.length);
  } else {
    con_printf("Receiving %s\n", offer.name.c_str());
  }
  return data_phase(file, offer, temp, pos);
}

FileEnd Receiver::data_phase(File& file, const Offer& offer, const std::string& temp,
                             uint64_t pos) {
  const uint32_t started_at = time_of_day();
  const uint64_t first = pos;
  progress_.start(offer.name.c_str(), offer.length);
  limit_ = offer.length_known ? offer.length : UINT64_MAX;
  overrun_ = false;
  s_.errors = 0;
  send_rpos(pos);
  for (;;) {
    if (!s_.still_on()) break;
    ZmHeader h;
    bool crc32 = false;
    const int type = s_.reader.read_header(&h, kZmHeaderTenths, &crc32);
    bool resync = false;
    size_t n = 0;
    if (type == kZData && h.position() == static_cast<uint32_t>(pos)) {
      if (!data_frame(file, &pos, crc32, &resync)) break;
    } else if (type == kZEof && pos == 0 && h.position() == 0 &&
               empty_ == ZmodemEmptyFiles::kLeaveNothing) {
      file.close();
      file_delete(temp.c_str());
      return FileEnd::kSkipped;
    } else if (type == kZEof && h.position() == static_cast<uint32_t>(pos)) {
      if (!finish(file, offer, temp)) {
        note_transfer_failed();
        return FileEnd::kFailed;
      }
      report_rate(pos - first, started_at);
      return FileEnd::kReceived;
    } else if (type == kZEof || type == kZmGarbage || type == kZData) {
      // An old stream still arriving, a frame or ZEOF sent before our ZRPOS
      // got there: no error while the last request may not have arrived,
      // or each would restart the sender once more. Past that, the sender
      // is not heeding it: an error, as damage is, so endless garbage ends.
      if (hundredths_since(rpos_at_, time_of_day()) < kRposRepeatHundredths) continue;
      resync = true;
    } else if (type == kZmCancel || type == kZCan || type == kZAbort) {
      con_printf("\nCancelled by the far end\n");
      break;
    } else if (type == kZFin) {
      con_printf("\nThe far end ended the batch in the middle of %s\n", offer.name.c_str());
      end_session();
      session_over_ = true;
      break;
    } else if (type == kZFile) {
      // Our ZRPOS was lost: the offer comes again.
      s_.reader.read_subpacket(buffer_, sizeof buffer_, &n, crc32, kZmHeaderTenths);
      resync = true;
    } else {
      resync = true;  // damage, silence
    }
    if (resync) {
      if (++s_.errors > kZmMaxErrors) {
        s_.cancel();
        con_printf("\nToo many errors\n");
        break;
      }
      send_rpos(pos);
    }
  }
  keep_partial(file, offer);
  if (overrun_) {
    con_printf("\n%s brought more than its %" PRIu64 " bytes: skipped, kept as %s\n",
               offer.name.c_str(), offer.length, temp.c_str());
    s_.send_hex(kZSkip, 0);
    return FileEnd::kSkipped;
  }
  note_transfer_failed();
  return session_over_ ? FileEnd::kSessionOver : FileEnd::kFailed;
}

// What a frame brought is on disk before anything else is done with the
// file or the far end is told of an error.
bool Receiver::data_frame(File& file, uint64_t* pos, bool crc32, bool* resync) {
  const bool on = frame_subpackets(file, pos, crc32, resync);
  if (write_gathered(file)) return on;
  if (on) s_.cancel();
  con_printf("\nWrite error (disk full?)\n");
  return false;
}

bool Receiver::store(File& file, const uint8_t* data, size_t n) {
  if (gathered_.size() + n > kWriteGather && !write_gathered(file)) return false;
  gathered_.append(reinterpret_cast<const char*>(data), n);
  return true;
}

bool Receiver::write_gathered(File& file) {
  const bool ok = gathered_.empty() || file.write(gathered_.data(), gathered_.size());
  gathered_.clear();
  return ok;
}

bool Receiver::frame_subpackets(File& file, uint64_t* pos, bool crc32, bool* resync) {
  for (;;) {
    size_t n = 0;
    const int end = s_.reader.read_subpacket(buffer_, sizeof buffer_, &n, crc32, kZmHeaderTenths);
    if (end == kZmCancel) {
      con_printf("\nCancelled by the far end\n");
      return false;
    }
    if (end < 0) {
      con_printf("Bad data at %" PRIu64 "   \r", *pos);
      *resync = true;
      return true;
    }
    if (n > limit_ - *pos) {
      overrun_ = true;
      return false;
    }
    // Acknowledged data is written first.
    if ((n > 0 && !store(file, buffer_, n)) || (end != kZCrcG && !write_gathered(file))) {
      s_.cancel();
      con_printf("\nWrite error (disk full?)\n");
      return false;
    }
    *pos += n;
    s_.errors = 0;
    progress_.update(*pos);
    if (!s_.still_on()) return false;
    if (end == kZCrcW || end == kZCrcQ) s_.send_hex(kZAck, static_cast<uint32_t>(*pos));
    if (end == kZCrcW || end == kZCrcE) return true;
  }
}

// Stamped and made permanent before it takes its name, which replaces an
// older file of that name in one step.
bool Receiver::finish(File& file, const Offer& offer, const std::string& temp) {
  bool ok = file.sync();
  if (ok && offer.mtime != 0) file.set_modified(offer.mtime);
  ok = file.close() && ok;
  if (!ok) {
    con_printf("\nWrite error (disk full?)\n");
    return false;
  }
  std::string name = offer.name;
  if (keep_existing_) {
    // A receive that began by itself (a board's welcome page holding a
    // ZMODEM start) must not replace what is here.
    name = free_name(offer.name);
    if (name.empty()) {
      con_printf("\nNo free name for %s; kept as %s\n", offer.name.c_str(), temp.c_str());
      return false;
    }
    if (name != offer.name) {
      con_printf("\n%s exists: received as %s\n", offer.name.c_str(), name.c_str());
    }
  }
  if (!file_rename(temp.c_str(), name.c_str())) {
    con_printf("\nCannot rename %s to %s\n", temp.c_str(), name.c_str());
    return false;
  }
  return true;
}

// The sender's time on the partial file is how a later try knows it.
void Receiver::keep_partial(File& file, const Offer& offer) {
  file.sync();
  if (offer.mtime != 0) file.set_modified(offer.mtime);
  file.close();
}

}  // namespace

int zmodem_receive(bool started_by_far_end, ZmodemEmptyFiles empty) {
  Receiver receiver(started_by_far_end, empty);
  return receiver.run();
}

}  // namespace otty
