// The Kermit sender: the S exchange, then for each file its F, A, D and Z
// packets, and B to end the batch. Data packets go out as a sliding window
// as wide as the two ends agreed (1: one packet and its answer at a time);
// the others wait for their answer before the next goes.
#include <algorithm>
#include <cinttypes>
#include <deque>
#include <string>
#include <vector>

#include "platform/files.h"
#include "serial/clock.h"
#include "serial/console_io.h"
#include "transfer/kermit/kermit.h"
#include "transfer/kermit/link.h"
#include "transfer/rate.h"
#include "transfer/zmodem/session.h"

namespace otty {

namespace {

using kermit::Agreement;
using kermit::Got;
using kermit::Packet;

constexpr size_t kReadChunk = 64 * 1024;

class Sender {
 public:
  explicit Sender(const KermitOptions& options) : options_(options) {}
  int run(const std::vector<std::string>& paths);

 private:
  struct Slot {
    int seq;
    char type;
    std::string data;
    std::string raw;  // a data packet's bytes, while data leaves controls bare
    bool acked = false;
    std::string answer;
    int tries = 0;
    uint64_t sent = 0;  // when it last went, in packets sent
    uint64_t written_end = 0;  // the link's bytes written once it had gone
  };

  bool send_init();
  // False when the session cannot go on; *delivered when the file arrived.
  bool send_file(const std::string& path, bool* delivered);
  bool send_data(File& file, uint64_t length, const char* name);
  // The next data packet's text from up to n bytes; *raw keeps the bytes
  // while the text leaves controls bare. The bytes taken.
  size_t encode_next(const uint8_t* bytes, size_t n, std::string* text, std::string* raw);
  // Sends one packet and waits for every packet out to be answered; the
  // answer's data in *answer.
  bool exchange(char type, const std::string& data, std::string* answer = nullptr);
  void queue(char type, std::string data, std::string raw = {});
  // B, given a few short tries: a receiver may leave as it answers, and
  // its answer can be lost after every file was answered.
  void end_batch();
  // Waits for one answer or time-out and acts on it.
  bool await_one();
  bool resend_passed_over(const Slot& answered);
  // False after too many tries of the same packet; a resend after a short
  // wait is not counted.
  bool resend(Slot& slot, bool counted = true);

