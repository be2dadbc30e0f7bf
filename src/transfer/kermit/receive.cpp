// The Kermit receiver: answers the sender's S, then takes each file's F,
// A, D and Z packets into "-" + its name and renames the file onto its
// name once Z confirms it. Packets may arrive out of order within the
// agreed window: each good one is answered at once, kept until those
// before it have come, and the missing ones are asked for again (NAK).
#include <algorithm>
#include <cinttypes>
#include <string>

#include "platform/files.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "transfer/kermit/kermit.h"
#include "transfer/kermit/link.h"
#include "transfer/rate.h"
#include "transfer/zmodem/zmodem.h"
#include "transfer/zmodem/session.h"

namespace otty {

namespace {

using kermit::Got;
using kermit::Packet;

constexpr size_t kMaxName = 98;
constexpr int kInviteTries = 12;  // a minute of NAKs before the sender begins
constexpr int kTemporaryTries = 100;

enum class Phase { kInit, kFile, kData, kDone, kFailed };

class Receiver {
 public:
  explicit Receiver(const KermitOptions& options) : options_(options) {}
  int run();

 private:
  void on_packet(const Packet& p);
  // Handles one packet in sequence; its answer goes out.
  void take(const Packet& p);
  void answer(int seq, char type, const std::string& data);
  void take_init(const Packet& p);
  void take_file_header(const Packet& p);
  void take_attributes(const Packet& p);
  void take_data(const Packet& p);
  void take_end_of_file(const Packet& p);
  void fail(const char* text);
  bool open_temporary();
  bool finish_file();
  void keep_partial();
  std::string free_name(const std::string& name);
  void nak_missing(int upto);
  void answer_again(int seq);
  bool has_gap() const;
  int held_end() const;

  KermitOptions options_;
  kermit::Link link_;
  kermit::Agreement agreement_;
  Phase phase_ = Phase::kInit;
  int next_ = 0;  // the sequence number expected next
  int window_ = 1;
  Packet held_[kermit::kMaxSeq];
  bool have_[kermit::kMaxSeq] = {};
  std::string answers_[kermit::kMaxSeq];  // what each packet was answered
  bool answered_[kermit::kMaxSeq] = {};
  bool asked_again_[kermit::kMaxSeq] = {};  // NAKed since it was last missed
  bool held_answered_ = false;
  int last_nak_ = -1;
  int count_ = 0;
  int errors_ = 0;    // damaged packets in a row
  int timeouts_ = 0;  // whole time-outs in a row: the sender may have gone

