// The ZMODEM frame layer: headers (hex, binary with CRC-16 or CRC-32), ZDLE
// escaping and data subpackets, built into a buffer and read back from a
// byte source. The sender and receiver (zmodem.h) sit on top of it.
//
//   zm_crc32                    the 32-bit check (the 16-bit one is base/crc.h's)
//   ZmEncoder                   headers and subpackets as they go on the line
//   ZmSource, ZmReader          a byte source and the parser that reads it
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace otty {

constexpr uint8_t kZPad = '*';
constexpr uint8_t kZDle = 0x18;  // also CAN: five of them cancel a session
constexpr uint8_t kZBin = 'A';
constexpr uint8_t kZHex = 'B';
constexpr uint8_t kZBin32 = 'C';
constexpr uint8_t kZRub0 = 'l';  // ZDLE form of 0x7F
constexpr uint8_t kZRub1 = 'm';  // ZDLE form of 0xFF

// Frame types.
enum ZmType : int {
  kZRqInit = 0,
  kZRInit = 1,
  kZSInit = 2,
  kZAck = 3,
  kZFile = 4,
  kZSkip = 5,
  kZNak = 6,
  kZAbort = 7,
  kZFin = 8,
  kZRPos = 9,
  kZData = 10,
  kZEof = 11,
  kZFErr = 12,
  kZCrc = 13,
  kZChallenge = 14,
  kZCompl = 15,
  kZCan = 16,
  kZFreeCnt = 17,
  kZCommand = 18,
  kZStdErr = 19,
};

// How a data subpacket ends.
constexpr uint8_t kZCrcE = 'h';  // end of frame, a header follows
constexpr uint8_t kZCrcG = 'i';  // more subpackets follow at once
constexpr uint8_t kZCrcQ = 'j';  // more follow; the receiver answers ZACK
constexpr uint8_t kZCrcW = 'k';  // end of frame; the receiver answers ZACK

// ZRINIT capability flags (ZF0).
constexpr uint8_t kCanFdx = 0x01;
constexpr uint8_t kCanOvIo = 0x02;
constexpr uint8_t kCanFc32 = 0x20;
constexpr uint8_t kEscCtl = 0x40;
// ZSINIT flag: the sender wants control characters escaped too.
constexpr uint8_t kTEscCtl = 0x40;
// ZFILE ZF0: binary, and resume an interrupted file.
constexpr uint8_t kZcBin = 1;
constexpr uint8_t kZcResume = 3;

constexpr int kZMaxSubpacket = 8192;  // the most we accept, and send

// Four bytes after the type: a position (ZP0 lowest) or flags (ZF0 = p[3]).
struct ZmHeader {
  int type = -1;
  uint8_t p[4] = {};
  uint32_t position() const;
  static ZmHeader at(int type, uint32_t position);
  static ZmHeader flags(int type, uint8_t f0, uint8_t f1 = 0, uint8_t f2 = 0, uint8_t f3 = 0);
};

// The CRC-32 of ZMODEM (reflected 0xEDB88320, start and final value
// inverted), over a run of bytes.
uint32_t zm_crc32_update(uint32_t crc, const uint8_t* bytes, size_t n);
inline uint32_t zm_crc32(const uint8_t* bytes, size_t n) {
  return ~zm_crc32_update(0xFFFFFFFFu, bytes, n);
}

// Builds what goes on the line; take() hands it over.
class ZmEncoder {
 public:
  // Which bytes travel as ZDLE pairs: always ZDLE, DLE, XON, XOFF (and with
  // the top bit), CR after "@"; every control character when escape_ctl;
  // 0xFF when escape_ff (a hook for lines that give 0xFF a meaning).
  void set_escaping(bool escape_ctl, bool escape_ff);

  void hex_header(const ZmHeader& h);
  void binary_header(const ZmHeader& h, bool crc32);
  void subpacket(const uint8_t* data, size_t n, uint8_t end, bool crc32);
  void raw(const char* text);
  // Eight CAN and eight BS: a cancel any ZMODEM program sees.
  void cancel();

  const std::string& bytes() const { return out_; }
  std::string take();
  // Empties the buffer and keeps its room for the next frame.
  void clear() { out_.clear(); }

 private:
  void escaped(uint8_t c);
  void escaped_run(const uint8_t* data, size_t n);
  std::string out_;
  bool escape_[256] = {};
  // Bytes escaped() must see: those escaped and CR (escaped after "@").
  bool watch_[256] = {};
  bool ready_ = false;
  uint8_t last_ = 0;
};

// A source of received bytes: the next one, or -1 after timeout tenths.
class ZmSource {
 public:
  virtual ~ZmSource() = default;
  virtual int get(int timeout_tenths) = 0;
  // Arrived bytes in place, so that a reader scans runs instead of calling
  // per byte: a run of at least one (0 where get gives -1), valid until
  // take(n) consumes its first n. A source without runs lends one byte
  // that get has already consumed.
  virtual size_t peek(const uint8_t** run, int timeout_tenths);
  virtual void take(size_t /*n*/) {}
  // Time in hundredths, for the bound of a header hunt; a source without a
  // clock hunts bounded in bytes only.
  virtual uint32_t now_hundredths() { return 0; }

 private:
  uint8_t lent_ = 0;
};

// Results of ZmReader besides data bytes and frame types.
constexpr int kZmTimeout = -1;
constexpr int kZmError = -2;      // a damaged header or subpacket
constexpr int kZmCancel = -3;     // five CAN in a row
constexpr int kZmGarbage = -4;    // a header hunt passed over too many bytes
constexpr int kZmGarbageLimit = 8192;  // bytes a hunt passes over before kZmGarbage
constexpr int kZmGotEnd = 0x100;  // | frame end byte, from read_escaped

class ZmReader {
 public:
  explicit ZmReader(ZmSource* source);
  // Hands back to the source what was not read.
  ~ZmReader() { release(); }
  ZmReader(const ZmReader&) = delete;
  ZmReader& operator=(const ZmReader&) = delete;
  // Raw control characters are noise when we asked for them escaped.
  void set_ignore_ctl(bool on);

  // Hunts for the next header within timeout tenths: its type (filled in
  // *h) or one of the results above. *crc32 tells which binary form came.
  int read_header(ZmHeader* h, int timeout_tenths, bool* crc32 = nullptr);
  // Reads one data subpacket into buffer (at most max bytes): the frame end
  // byte (kZCrcE .. kZCrcW), or kZmError, kZmTimeout, kZmCancel.
  int read_subpacket(uint8_t* buffer, size_t max, size_t* n, bool crc32, int timeout_tenths);
  // One byte with ZDLE pairs undone: 0..255, kZmGotEnd | end byte, or an
  // error result.
  int read_escaped(int timeout_tenths);
  // Puts one raw byte back for the next read.
  void unget(int c) { pushed_ = c; }
  int get_raw(int timeout_tenths) {
    if (pushed_ < 0 && at_ != end_) return *at_++;
    return get_slow(timeout_tenths);
  }
  // Consumes from the source what was read of the current run.
  void release();

 private:
  int get_slow(int timeout_tenths);
  // Data bytes that need no undoing, straight from the run into out.
  size_t copy_plain(uint8_t* out, size_t room);
  int read_hex_byte(int timeout_tenths);
  // n data bytes (a frame end among them is an error): 0, or the error.
  int read_escaped_bytes(uint8_t* out, int n, int timeout_tenths);
  int read_hex_header(ZmHeader* h, int timeout_tenths);
  int read_binary_header(ZmHeader* h, bool crc32, int timeout_tenths);
  ZmSource* source_;
  int pushed_ = -1;
  bool ignore_ctl_ = false;
  // What read_escaped must look at: ZDLE, flow control, noise.
  bool special_[256] = {};
  const uint8_t* run_ = nullptr;  // the source's run being read
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace otty
