// The ZMODEM receiver against a scripted sender, the sender against a
// scripted receiver, and the two against each other over a noisy link.
#include "transfer/zmodem/zmodem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "batch_link.h"
#include "platform/files.h"
#include "transfer/batch.h"
#include "transfer/zmodem/frame.h"
#include "transfer_fixture.h"

namespace otty {
namespace {

// Runs the program's own receive and send calls against peers that live in the same process. What
// the program sends reaches a line's on_send hook as a chunk; the peer parses it with ZmReader,
// builds its reply with ZmEncoder and puts it back with inject. Faults are armed by setting a
// peer's fields before the transfer starts, and most disarm themselves when they fire, so the
// repeat goes through. A peer remembers how far its session has got, and attaching another one
// replaces the hook. The tests then compare files on disk, the headers or subpackets the peer
// recorded, and the messages on the fake screen.
constexpr int64_t kMtime = 1700000000;  // Unix seconds, as ZMODEM carries them

// Feeds a fixed run of bytes to a ZmReader. The timeout argument is ignored: past the end, get
// returns -1 at once, so a reader that wants more than the chunk holds stops instead of waiting.
// It keeps a view, not a copy, so the bytes must outlive it.
class StringSource : public ZmSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  int get(int) override { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : -1; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

struct Seen {
  int type;
  uint32_t position;
};

// Every header in bytes (the receiver sends nothing else).
std::vector<Seen> headers_in(std::string_view bytes) {
  // The end of bytes shows up as kZmTimeout, which ends the loop. Other negative results are
  // headers that could not be read; they are passed over and the scan goes on behind them.
  StringSource source(bytes);
  ZmReader reader(&source);
  std::vector<Seen> out;
  for (;;) {
    ZmHeader h;
    int type = reader.read_header(&h, 1);
    if (type == kZmTimeout) return out;
    if (type >= 0) out.push_back({type, h.position()});
  }
}

// Builds what a sender offers: a ZFILE header, then one subpacket with the name, a NUL, the file's
// facts and another NUL. The length is decimal and the time octal, so 5000 bytes at kMtime give
// "5000 14524770400 100644 0". The longest possible text is 52 characters, which fits info. The
// explicit lengths keep the NULs, which the receiver needs to split the fields.
std::string offer_of(const std::string& name, size_t length, int64_t mtime, bool crc32) {
  ZmEncoder out;
  out.binary_header(ZmHeader::flags(kZFile, kZcBin), crc32);
  char info[64];
  int n = std::snprintf(info, sizeof info, "%zu %llo 100644 0", length,
                        static_cast<unsigned long long>(mtime));
  std::string sub = name + '\0' + std::string(info, static_cast<size_t>(n)) + '\0';
  out.subpacket(reinterpret_cast<const uint8_t*>(sub.data()), sub.size(), kZCrcW, crc32);
  return out.take();
}

// A sender as lrzsz's sz behaves, with faults to order. It answers each
// header the program sends on the fake line.
class ScriptedSender {
 public:
  std::string name = "DATA.BIN";
  std::string data;
  // Lets a test announce a length that differs from what is really streamed; SIZE_MAX stands for
  // data.size().
  size_t announced = SIZE_MAX;  // the length offered, when not data's
  bool crc32 = true;
  // Also the grid for the fault positions. damage_at is compared for equality with the start of a
  // subpacket, so it has to be a multiple of block when streaming starts at 0; stop_at and
  // cancel_at act at the first start at or past them.
  size_t block = 1024;
  // Faults, each once.
  size_t damage_at = SIZE_MAX;  // the subpacket starting here is damaged
  bool lose_data_header = false;
  size_t stop_at = SIZE_MAX;  // goes silent after sending this much
  size_t cancel_at = SIZE_MAX;
  // The receiver's first ZFIN is lost, or arrives damaged (sz then sends
  // its ZFIN again); sz waits a minute for an answer either way.
  bool lose_fin_answer = false;
  bool garble_fin_answer = false;

  std::vector<Seen> seen;
  bool finished = false;

  // The hook holds a pointer to this object, so the sender must stay alive while the line can
  // still call it. One object plays one session: offered_, fin_sent_ and silent_ are not reset,
  // which is why tests that receive again make a new sender.
  void attach(FakeLine& line) {
    line.on_send = [this](FakeLine& l, std::string_view chunk) { answer(l, chunk); };
  }

