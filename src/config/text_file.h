// Reading the shared text files (CONFIG.ORV, the raw node list) as DOS text:
// CR LF or LF ends a line, a Ctrl-Z byte ends the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace otty {

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() { close(); }

  // Opens an ordinary file for reading; false when it is missing, is not an
  // ordinary file or cannot be read.
  bool open(const std::string& path);
  void close();

  // Reads like fgets: at most size - 1 bytes, up to and including a line
  // feed, NUL-terminated. Gives the number of bytes read (NUL bytes of the
  // file count), 0 at the end of the file.
  size_t read_line(char* buffer, size_t size);

 private:
  int next_byte();
  void push_back(int byte) { pushed_ = byte; }

  std::FILE* file_ = nullptr;
  bool ended_ = false;
  int pushed_ = -1;
  unsigned char chunk_[16384];
  size_t chunk_length_ = 0;
  size_t chunk_at_ = 0;
};

}  // namespace otty
