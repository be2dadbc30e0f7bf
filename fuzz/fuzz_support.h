// What every fuzz target shares: a scratch directory, the fake platform, a
// reader for structured inputs, and a scripted peer on the fake line.
//
// Inputs are read front to back by ByteReader; a used-up input reads as
// zeros, so every byte string is a valid input.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/system_state.h"
#include "nodelist/compiler.h"
#include "nodelist/node_files.h"
#include "nodelist/user_list.h"
#include "platform/fake_platform.h"
#include "serial/serial.h"
#include "support/block_frames.h"
#include "transfer/frame.h"

namespace otty::fuzz {

// A property the code must keep: a violation is a finding.
#define FUZZ_REQUIRE(condition)                                                               \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)

// One directory per process, emptied before each input and made current.
class Scratch {
 public:
  static Scratch& get() {
    static Scratch scratch;
    return scratch;
  }
  const std::string& path() const { return path_; }

  // Empties the directory and makes it current until the visit ends: the
  // fuzzer reads its corpus by relative paths between inputs.
  class Visit {
   public:
    explicit Visit(const std::string& path) : previous_(std::filesystem::current_path()) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
      }
      std::filesystem::current_path(path);
    }
    ~Visit() { std::filesystem::current_path(previous_); }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

   private:
    std::filesystem::path previous_;
  };
  Visit enter_empty() { return Visit(path_); }

  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "otty-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string path_;
};

