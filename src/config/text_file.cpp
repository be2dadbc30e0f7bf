/*
 * Reads DOS text through a chunk buffer and hands it out line by line. read_line takes its bytes
 * from next_byte, which serves a pushed-back byte first, then the chunk, and refills the chunk
 * when it is used up. A Ctrl-Z or an empty read sets ended_, and the text then stays at its end
 * until the next open.
 */
#include "config/text_file.h"

#include <filesystem>
#include <system_error>

#include "base/ascii.h"

namespace otty {

bool TextFile::open(const std::string& path) {
  close();
  std::error_code ec;
  // On Linux fopen can succeed on a directory and fail only when read, so the kind of file is
  // tested first.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  ended_ = false;
  pushed_ = -1;
  chunk_length_ = chunk_at_ = 0;
  return file_ != nullptr;
}

void TextFile::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

int TextFile::next_byte() {
  if (pushed_ >= 0) {
    int byte = pushed_;
    pushed_ = -1;
    return byte;
  }
  if (ended_ || file_ == nullptr) return -1;
  if (chunk_at_ == chunk_length_) {
    chunk_length_ = std::fread(chunk_, 1, sizeof chunk_, file_);
    chunk_at_ = 0;
    if (chunk_length_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  int byte = chunk_[chunk_at_++];
  if (byte == kCtrlZ) {
    ended_ = true;
    return -1;
  }
  return byte;
}

size_t TextFile::read_line(char* buffer, size_t size) {
  size_t n = 0;
  while (n + 1 < size) {
    int byte = next_byte();
    if (byte < 0) break;
    if (byte == '\r') {
      // CR LF is folded into one line feed, so the pair is never split between two calls. After a
      // lone CR the next byte is pushed back and the CR is kept as data.
      int after = next_byte();
      if (after == '\n') {
        byte = '\n';
      } else if (after >= 0) {
        push_back(after);
      }
    }
    buffer[n++] = static_cast<char>(byte);
    if (byte == '\n') break;
  }
  if (size > 0) buffer[n] = '\0';
  return n;
}

}  // namespace otty