 private:
  // A reply depends on the header and on how far the session has got. The first ZRINIT draws the
  // offer and the next one ZFIN; later ones draw nothing. ZSKIP is recorded without a reply, so
  // the batch moves on only when the receiver follows it with a ZRINIT.
  void answer(FakeLine& line, std::string_view chunk) {
    if (silent_) return;
    for (const Seen& h : headers_in(chunk)) {
      seen.push_back(h);
      if (h.type == kZRInit && !offered_) {
        offered_ = true;
        line.inject(offer_of(name, announced == SIZE_MAX ? data.size() : announced, kMtime, crc32));
      } else if (h.type == kZRInit && !fin_sent_) {
        // After the file, or after a ZSKIP: the batch ends.
        fin_sent_ = true;
        ZmEncoder out;
        out.hex_header(ZmHeader::at(kZFin, 0));
        line.inject(out.take());
      } else if (h.type == kZRPos) {
        // Each ZRPOS starts a new stream from the position asked for, whether it accepts the
        // offer, resumes a partial or asks for a repeat after damage.
        stream(line, h.position);
      } else if (h.type == kZFin && lose_fin_answer) {
        // Nothing is sent back, so the receiver gets past this point only by sending its ZFIN a
        // second time on its own. With the flag cleared, that second one reaches the last branch
        // and draws the "OO".
        lose_fin_answer = false;
      } else if (h.type == kZFin && garble_fin_answer) {
        garble_fin_answer = false;
        ZmEncoder out;
        out.hex_header(ZmHeader::at(kZFin, 0));
        line.inject(out.take());
      } else if (h.type == kZFin) {
        line.inject("OO");
        finished = true;
      }
    }
  }

  // Collects everything from the given position to the end of the file, or to a fault, and injects
  // it in one go. A ZRPOS for damage in the middle is therefore answered when the rest of the old
  // stream has already been queued. The position must not lie past the end of data, because the
  // remaining length is an unsigned subtraction. Empty data still gives one subpacket of 0 bytes
  // and a ZEOF at 0.
  void stream(FakeLine& line, uint32_t from) {
    ZmEncoder out;
    // Without the header the subpackets and the ZEOF still go out, so the receiver sees data that
    // belongs to no frame it knows.
    if (lose_data_header) {
      lose_data_header = false;
    } else {
      out.binary_header(ZmHeader::at(kZData, from), crc32);
    }
    std::string bytes = out.take();
    for (size_t pos = from;;) {
      // Both checks come before the subpacket at pos is built, so what has gone out ends exactly
      // there. With blocks of 1024 and stop_at 3072, the subpackets at 0, 1024 and 2048 are sent
      // and the one at 3072 is not.
      if (pos >= cancel_at) {
        cancel_at = SIZE_MAX;
        out.cancel();
        bytes += out.take();
        break;
      }
      if (pos >= stop_at) {
        // Silence lasts for the rest of the session: answer returns at once from now on, so
        // repeated ZRPOS headers get no reply and the receiver has to give up by itself.
        silent_ = true;
        break;
      }
      const size_t n = std::min(block, data.size() - pos);
      const bool last = pos + n >= data.size();
      // ZCRCG says that more follows at once and no answer is wanted; ZCRCE closes the frame, so
      // the ZEOF header can come next.
      out.subpacket(reinterpret_cast<const uint8_t*>(data.data()) + pos, n, last ? kZCrcE : kZCrcG,
                    crc32);
      std::string sub = out.take();
      // Disarmed before the bit is flipped, so the same subpacket is intact when it is streamed
      // again. Flipping one bit in the middle keeps the length and spoils the check.
      if (pos == damage_at) {
        damage_at = SIZE_MAX;
        sub[sub.size() / 2] ^= 0x20;
      }
      bytes += sub;
      pos += n;
      if (last) {
        // pos has already moved past the last subpacket, so the ZEOF carries the file's full
        // length, counted from 0 even when streaming began further on.
        out.binary_header(ZmHeader::at(kZEof, static_cast<uint32_t>(pos)), crc32);
        bytes += out.take();
        break;
      }
    }
    line.inject(bytes);
  }