// The program-wide records back to how start-up finds them.
inline void reset_program_state() {
  netlist_file.close();
  nodelist_file.close();
  close_user_lists();
  config = Config{};
  system_state = SystemState{};
  state_loaded = false;
  transfer_method = kHalyxlink;
}

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  // Up to n bytes (fewer at the end of the input).
  std::string bytes(size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  // A length byte, then that many bytes.
  std::string counted() { return bytes(u8()); }
  // Everything not read yet.
  std::string rest() { return bytes(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Splits text at a separator byte into the parts of a multi-file input.
inline std::vector<std::string> split_parts(std::string_view text, char separator, size_t parts) {
  std::vector<std::string> out;
  while (out.size() + 1 < parts) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    out.emplace_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  out.emplace_back(text);
  out.resize(parts);
  return out;
}

// What the far end does each time the program waits with nothing to read:
// one step of a script taken from the input.
//
//   0 raw      length byte, bytes
//   1 block    mode byte (odd: CRC), number byte, counted data (padded with SUB)
//   2 info     mode byte, length u32, time u32, counted name: block 0
//   3 reply    byte, number byte: the byte, the number and its complement
//   4 silence  count byte: stays quiet for that many waits
//   5 carrier  drops the carrier, or raises it again
//   6 escape   the operator presses Escape
//   7 flip     position u16, mask byte, then a block step: one byte corrupted
enum PeerStep : uint8_t {
  kRaw,
  kBlock,
  kInfo,
  kReply,
  kSilence,
  kCarrier,
  kEscape,
  kFlip,
  kStepCount
};

class ScriptedPeer {
 public:
  ScriptedPeer(FakePlatform& fake, ByteReader& script) : fake_(fake), script_(script) {
    fake_.line.on_wait = [this](FakeLine& line) { on_wait(line); };
  }
  ~ScriptedPeer() { fake_.line.on_wait = nullptr; }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

 private:
  void on_wait(FakeLine& line) {
    if (line.pending_input() != 0) return;
    if (quiet_ > 0) {
      --quiet_;
      return;
    }
    if (script_.empty()) return;
    uint8_t step = script_.u8() % kStepCount;
    switch (step) {
      case kRaw:
        line.inject(script_.counted());
        break;
      case kBlock:
        line.inject(block_step());
        break;
      case kInfo:
        line.inject(info_step());
        break;
      case kReply: {
        uint8_t byte = script_.u8();
        uint8_t number = script_.u8();
        line.inject_byte(byte);
        line.inject_byte(number);
        line.inject_byte(static_cast<uint8_t>(number ^ 0xFF));
        break;
      }
      case kSilence:
        quiet_ = script_.u8();
        break;
      case kCarrier:
        line.set_carrier(!line.carrier());
        break;
      case kEscape:
        fake_.console.press(27);
        break;
      case kFlip: {
        uint16_t at = script_.u16();
        uint8_t mask = script_.u8();
        std::string bytes = block_step();
        if (!bytes.empty())
          bytes[at % bytes.size()] = static_cast<char>(bytes[at % bytes.size()] ^ mask);
        line.inject(bytes);
        break;
      }
      default:
        break;
    }
  }

  std::string block_step() {
    int16_t mode = script_.u8() & 1 ? kCrcMode : kChecksumMode;
    int number = script_.u8();
    return frame_of(number, script_.counted(), mode);
  }

  std::string info_step() {
    int16_t mode = script_.u8() & 1 ? kCrcMode : kChecksumMode;
    const uint32_t length = script_.u32();
    const uint32_t time = script_.u32();
    return info_frame(length, script_.counted().c_str(), time, mode);
  }

  FakePlatform& fake_;
  ByteReader& script_;
  int quiet_ = 0;
};

// A small compiled node list for targets that look addresses up: compiled
// once per process from this raw list, then written and opened per input.
inline constexpr const char* kSampleNodeList =
    "2 0 9600 Lamplighter 1-406-555-0102 Elk_Flats\r\n"
    "HOST 100 0 9600 Riverside 1-406-555-0110 Cedar_Bend\r\n"
    "1 0 9600 Home_Base 1-406-555-0111 Cedar_Bend\r\n"
    "2 0 9600 Far_End 1-406-555-0112 Cedar_Bend\r\n"
    "HUB 10 5 9600 Switchyard 1-406-555-0120 Millrace\r\n"
    "11 5 2400 Willow_Creek 1-406-555-0121 Millrace\r\n"
    "NET 200 Hill_Net Summit\r\n"
    "GATE 1 0 2400 Summit_Gate 1-406-555-0201 Summit\r\n"
    "3 0 1200 Ridge 1-406-555-0203 Summit\r\n";

inline void install_sample_node_list() {
  static std::string net_bytes, node_bytes;
  Scratch& scratch = Scratch::get();
  if (net_bytes.empty()) {
    scratch.write("NODELIST.BBS", kSampleNodeList);
    Platform saved = platform();
    {
      FakePlatform quiet;  // the compiler's progress lines go nowhere
      std::string error;
      compile_node_list("NODELIST.BBS", &error);
    }
    set_platform(saved);
    net_bytes = scratch.read(kNetListName);
    node_bytes = scratch.read(kNodeListName);
    std::filesystem::remove(scratch.path() + "/NODELIST.BBS");
  }
  netlist_file.close();
  nodelist_file.close();
  scratch.write(kNetListName, net_bytes);
  scratch.write(kNodeListName, node_bytes);
  netlist_file.open(kNetListName);
  nodelist_file.open(kNodeListName);
}

// A fake platform with COM1 open, for one input. The fake clock stops a
// wait loop that runs away (a hang) by aborting, which the fuzzer reports.
struct LineSession {
  FakePlatform fake;
  explicit LineSession(int64_t fake_time_limit_ms = 4LL * 3600 * 1000) {
    fake.clock.set_limit_ms(fake_time_limit_ms);
    com_open(0);
  }
  // OTTY_FUZZ_SHOW=1 prints what the program said, to read a reproducer.
  ~LineSession() {
    com_close();
    if (std::getenv("OTTY_FUZZ_SHOW") != nullptr) {
      std::fprintf(stderr, "--- screen\n%s\n--- %lld ms fake time\n", fake.console.screen.c_str(),
                   static_cast<long long>(fake.clock.now_ms()));
    }
  }
};

}  // namespace otty::fuzz