  KermitOptions options_;
  kermit::Link link_;
  Agreement agreement_;
  bool agreed_ = false;
  std::deque<Slot> window_;
  uint64_t sends_ = 0;
  bool resent_since_answer_ = false;
  int seq_ = 0;
  int retries_ = 0;
  std::string last_answer_;
  bool interrupted_ = false;  // the receiver asked to stop the file or batch
  bool stop_batch_ = false;
  // Data characters per packet now: halved on each resend, grown back
  // after a run of clean answers, so that a noisy line still moves data.
  size_t packet_size_ = 0;
  size_t clean_run_ = 0;  // characters answered since the last resend
  ZmProgress progress_;
};

void Sender::queue(char type, std::string data, std::string raw) {
  window_.push_back(Slot{seq_, type, std::move(data), std::move(raw), false, {}, 0, ++sends_});
  link_.send(type, seq_, window_.back().data);
  window_.back().written_end = link_.written();
  seq_ = link_.next_seq(seq_);
}

constexpr size_t kSmallestPacket = 40;
// Packets begin at this size and double once twice their new size went
// through without a resend: a window of the longest could not get through
// a noisy line at all, and a packet once sent keeps its size.
constexpr size_t kFirstPacket = 256;
constexpr size_t kCleanRunPerSize = 2;

bool Sender::resend(Slot& slot, bool counted) {
  if (counted && ++slot.tries > kermit::kMaxRetries) {
    link_.send_error("Too many retries");
    con_printf("\nToo many errors\n");
    return false;
  }
  packet_size_ = std::max(kSmallestPacket, packet_size_ / 2);
  clean_run_ = 0;
  // The path may act on a bare control: from now on none goes bare. Each
  // data packet was cut to fit its limit with every control prefixed.
  agreement_.send.bare_controls = 0;
  if (!slot.raw.empty()) {
    slot.data.clear();
    kermit::encode_data(agreement_.send, reinterpret_cast<const uint8_t*>(slot.raw.data()),
                        slot.raw.size(), agreement_.max_packet, &slot.data);
    slot.raw.clear();
  }
  slot.sent = ++sends_;
  resent_since_answer_ = true;
  const bool sent = link_.send(slot.type, slot.seq, slot.data);
  slot.written_end = link_.written();
  return sent;
}

// Answers come in the order the packets went: one for a packet sent after
// the oldest unanswered says that one or its answer was lost (a receiver
// that answers only in order has answered it, and is waiting).
bool Sender::resend_passed_over(const Slot& answered) {
  for (Slot& slot : window_) {
    if (slot.acked) continue;
    return slot.sent > answered.sent || resend(slot);
  }
  return true;
}

bool Sender::await_one() {
  Packet p;
  // Once agreed, a quiet line soon means a lost packet or answer: the
  // oldest unanswered goes again long before the far end's time-out.
  const int within = agreed_ ? link_.loss_tenths() : 0;
  const Got got = link_.read(&p, within);
  if (got == Got::kStopped) return false;
  if (got == Got::kTimeout || (got == Got::kBad && agreement_.window == 1)) {
    const bool counted = got == Got::kBad || within == 0 || link_.quiet_for(within);
    if (counted && ++retries_ > kermit::kMaxRetries) {
      link_.send_error("Too many retries");
      con_printf("\nNo answer from the far end\n");
      return false;
    }
    for (Slot& slot : window_) {
      if (!slot.acked) return resend(slot, counted);
    }
    return true;
  }
  if (got == Got::kBad) return true;
  if (p.type == 'E') {
    // The far Kermit has gone: what we queued would reach whatever reads
    // its line next, a shell most likely.
    com_purge_output();
    kermit::Link::show_error(p);
    return false;
  }
  if (p.type == 'Y' || p.type == 'N') {
    bool matched = false;
    for (Slot& slot : window_) {
      if (slot.seq != p.seq || slot.acked) continue;
      matched = true;
      // How long answers take, from every answer not brought by a resend:
      // on a slow line a long packet's answer comes that much later.
      if (!resent_since_answer_) {
        link_.note_answer();
        link_.left_by_now(slot.written_end);
      }
      resent_since_answer_ = false;
      if (p.type == 'Y') {
        slot.acked = true;
        slot.answer = p.data;
        retries_ = 0;
        if (!resend_passed_over(slot)) return false;
        clean_run_ += slot.data.size();
        if (clean_run_ >= kCleanRunPerSize * 2 * packet_size_ &&
            packet_size_ < agreement_.max_packet) {
          packet_size_ = std::min(agreement_.max_packet, packet_size_ * 2);
          clean_run_ = 0;
        }
      } else if (!resend(slot)) {
        return false;
      }
      break;
    }
    // One at a time, a NAK for the packet after the last one sent says
    // that one arrived (its answer was lost). Within a window it says
    // nothing of the others: a receiver may ask ahead after damage.
    if (p.type == 'N' && p.seq == seq_ && agreement_.window == 1) {
      for (Slot& slot : window_) slot.acked = true;
    } else if (p.type == 'N' && !matched) {
      // It waits for a packet past ours: the answer to our oldest was
      // lost, and the receiver's window has moved on. That one again
      // brings its answer back.
      for (Slot& slot : window_) {
        if (!slot.acked) return resend(slot);
      }
    }
    while (!window_.empty() && window_.front().acked) {
      last_answer_ = window_.front().answer;
      if (window_.front().type == 'D' && !last_answer_.empty()) {
        interrupted_ = last_answer_[0] == 'X' || last_answer_[0] == 'Z';
        if (last_answer_[0] == 'Z') stop_batch_ = true;
      }
      window_.pop_front();
    }
  }
  return true;
}

bool Sender::exchange(char type, const std::string& data, std::string* answer) {
  queue(type, data);
  while (!window_.empty()) {
    if (!await_one()) return false;
  }
  if (answer != nullptr) *answer = last_answer_;
  return true;
}

constexpr int kEndTries = 3;

void Sender::end_batch() {
  queue('B', "");
  for (int tries = 0; tries < kEndTries && !window_.empty(); ++tries) {
    if (!await_one()) return;
  }
  if (!window_.empty()) con_printf("\nNo answer to the end of the batch\n");
}

bool Sender::send_init() {
  const kermit::InitFields ours = kermit::our_offer(options_.seven_bit);
  link_.timeout_tenths = 50;
  std::string answer;
  if (!exchange('S', kermit::encode_init(ours), &answer)) return false;
  agreement_ = kermit::agree(ours, kermit::parse_init(answer));
  link_.apply(agreement_);
  agreed_ = true;
  packet_size_ = std::min(agreement_.max_packet, kFirstPacket);
  return true;
}

size_t Sender::encode_next(const uint8_t* bytes, size_t n, std::string* text, std::string* raw) {
  size_t taken = kermit::encode_data(agreement_.send, bytes, n, packet_size_, text);
  if (agreement_.send.bare_controls == 0) return taken;
  // Should it have to go again with every control prefixed, it must still
  // fit the receiver's limit.
  kermit::Prefixes prefixed = agreement_.send;
  prefixed.bare_controls = 0;
  std::string all_prefixed;
  const size_t fits =
      kermit::encode_data(prefixed, bytes, taken, agreement_.max_packet, &all_prefixed);
  if (fits < taken) {
    taken = fits;
    text->clear();
    kermit::encode_data(agreement_.send, bytes, taken, agreement_.max_packet, text);
  }
  raw->assign(reinterpret_cast<const char*>(bytes), taken);
  return taken;
}

bool Sender::send_data(File& file, uint64_t length, const char* name) {
  std::vector<uint8_t> buffer(kReadChunk);
  size_t have = 0;
  size_t at = 0;
  uint64_t done = 0;
  progress_.start(name, length);
  for (;;) {
    if (interrupted_) return true;
    if (at == have) {
      const long got = file.read(buffer.data(), buffer.size());
      if (got < 0) {
        link_.send_error("Read error");
        con_printf("\nRead error in %s\n", name);
        return false;
      }
      if (got == 0) break;
      have = static_cast<size_t>(got);
      at = 0;
    }
    while (window_.size() >= static_cast<size_t>(agreement_.window)) {
      if (!await_one()) return false;
    }
    std::string text;
    std::string raw;
    const size_t taken = encode_next(buffer.data() + at, have - at, &text, &raw);
    at += taken;
    done += taken;
    queue('D', std::move(text), std::move(raw));
    progress_.update(done);
  }
  while (!window_.empty()) {
    if (!await_one()) return false;
  }
  return true;
}

bool Sender::send_file(const std::string& path, bool* delivered) {
  *delivered = false;
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  File file;
  FileStatus status;
  if (!file.open_read(path.c_str()) || !file.status(&status)) {
    con_printf("Cannot open %s\n", path.c_str());
    return true;
  }
  std::string encoded;
  kermit::encode_data(agreement_.send, reinterpret_cast<const uint8_t*>(name.data()),
                      name.size(), agreement_.max_packet, &encoded);
  con_printf("Sending %s, %" PRIu64 " bytes\n", name.c_str(), status.size);
  if (!exchange('F', encoded)) return false;
  interrupted_ = false;
  if (agreement_.attributes) {
    kermit::Attributes attributes;
    attributes.has_length = true;
    attributes.length = status.size;
    attributes.modified = status.modified;
    std::string answer;
    if (!exchange('A', kermit::encode_attributes(attributes), &answer)) return false;
    if (!answer.empty() && answer[0] == 'N') {
      con_printf("Skipped %s (refused by the far end)\n", name.c_str());
      return exchange('Z', "D");
    }
  }
  const uint32_t started_at = time_of_day();
  if (!send_data(file, status.size, name.c_str())) return false;
  if (interrupted_) {
    con_printf("\n%s stopped by the far end\n", name.c_str());
    return exchange('Z', "D");
  }
  if (!exchange('Z', "")) return false;
  report_rate(status.size, started_at);
  *delivered = true;
  return true;
}

int Sender::run(const std::vector<std::string>& paths) {
  if (!options_.first_bytes.empty()) link_.preload(options_.first_bytes);
  if (!send_init()) return 0;
  int count = 0;
  for (const std::string& path : paths) {
    bool delivered = false;
    if (!send_file(path, &delivered)) return count;
    if (delivered) ++count;
    if (stop_batch_) break;
  }
  end_batch();
  return count;
}

}  // namespace

int kermit_send(const std::vector<std::string>& paths, const KermitOptions& options) {
  Sender sender(options);
  return sender.run(paths);
}

}  // namespace otty
