// A scratch directory for one test: made under the system's temporary
// directory, current while it lives, then removed with all it holds (the
// permissions a test took away given back first). Names given to its
// helpers are relative to it, wherever the test has moved since.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace otty {

class TempDir {
 public:
  explicit TempDir(const char* prefix = "otty-test") : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const {
    return !name.empty() && name[0] == '/' ? name : path_ + "/" + name;
  }

  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(at(name), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(at(name)); }
  void make_fifo(const std::string& name) const { ::mkfifo(at(name).c_str(), 0600); }
  void set_mtime(const std::string& name, int64_t epoch_seconds) const {
    struct timespec times[2] = {{epoch_seconds, 0}, {epoch_seconds, 0}};
    ::utimensat(AT_FDCWD, at(name).c_str(), times, 0);
  }
  int64_t mtime(const std::string& name) const {
    struct stat st;
    return ::stat(at(name).c_str(), &st) == 0 ? st.st_mtime : -1;
  }
  static bool running_as_root() { return ::geteuid() == 0; }

 private:
  std::filesystem::path previous_;
  std::string path_;
};

}  // namespace otty