  // The file coming in.
  File file_;
  std::string name_;
  std::string temp_;
  bool refused_ = false;
  kermit::Attributes attributes_;
  uint64_t received_ = 0;
  uint32_t started_at_ = 0;
  bool pending_cr_ = false;  // a text file's CR, held until the next byte
  ZmProgress progress_;
};

void Receiver::answer(int seq, char type, const std::string& data) {
  answers_[seq] = std::string(1, type) + data;
  answered_[seq] = true;
  link_.send(type, seq, data);
}

void Receiver::fail(const char* text) {
  link_.send_error(text);
  con_printf("\n%s\n", text);
  phase_ = Phase::kFailed;
}

void Receiver::nak_missing(int upto) {
  for (int s = next_; s != upto; s = link_.next_seq(s)) {
    if (have_[s] || asked_again_[s]) continue;
    asked_again_[s] = true;
    last_nak_ = s;
    link_.send('N', s, "");
  }
}

// Just past the last packet held ahead; the one expected next without any.
int Receiver::held_end() const {
  int end = link_.next_seq(next_);
  for (int ahead = 1, s = end; ahead < window_; ++ahead, s = link_.next_seq(s)) {
    if (have_[s]) end = link_.next_seq(s);
  }
  return end;
}

bool Receiver::has_gap() const {
  for (bool held : have_) {
    if (held) return true;
  }
  return false;
}

void Receiver::on_packet(const Packet& p) {
  errors_ = 0;
  timeouts_ = 0;
  // One at a time, or what we asked for: its wait was the sender's answer.
  if (window_ == 1 || p.seq == last_nak_) link_.note_answer();
  if (p.type == 'E') {
    kermit::Link::show_error(p);
    phase_ = Phase::kFailed;
    return;
  }
  if (phase_ == Phase::kInit) {
    if (p.type == 'S') {
      next_ = p.seq;
      take(p);
    }
    return;
  }
  const int ahead = (p.seq - next_ + kermit::kMaxSeq) % kermit::kMaxSeq;
  const int behind = (next_ - p.seq + kermit::kMaxSeq) % kermit::kMaxSeq;
  if (ahead == 0) {
    take(p);
    while (phase_ != Phase::kDone && phase_ != Phase::kFailed && have_[next_]) {
      have_[next_] = false;
      held_answered_ = true;
      take(held_[next_]);
      held_answered_ = false;
    }
  } else if (ahead < window_) {
    // Only data runs ahead (the others go one at a time), and its answer
    // does not wait for the packets before it: the sender may move on.
    if (!have_[p.seq]) {
      nak_missing(p.seq);
      held_[p.seq] = p;
      have_[p.seq] = true;
      asked_again_[p.seq] = false;
      if (p.type == 'D') answer(p.seq, 'Y', refused_ ? "X" : "");
    } else if (answered_[p.seq]) {
      link_.send('Y', p.seq, answers_[p.seq].substr(1));
    }
  } else if (behind <= window_ && answered_[p.seq]) {
    // Our answer was lost: the same answer again.
    const std::string& a = answers_[p.seq];
    // The answer to S goes with check 1, as the first time.
    const int agreed = link_.out.check_type;
    if (p.type == 'S') link_.out.check_type = 1;
    link_.send(a[0], p.seq, a.substr(1));
    link_.out.check_type = agreed;
    if (p.type == 'D') answer_again(p.seq);
  }
}

// A data packet sent again: the answers after it were most likely lost with
// its own, and a sender that resends one packet per time-out would take a
// time-out for each. All within the window, so none can be mistaken for an
// answer to a packet not yet sent.
void Receiver::answer_again(int seq) {
  for (int s = link_.next_seq(seq); s != next_; s = link_.next_seq(s)) {
    if (answered_[s]) link_.send(answers_[s][0], s, answers_[s].substr(1));
  }
  for (int ahead = 0, s = next_; ahead < window_; ++ahead, s = link_.next_seq(s)) {
    if (have_[s] && held_[s].type == 'D') link_.send('Y', s, answers_[s].substr(1));
  }
}

void Receiver::take(const Packet& p) {
  const int seq = p.seq;
  next_ = link_.next_seq(seq);
  asked_again_[seq] = false;
  switch (p.type) {
    case 'S':
      take_init(p);
      return;
    case 'F':
      take_file_header(p);
      return;
    case 'A':
      take_attributes(p);
      return;
    case 'D':
      take_data(p);
      return;
    case 'Z':
      take_end_of_file(p);
      return;
    case 'B':
      answer(seq, 'Y', "");
      phase_ = Phase::kDone;
      return;
    case 'X':  // text for the screen, not a file
      answer(seq, 'Y', "");
      return;
    default:
      fail("Unsupported packet type");
      return;
  }
}

void Receiver::take_init(const Packet& p) {
  const kermit::InitFields theirs = kermit::parse_init(p.data);
  kermit::InitFields ours = kermit::answer_to(theirs, options_.seven_bit);
  ours.long_length = std::min(ours.long_length, kermit::longest_packet_at(com_current_baud()));
  agreement_ = kermit::agree(ours, theirs);
  window_ = agreement_.window;
  answer(p.seq, 'Y', kermit::encode_init(ours));  // still with check 1
  link_.apply(agreement_);
  phase_ = Phase::kFile;
}

// Only the name's last part counts, and it must pass the same tests as a
// ZMODEM sender's names.
void Receiver::take_file_header(const Packet& p) {
  std::string full;
  kermit::decode_data(agreement_.receive, p.data, &full);
  const size_t base = full.find_last_of("/\\:");
  name_ = base == std::string::npos ? full : full.substr(base + 1);
  attributes_ = kermit::Attributes{};
  received_ = 0;
  pending_cr_ = false;
  started_at_ = time_of_day();
  refused_ = false;
  const char* problem =
      name_.size() > kMaxName ? "name too long" : zmodem_name_problem(name_.c_str());
  if (problem != nullptr) {
    con_printf("Skipped %s (%s)\n", name_.c_str(), problem);
    refused_ = true;
  } else if (options_.keep_existing) {
    const std::string free = free_name(name_);
    if (free.empty()) {
      con_printf("Skipped %s (no free name)\n", name_.c_str());
      refused_ = true;
    } else if (free != name_) {
      con_printf("%s exists; receiving as %s\n", name_.c_str(), free.c_str());
      name_ = free;
    }
  }
  if (!refused_ && !open_temporary()) refused_ = true;
  std::string stored;
  kermit::encode_data(agreement_.send, reinterpret_cast<const uint8_t*>(name_.data()),
                      name_.size(), agreement_.max_packet, &stored);
  answer(p.seq, 'Y', stored);
  phase_ = Phase::kData;
}

// A name not taken: the name itself, else with ".1", ".2" .. added.
std::string Receiver::free_name(const std::string& name) {
  FileStatus status;
  for (int n = 0; n < kTemporaryTries; ++n) {
    const std::string candidate = n == 0 ? name : name + "." + std::to_string(n);
    if (file_stat(candidate.c_str(), &status) != 0) return candidate;
  }
  return "";
}

// Created anew, so that a partial file kept from an earlier failure is never
// truncated: "-" and the name, else with ".1", ".2" .. added.
bool Receiver::open_temporary() {
  for (int n = 0; n < kTemporaryTries; ++n) {
    temp_ = "-" + name_ + (n == 0 ? "" : "." + std::to_string(n));
    if (file_.create_new(temp_.c_str())) return true;
    if (errno != EEXIST) break;
  }
  con_printf("Cannot create %s\n", temp_.c_str());
  return false;
}

void Receiver::take_attributes(const Packet& p) {
  attributes_ = kermit::parse_attributes(p.data);
  if (refused_) {
    answer(p.seq, 'N', "");
    return;
  }
  if (attributes_.has_length) {
    con_printf("Receiving %s, %" PRIu64 " bytes\n", name_.c_str(), attributes_.length);
  } else {
    con_printf("Receiving %s\n", name_.c_str());
  }
  progress_.start(name_.c_str(), attributes_.length);
  answer(p.seq, 'Y', "");
}

void Receiver::take_data(const Packet& p) {
  // Held packets were answered when they came.
  const bool answered = held_answered_;
  if (refused_) {
    if (!answered) answer(p.seq, 'Y', "X");  // stop this file
    return;
  }
  std::string bytes;
  if (!kermit::decode_data(agreement_.receive, p.data, &bytes)) {
    fail("Bad prefixing in a data packet");
    return;
  }
  if (attributes_.text) {
    // CR LF becomes LF; a lone CR stays.
    std::string plain;
    for (char c : bytes) {
      if (pending_cr_ && c != '\n') plain += '\r';
      pending_cr_ = c == '\r';
      if (!pending_cr_) plain += c;
    }
    bytes.swap(plain);
  }
  if (!bytes.empty() && !file_.write(bytes.data(), bytes.size())) {
    fail("Write error (disk full?)");
    return;
  }
  received_ += bytes.size();
  progress_.update(received_);
  if (!answered) answer(p.seq, 'Y', "");
}

void Receiver::take_end_of_file(const Packet& p) {
  phase_ = Phase::kFile;
  if (refused_ && !file_.is_open()) {
    answer(p.seq, 'Y', "");
    return;
  }
  if (p.data == "D") {
    file_.close();
    file_delete(temp_.c_str());
    con_printf("\n%s discarded at the sender's request\n", name_.c_str());
    answer(p.seq, 'Y', "");
    return;
  }
  if (pending_cr_) {
    pending_cr_ = false;
    file_.write("\r", 1);
  }
  if (!finish_file()) {
    fail("Cannot keep the file");
    return;
  }
  answer(p.seq, 'Y', "");
  report_rate(received_, started_at_);
  ++count_;
}

// Stamped and made permanent before it takes its name, which replaces an
// older file of that name in one step (never, when started by the far end).
bool Receiver::finish_file() {
  bool ok = file_.sync();
  if (ok && attributes_.modified != 0) file_.set_modified(attributes_.modified);
  ok = file_.close() && ok;
  if (!ok) {
    con_printf("\nWrite error (disk full?)\n");
    return false;
  }
  const bool renamed = options_.keep_existing ? file_rename_new(temp_.c_str(), name_.c_str())
                                              : file_rename(temp_.c_str(), name_.c_str());
  if (!renamed) {
    con_printf("\nCannot rename %s to %s\n", temp_.c_str(), name_.c_str());
    return false;
  }
  return true;
}

void Receiver::keep_partial() {
  if (!file_.is_open()) return;
  file_.sync();
  if (attributes_.modified != 0) file_.set_modified(attributes_.modified);
  file_.close();
  con_printf("The partial file stays as %s\n", temp_.c_str());
}

int Receiver::run() {
  if (!options_.first_bytes.empty()) link_.preload(options_.first_bytes);
  link_.timeout_tenths = 50;
  int waits = 0;
  while (phase_ != Phase::kDone && phase_ != Phase::kFailed) {
    Packet p;
    // A sender with a window sends on until it waits for us: a quiet line
    // means a packet or our answer was lost, or a gap's resend was.
    const bool streaming = window_ > 1 && phase_ != Phase::kInit;
    const int within = streaming || has_gap() ? link_.loss_tenths() : 0;
    const Got got = link_.read(&p, within);
    if (got == Got::kStopped) {
      phase_ = Phase::kFailed;
      break;
    }
    if (got == Got::kPacket) {
      on_packet(p);
      continue;
    }
    const bool short_wait = got == Got::kTimeout && within > 0 && !link_.quiet_for(within);
    if (phase_ == Phase::kInit) {
      if (++waits >= kInviteTries) {
        con_printf("\nNo Kermit sender answered\n");
        phase_ = Phase::kFailed;
        break;
      }
    } else if (!short_wait && (got == Got::kTimeout ? ++timeouts_ > kermit::kMaxRetries
                                                    : ++errors_ > kermit::kMaxRetries + window_)) {
      fail("Too many retries");
      break;
    }
    // Within a window a damaged packet could be any: the gap it leaves is
    // asked for when a later one arrives, or when the line goes quiet.
    if (got == Got::kBad && window_ > 1) continue;
    for (bool& asked : asked_again_) asked = false;
    nak_missing(held_end());
  }
  if (phase_ == Phase::kFailed) keep_partial();
  return count_;
}

}  // namespace

int kermit_receive(const KermitOptions& options) {
  Receiver receiver(options);
  return receiver.run();
}

}  // namespace otty