  bool offered_ = false;
  bool fin_sent_ = false;
  bool silent_ = false;
};

class ZmodemReceiveTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    peer.data = pattern_bytes(5000, 3);
    peer.attach(fake_.line);
  }
  int receive() { return zmodem_receive(); }
  ScriptedSender peer;
};

int count_of(const std::vector<Seen>& seen, int type) {
  int n = 0;
  for (const Seen& h : seen) n += h.type == type ? 1 : 0;
  return n;
}

TEST_F(ZmodemReceiveTest, TakesAFileWithItsTimeInEitherCheck) {
  // The second pass meets the DATA.BIN left by the first. A receive started without the true
  // argument replaces it, so both passes use the same name.
  for (bool crc32 : {true, false}) {
    SCOPED_TRACE(crc32);
    ScriptedSender fresh;
    fresh.data = pattern_bytes(5000, 3);
    fresh.crc32 = crc32;
    fresh.attach(fake_.line);
    EXPECT_EQ(receive(), 1);
    EXPECT_EQ(read_file("DATA.BIN"), fresh.data);
    FileStatus st;
    ASSERT_EQ(file_stat("DATA.BIN", &st), 0);
    EXPECT_EQ(st.modified, kMtime);
    EXPECT_FALSE(exists("-DATA.BIN"));
    EXPECT_TRUE(fresh.finished);  // ZFIN answered, "OO" taken
  }
}

// What a far end offers never replaces what it must not: a file here (when
// the receive began by itself), a directory, another file's partial, or
// bytes past the length it announced.
TEST_F(ZmodemReceiveTest, OffersKeepWhatIsHere) {
  write_file("DATA.BIN", "old");
  // The argument true marks a receive that began by itself. The old file then stays and the new
  // one takes the next free name, here DATA.BIN.1.
  EXPECT_EQ(zmodem_receive(true), 1);
  EXPECT_EQ(read_file("DATA.BIN"), "old");
  EXPECT_EQ(read_file("DATA.BIN.1"), peer.data);
  EXPECT_NE(fake_.console.screen.find("DATA.BIN exists: received as DATA.BIN.1"), std::string::npos);

  // This file sits under the temporary name but was written just now, so its time does not match
  // the offer's. The receiver has to work under some other temporary name and leave this one as it
  // is.
  write_file("-DATA.BIN", "another file's partial");
  ScriptedSender again;
  again.data = peer.data;
  again.attach(fake_.line);
  EXPECT_EQ(receive(), 1);  // the operator's R replaces
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  EXPECT_EQ(read_file("-DATA.BIN"), "another file's partial");

  ScriptedSender longer;
  longer.name = "SHORT.TXT";
  longer.data = pattern_bytes(5000, 4);
  // The sender announces 10 bytes and streams 5000. The file must be given up with one ZSKIP, and
  // at most the 10 announced bytes may reach the disk.
  longer.announced = 10;
  longer.attach(fake_.line);
  EXPECT_EQ(receive(), 0);
  EXPECT_FALSE(exists("SHORT.TXT"));
  EXPECT_LE(read_file("-SHORT.TXT").size(), 10u);
  EXPECT_EQ(count_of(longer.seen, kZSkip), 1);

  std::filesystem::create_directory("ADIR");
  ScriptedSender into_dir;
  into_dir.name = "ADIR";
  into_dir.data = "x";
  into_dir.attach(fake_.line);
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(count_of(into_dir.seen, kZSkip), 1);
  // No temporary file and no rename message: the directory has to be noticed when the offer
  // arrives, not after the data has been taken.
  EXPECT_FALSE(exists("-ADIR"));
  EXPECT_EQ(fake_.console.screen.find("Cannot rename"), std::string::npos);
}

TEST_F(ZmodemReceiveTest, ALostOrDamagedZfinAnswerIsSentAgain) {
  for (bool lose : {true, false}) {
    SCOPED_TRACE(lose);
    ScriptedSender fresh;
    fresh.data = pattern_bytes(100, 3);
    fresh.lose_fin_answer = lose;
    fresh.garble_fin_answer = !lose;
    fresh.attach(fake_.line);
    EXPECT_EQ(receive(), 1);
    EXPECT_TRUE(fresh.finished);
  }
}

TEST_F(ZmodemReceiveTest, ADamagedSubpacketIsAskedForAgainFromTheLastGoodPosition) {
  // The third subpacket is spoiled. The 2048 bytes before it are good, so exactly two ZRPOS are
  // expected: 0 for the offer and 2048 for the repeat. Asking from 0 again would also deliver the
  // file, and only the list of positions shows the difference.
  peer.damage_at = 2048;
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  std::vector<uint32_t> rpos;
  for (const Seen& h : peer.seen) {
    if (h.type == kZRPos) rpos.push_back(h.position);
  }
  EXPECT_EQ(rpos, (std::vector<uint32_t>{0, 2048}));
}

TEST_F(ZmodemReceiveTest, ALostDataHeaderIsRecoveredByZrpos) {
  peer.lose_data_header = true;
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  EXPECT_GE(count_of(peer.seen, kZRPos), 2);
}

TEST_F(ZmodemReceiveTest, ACutOffBatchKeepsThePartialAndTheSameFileResumes) {
  write_file("DATA.BIN", "the old file");
  // A multiple of the block size, so the partial is exactly three whole subpackets, 3072 bytes.
  peer.stop_at = 3072;
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(read_file("DATA.BIN"), "the old file");  // untouched
  EXPECT_EQ(read_file("-DATA.BIN"), peer.data.substr(0, 3072));
  EXPECT_NE(fake_.console.screen.find("Too many errors"), std::string::npos);

  ScriptedSender again;
  again.data = peer.data;
  again.attach(fake_.line);
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  ASSERT_GE(count_of(again.seen, kZRPos), 1);
  for (const Seen& h : again.seen) {
    // Only the first ZRPOS tells whether the partial was used; later ones would be repairs within
    // the transfer.
    if (h.type == kZRPos) {
      EXPECT_EQ(h.position, 3072u);  // resumed, not started over
      break;
    }
  }
}

TEST_F(ZmodemReceiveTest, APartialOfAnotherFileIsNotResumed) {
  write_file("-DATA.BIN", "something else");  // no matching time
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  // Entry 0 is the ZRINIT that drew the offer and entry 1 is the receiver's answer to it. Position
  // 0 means that the bytes found under the temporary name were not built upon.
  EXPECT_EQ(peer.seen[1].type, kZRPos);
  EXPECT_EQ(peer.seen[1].position, 0u);
}

// A link planted as the temporary name is neither followed nor resumed
// through, even when what it points at looks like this file's partial.
TEST_F(ZmodemReceiveTest, ALinkPlantedAsThePartialIsNotWrittenThrough) {
  write_file("victim.bin", "kept");
  // The target gets the offer's time and is shorter than the offered file, so a check that
  // followed the link would take it for a partial to resume at 4.
  std::filesystem::last_write_time(
      "victim.bin", std::filesystem::file_time_type::clock::from_sys(
                        std::chrono::system_clock::from_time_t(kMtime)));
  std::filesystem::create_symlink("victim.bin", "-DATA.BIN");
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  EXPECT_EQ(read_file("victim.bin"), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink("-DATA.BIN"));

  // The first link is still in place, so now two temporary names are taken. This one points at
  // nothing: creating a file through it would make planted.bin, whose absence is checked below.
  std::filesystem::create_symlink("planted.bin", "-DATA.BIN.1");
  std::filesystem::remove("DATA.BIN");
  ScriptedSender again;
  again.data = peer.data;
  again.attach(fake_.line);
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(read_file("DATA.BIN"), peer.data);
  EXPECT_FALSE(exists("planted.bin"));
}

TEST_F(ZmodemReceiveTest, CancelByTheSenderEndsTheBatchAndKeepsThePartial) {
  peer.cancel_at = 2048;
  EXPECT_EQ(receive(), 0);
  EXPECT_NE(fake_.console.screen.find("Cancelled by the far end"), std::string::npos);
  EXPECT_EQ(read_file("-DATA.BIN"), peer.data.substr(0, 2048));
  EXPECT_FALSE(exists("DATA.BIN"));
}

// File data is written in large pieces: a full disk still ends the batch,
// with what was written kept under the temporary name.
TEST_F(ZmodemReceiveTest, AWriteErrorEndsTheBatchAndKeepsWhatWasWritten) {
  peer.data = pattern_bytes(50000, 5);
  constexpr rlim_t kLimit = 40000;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. Ignored, it
  // leaves write to fail with an error the receiver can report. A write that crosses the limit is
  // cut short at it, hence exactly 40000 bytes in the partial.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int received = receive();
  // The limit holds for the whole process, so it is lifted before the checks; otherwise it would
  // also apply to whatever the test run itself writes to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(received, 0);
  EXPECT_NE(fake_.console.screen.find("Write error (disk full?)"), std::string::npos);
  EXPECT_EQ(read_file("-DATA.BIN"), peer.data.substr(0, kLimit));
  EXPECT_FALSE(exists("DATA.BIN"));
}

TEST_F(ZmodemReceiveTest, UnsafeNamesAreSkippedOrReducedToTheirFileNamePart) {
  struct Case {
    const char* offered;
    const char* lands_as;  // null: skipped
  };
  // A path is cut down to its last part, with either kind of slash, before the name is judged:
  // "sub/system.orv" is refused although its directory part is harmless, and "../../etc/passwd"
  // lands here as passwd.
  const Case cases[] = {
      {"../../etc/passwd", "passwd"},
      {"dir\\sub\\A.TXT", "A.TXT"},
      {".profile", nullptr},
      {"CONFIG.ORV", nullptr},
      {"sub/system.orv", nullptr},
      {"NODELIST.BBS", nullptr},
      {"", nullptr},
      {"-x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    ScriptedSender fresh;
    fresh.name = c.offered;
    fresh.data = "payload";
    fresh.attach(fake_.line);
    EXPECT_EQ(receive(), c.lands_as != nullptr ? 1 : 0);
    if (c.lands_as != nullptr) {
      EXPECT_EQ(read_file(c.lands_as), "payload");
    } else {
      EXPECT_EQ(count_of(fresh.seen, kZSkip), 1);
    }
  }
  // Looks at the whole directory, so a skipped offer that left a temporary file behind would fail
  // here too.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "passwd" || name == "A.TXT") << name;
  }
}

// A sender that sends endless garbage, or frames from elsewhere once asked
// for its data: the receive ends by itself in bounded time, no Escape needed.
TEST_F(ZmodemReceiveTest, EndlessGarbageEndsTheReceive) {
  ZmEncoder out;
  // A well-formed ZDATA header for position 4096, sent when the receiver has asked for 0. It tests
  // that valid headers at the wrong place count towards giving up and do not keep the receive
  // alive.
  out.binary_header(ZmHeader::at(kZData, 4096), true);
  const std::string kGarbage(1000, 'g');
  struct Case {
    bool from_start;
    std::string stream;
    const char* message;
  } cases[] = {
      {true, kGarbage, "No ZMODEM sender answered"},
      {false, kGarbage, "Too many errors"},
      {false, out.take() + kGarbage, "Too many errors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // While this is false the peer plays a normal sender and makes its offer; the first ZRPOS
    // turns it true and the flood begins. Starting with true means that no offer is ever made.
    bool asked = c.from_start;
    fake_.line.on_send = [&](FakeLine& line, std::string_view chunk) {
      for (const Seen& h : headers_in(chunk)) {
        if (h.type == kZRInit && !asked) line.inject(offer_of("DATA.BIN", 5000, kMtime, true));
        asked = asked || h.type == kZRPos;
      }
    };
    fake_.line.on_wait = [&](FakeLine& line) {
      // Refills only an empty queue, so input never runs dry and never piles up either.
      if (asked && line.pending_input() == 0) line.inject(c.stream, 10);  // 100 kB/s
    };
    const int64_t started = fake_.clock.now_ms();
    fake_.clock.set_limit_ms(started + 600'000);  // a runaway aborts
    fake_.console.screen.clear();
    EXPECT_EQ(receive(), 0);
    EXPECT_NE(fake_.console.screen.find(c.message), std::string::npos) << fake_.console.screen;
    EXPECT_LT(fake_.clock.now_ms() - started, 120'000);
    // The hook refers to c and asked, which end with this pass of the loop.
    fake_.line.on_wait = nullptr;
  }
}

// With the hook removed nothing answers, so the line's record of sent bytes holds every attempt:
// six ZRINIT headers before the receiver gives up.
TEST_F(ZmodemReceiveTest, SilenceEndsAfterItsInvitations) {
  fake_.line.on_send = nullptr;
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(count_of(headers_in(fake_.line.sent()), kZRInit), 6);
  EXPECT_NE(fake_.console.screen.find("No ZMODEM sender answered"), std::string::npos);
}

// A receiver as lrzsz's rz behaves, with faults to order.
class ScriptedReceiver {
 public:
  uint8_t flags = kCanFdx | kCanOvIo | kCanFc32;
  // Buffer size announced in the first two bytes of ZRINIT, low byte first: 4096 goes out as 0x00,
  // 0x10. With 0 the sender need not pause for the buffer.
  uint16_t window = 0;
  uint32_t resume_at = 0;
  std::string skip_name;
  // UINT32_MAX means off, since no 32-bit position can exceed it. rewind_to must be at least
  // resume_at, because data_ begins there.
  uint32_t rewind_at = UINT32_MAX;  // once past here, asks to go back to rewind_to
  uint32_t rewind_to = 0;
  bool lose_first_ack = false;
  // Its first ZRPOS (from rewind_at) is lost on the line. Like rz, it asks
  // again after 10 s without a header; any header, even a ZEOF from the
  // wrong place, restarts that wait.
  bool lose_first_rpos = false;
  int rpos_sent = 0;

  std::map<std::string, std::string> files;  // what arrived, from resume_at on
  std::vector<std::string> offers;           // the ZFILE subpackets
  std::vector<size_t> sizes;                 // of the data subpackets
  bool got_oo = false;
  bool damaged = false;

  void attach(FakeLine& line, FakeClock* clock) {
    clock_ = clock;
    line.on_send = [this](FakeLine& l, std::string_view chunk) { answer(l, chunk); };
    // Runs while the sender waits. lost_rpos_ stays set after asking, so the request is repeated
    // every 10 s until a ZDATA arrives at the right position.
    line.on_wait = [this](FakeLine& l) {
      if (lost_rpos_ && clock_->now_ms() - last_header_ms_ > 10000) {
        last_header_ms_ = clock_->now_ms();
        ++rpos_sent;
        send(l, ZmHeader::at(kZRPos, pos_));
      }
    };
  }

 private:
  void send(FakeLine& line, const ZmHeader& h) {
    ZmEncoder out;
    out.hex_header(h);
    line.inject(out.take());
  }

  // Takes in one chunk and answers it. The reader is new for each chunk, so a header or a
  // subpacket must lie whole within one; what lasts between chunks is in_frame_, crc32_ and pos_.
  // "OO" counts only when it comes as a chunk of its own.
  void answer(FakeLine& line, std::string_view chunk) {
    if (chunk == "OO") got_oo = true;
    StringSource source(chunk);
    ZmReader reader(&source);
    uint8_t buffer[kZMaxSubpacket];
    size_t n = 0;
    for (;;) {
      if (in_frame_) {
        int end = reader.read_subpacket(buffer, sizeof buffer, &n, crc32_, 1);
        // The chunk ended between subpackets. in_frame_ stays true, so the next chunk is read as
        // more data of the same frame.
        if (end == kZmTimeout) return;
        if (end < 0) {
          damaged = true;
          return;
        }
        sizes.push_back(n);
        data_.append(reinterpret_cast<char*>(buffer), n);
        pos_ += static_cast<uint32_t>(n);
        // Plays damage found late. With rewind_at 6000, rewind_to 3072 and resume_at 0, the first
        // subpacket that takes pos_ past 6000 cuts data_ back to 3072 bytes. Leaving the frame
        // makes later data of the old stream count for nothing until a ZDATA for 3072 arrives.
        if (pos_ > rewind_at) {
          rewind_at = UINT32_MAX;
          data_.resize(rewind_to - resume_at);
          pos_ = rewind_to;
          in_frame_ = false;
          last_header_ms_ = clock_->now_ms();
          if (lose_first_rpos) {
            lose_first_rpos = false;
            lost_rpos_ = true;
          } else {
            ++rpos_sent;
            send(line, ZmHeader::at(kZRPos, pos_));
          }
          return;  // the rest of this chunk is past the damage
        }
        // ZCRCW and ZCRCQ ask for a ZACK, ZCRCG and ZCRCE do not. Separately, ZCRCW and ZCRCE end
        // the frame, so a header is expected next.
        if (end == kZCrcW || end == kZCrcQ) {
          if (lose_first_ack) {
            lose_first_ack = false;
          } else {
            send(line, ZmHeader::at(kZAck, pos_));
          }
        }
        if (end == kZCrcW || end == kZCrcE) in_frame_ = false;
        continue;
      }
      ZmHeader h;
      bool crc32 = false;
      int type = reader.read_header(&h, 1, &crc32);
      if (type == kZmTimeout) return;
      if (type >= 0) last_header_ms_ = clock_->now_ms();
      if (type == kZRqInit) {
        ZmHeader init = ZmHeader::flags(kZRInit, flags);
        init.p[0] = static_cast<uint8_t>(window);
        init.p[1] = static_cast<uint8_t>(window >> 8);
        send(line, init);
      } else if (type == kZFile) {
        reader.read_subpacket(buffer, sizeof buffer, &n, crc32, 1);
        offers.emplace_back(reinterpret_cast<char*>(buffer), n);
        // The subpacket holds the name, a NUL and the file's facts; c_str() stops at the first NUL
        // and leaves the name alone.
        name_ = offers.back().c_str();
        if (name_ == skip_name) {
          send(line, ZmHeader::at(kZSkip, 0));
        } else {
          data_.clear();
          pos_ = resume_at;
          send(line, ZmHeader::at(kZRPos, pos_));
        }
      } else if (type == kZData) {
        // A frame that starts anywhere but at pos_ is not entered and draws no reply, so data the
        // sender had under way before a rewind is never appended. The header's check width is kept
        // for the subpackets that follow.
        in_frame_ = h.position() == pos_;
        if (in_frame_) lost_rpos_ = false;
        crc32_ = crc32;
      } else if (type == kZEof && h.position() == pos_) {
        files[name_] = data_;
        send(line, ZmHeader::flags(kZRInit, flags));
      } else if (type == kZFin) {
        send(line, ZmHeader::at(kZFin, 0));
      }
    }
  }

  FakeClock* clock_ = nullptr;
  int64_t last_header_ms_ = 0;
  bool lost_rpos_ = false;
  bool in_frame_ = false;
  bool crc32_ = false;
  uint32_t pos_ = 0;
  std::string name_;
  std::string data_;
};

class ZmodemSendTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    std::filesystem::create_directory("out");
    peer.attach(fake_.line, &fake_.clock);
  }
  // The seed depends on the size, so files of different sizes also differ in content. The time is
  // set an hour back, so an offer carrying the current time instead of the file's would show.
  std::string make(const std::string& name, size_t size) {
    std::string data = pattern_bytes(size, static_cast<uint32_t>(size + 11));
    write_file("out/" + name, data);
    std::filesystem::last_write_time(
        "out/" + name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return data;
  }
  ScriptedReceiver peer;
};

TEST_F(ZmodemSendTest, SendsABatchWithNamesLengthsAndTimesThenEndsTheSession) {
  std::map<std::string, std::string> made;
  for (size_t size : {0, 1, 1024, 5000})
    made["F" + std::to_string(size)] = make("F" + std::to_string(size), size);
  std::vector<std::string> paths;
  // The map yields F0, F1, F1024, F5000, so the last offer, index 3, is the one examined below.
  for (const auto& [name, data] : made) paths.push_back("out/" + name);
  EXPECT_EQ(zmodem_send(paths), 4);
  EXPECT_EQ(peer.files, made);
  EXPECT_TRUE(peer.got_oo);
  EXPECT_FALSE(peer.damaged);
  ASSERT_EQ(peer.offers.size(), 4u);
  FileStatus st;
  ASSERT_EQ(file_stat("out/F5000", &st), 0);
  char info[64];
  std::snprintf(info, sizeof info, "5000 %llo ", static_cast<unsigned long long>(st.modified));
  const std::string offer = peer.offers[3];
  // The length 6 takes the NUL into the comparison. info ends in a space, so the octal time has to
  // match as a whole and not just as a prefix.
  EXPECT_EQ(offer.substr(0, 6), std::string("F5000\0", 6));
  EXPECT_EQ(offer.substr(6, std::strlen(info)), info);
}

TEST_F(ZmodemSendTest, GoesBackOnZrposMidStreamWithSmallerSubpackets) {
  const std::string data = make("A", 20000);
  peer.rewind_at = 6000;
  peer.rewind_to = 3072;
  EXPECT_EQ(zmodem_send({"out/A"}), 1);
  EXPECT_EQ(peer.files["A"], data);
  const size_t before = peer.sizes.front();
  size_t after_rewind = 0;
  // Leaves out the last subpacket, which can be short merely because the file ends: 20000 is not a
  // multiple of 1024. A shorter one before it shows that the sender reduced its size after the
  // ZRPOS.
  for (size_t i = 0; i + 1 < peer.sizes.size(); ++i) {
    if (peer.sizes[i] < before) {
      after_rewind = peer.sizes[i];
      break;
    }
  }
  EXPECT_EQ(before, 1024u);
  EXPECT_GT(after_rewind, 0u);
  EXPECT_LT(after_rewind, 1024u);
}

// On a clean line subpackets grow from 1 KiB to what the receiver's buffer
// takes, 8 KiB at most (a buffer of 0: no limit).
TEST_F(ZmodemSendTest, SubpacketsGrowToWhatTheReceiversBufferTakes) {
  const std::string data = make("A", 200000);
  for (auto [window, largest] : {std::pair<uint16_t, size_t>{0, 8192}, {4096, 4096}, {1024, 1024},
                                 {65535, 8192}}) {
    SCOPED_TRACE(window);
    peer.window = window;
    // One receiver serves all four rounds. Sizes left from an earlier round would spoil both the
    // first and the largest value checked here.
    peer.sizes.clear();
    peer.files.clear();
    EXPECT_EQ(zmodem_send({"out/A"}), 1);
    EXPECT_TRUE(peer.files["A"] == data);
    ASSERT_FALSE(peer.sizes.empty());
    EXPECT_EQ(peer.sizes.front(), 1024u);
    EXPECT_EQ(*std::max_element(peer.sizes.begin(), peer.sizes.end()), largest);
  }
}

TEST_F(ZmodemSendTest, ALostZackWithAWindowDoesNotStopTheFile) {
  const std::string data = make("A", 9000);
  // 9000 bytes do not fit into a buffer of 2048, so the sender has to pause for ZACKs on the way.
  // The first never comes, and the file must still arrive.
  peer.window = 2048;
  peer.lose_first_ack = true;
  EXPECT_EQ(zmodem_send({"out/A"}), 1);
  EXPECT_EQ(peer.files["A"], data);
  for (size_t n : peer.sizes) EXPECT_LE(n, 2048u);
}

// The receiver's ZRPOS is lost and the sender reaches the end: a ZEOF sent
// again as often as the receiver's own wait would keep it from asking again.
TEST_F(ZmodemSendTest, ALostZrposBeforeZeofIsAskedForAgainAndTheFileArrives) {
  const std::string data = make("A", 20000);
  peer.rewind_at = 6000;
  peer.rewind_to = 3072;
  peer.lose_first_rpos = true;
  EXPECT_EQ(zmodem_send({"out/A"}), 1);
  EXPECT_TRUE(peer.files["A"] == data);
  // The lost request is not counted by rpos_sent, so 1 means a single repeat sent from on_wait.
  EXPECT_EQ(peer.rpos_sent, 1);  // asked again once, after its wait
}

TEST_F(ZmodemSendTest, ASkippedFileIsNotCountedAndTheNextFollows) {
  make("A", 100);
  const std::string b = make("B", 200);
  peer.skip_name = "A";
  EXPECT_EQ(zmodem_send({"out/A", "out/B"}), 1);
  EXPECT_EQ(peer.files.count("A"), 0u);
  EXPECT_EQ(peer.files["B"], b);
  EXPECT_NE(fake_.console.screen.find("out/A skipped by the far end"), std::string::npos);
}

// "*.* *.*" from the line over 1,001 files: each sent once, the first
// 1,000 only, and the rest named in one line.
TEST_F(ZmodemSendTest, ARequestFromTheLineStartsAtMostAThousandFiles) {
  // Runs to 1000 inclusive, which makes 1001 files, one over the limit. Both patterns match each
  // of them, so equal counts of offers and distinct names show that none went twice.
  for (int i = 0; i <= 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    write_file("out/" + std::string(name), "x");
  }
  std::filesystem::current_path("out");
  EXPECT_EQ(transmit_files(kZmodem, "*.* *.*", NameScope::kThisDirectory), 1000);
  EXPECT_EQ(peer.offers.size(), 1000u);
  EXPECT_EQ(peer.files.size(), 1000u);
  const std::string& screen = fake_.console.screen;
  const size_t over = screen.find("Not sent (a request starts at most 1000 files): 1 more: F");
  EXPECT_NE(over, std::string::npos);
  EXPECT_EQ(screen.find("Not sent", over + 1), std::string::npos);
}

// A receiver that at some point sends only garbage, fast or a byte at a
// time: each wait of the sender for it ends by itself.
TEST_F(ZmodemSendTest, EndlessGarbageFromTheReceiverEndsTheSession) {
  make("A", 3000);
  const std::string kFast(1000, 'g');
  struct Case {
    int after;  // the header of ours that the garbage answers
    // Brace initialisation keeps the temporary made from "g" alive as long as cases itself, so the
    // reference stays valid in the loop.
    const std::string& bytes;
    int64_t every_ms;
    const char* message;
  } cases[] = {
      {kZRqInit, kFast, 10, "No ZMODEM receiver answered"},
      {kZFile, kFast, 10, "No answer to the offer of out/A"},
      {kZData, kFast, 10, "Too many errors"},
      {kZData, "g", 5000, "Too many errors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    bool flooding = false;
    fake_.line.on_send = [&](FakeLine& line, std::string_view chunk) {
      for (const Seen& h : headers_in(chunk)) {
        // Set before the replies below, so the header that starts the flood gets no proper answer
        // itself.
        flooding = flooding || h.type == c.after;
        ZmEncoder out;
        if (h.type == kZRqInit && !flooding) {
          out.hex_header(ZmHeader::flags(kZRInit, kCanFdx | kCanOvIo));
        }
        if (h.type == kZFile && !flooding) out.hex_header(ZmHeader::at(kZRPos, 0));
        line.inject(out.take());
      }
    };
    fake_.line.on_wait = [&](FakeLine& line) {
      if (flooding && line.pending_input() == 0) line.inject(c.bytes, c.every_ms);
    };
    const int64_t started = fake_.clock.now_ms();
    fake_.clock.set_limit_ms(started + 600'000);  // a runaway aborts
    fake_.console.screen.clear();
    EXPECT_EQ(zmodem_send({"out/A"}), 0);
    EXPECT_NE(fake_.console.screen.find(c.message), std::string::npos) << fake_.console.screen;
    EXPECT_LT(fake_.clock.now_ms() - started, 300'000);
  }
}

TEST_F(ZmodemSendTest, ResumesFromThePositionTheReceiverOffers) {
  const std::string data = make("A", 10000);
  peer.resume_at = 4096;
  EXPECT_EQ(zmodem_send({"out/A"}), 1);
  // The receiver stores only what came after position 4096. That the file was recorded at all
  // shows that the ZEOF still carried the full 10000.
  EXPECT_EQ(peer.files["A"], data.substr(4096));
}

TEST_F(ZmodemSendTest, EscapesEveryControlCharacterWhenTheReceiverAsks) {
  std::string all;
  // All 256 byte values, 16 times over.
  for (int i = 0; i < 4096; ++i) all += static_cast<char>(i & 0xFF);
  write_file("out/A", all);
  peer.flags |= kEscCtl;
  EXPECT_EQ(zmodem_send({"out/A"}), 1);
  EXPECT_EQ(peer.files["A"], all);
  // Past the session start, control characters travel only as ZDLE pairs
  // or as the CR, LF and XON of hex headers.
  const std::string& sent = fake_.line.sent();
  // Starts at the first ZFILE header in binary form with a 32-bit check: ZDLE, 'C', type 4. The
  // literal is in two parts because "\x18C" would be read as one hex escape.
  for (size_t i = sent.find("\x18"
                            "C\x04");
       i < sent.size(); ++i) {
    auto c = static_cast<uint8_t>(sent[i]);
    if (c == kZDle) {
      // The byte after a ZDLE belongs to the pair and is not judged. The mask 0x60 picks out 0x00
      // to 0x1F and 0x80 to 0x9F; 0x8A is LF with the high bit set.
      ++i;
    } else if ((c & 0x60) == 0) {
      EXPECT_TRUE(c == '\r' || c == 0x8A || c == 0x11) << i;
    }
  }
}

TEST_F(ZmodemSendTest, NoReceiverMeansNoFilesAfterItsTries) {
  make("A", 10);
  fake_.line.on_send = nullptr;
  EXPECT_EQ(zmodem_send({"out/A"}), 0);
  EXPECT_NE(fake_.console.screen.find("No ZMODEM receiver answered"), std::string::npos);
}

// Our sender to our receiver over a link that damages bytes now and then:
// every file arrives whole.
class ZmodemLink : public TempDirTest {};

TEST_F(ZmodemLink, BatchArrivesWholeOverANoisyLink) {
  std::filesystem::create_directory("out");
  std::map<std::string, std::string> made;
  for (size_t size : {3000, 0, 70000}) {
    std::string name = "N" + std::to_string(size);
    made[name] = pattern_bytes(size, static_cast<uint32_t>(size));
    write_file("out/" + name, made[name]);
  }
  LinkedPair pair;
  std::mt19937 random(5);
  for (int i = 0; i < 2; ++i) {
    FakeLine& other = pair.end(1 - i).line;
    // Damages a copy in both directions, so requests and answers suffer as well as data. At one
    // byte in 2000, a stretch of 1024 bytes gets through untouched about 60 % of the time and one
    // of 8192 about 2 %, so large subpackets hardly ever survive. The fixed seed sets the sequence
    // of random numbers.
    pair.end(i).line.on_send = [&other, &random](FakeLine&, std::string_view chunk) {
      std::string bytes(chunk);
      for (char& c : bytes) {
        if (random() % 2000 == 0) c = static_cast<char>(random());
      }
      other.inject(bytes);
    };
  }
  int sent = -1;
  int received = -1;
  std::filesystem::create_directory("in");
  // The working directory is the process's: the sender names its files in full.
  const std::string out = dir() + "/out/";
  pair.run(
      [&] {
        sent = zmodem_send({out + "N3000", out + "N0", out + "N70000"});
      },
      [&] {
        std::filesystem::current_path("in");
        received = zmodem_receive();
      });
  // The receiver's side moved the whole process into "in"; the paths checked below are relative to
  // the test's own directory.
  std::filesystem::current_path(dir());
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(received, 3);
  for (const auto& [name, data] : made) EXPECT_TRUE(read_file("in/" + name) == data) << name;
  if (HasFailure()) {
    std::printf("--- sender:\n%s\n--- receiver:\n%s\n", pair.end(0).console.screen.c_str(),
                pair.end(1).console.screen.c_str());
  }
}

}  // namespace
}  // namespace otty
