// Test helpers for batches: a scratch directory made current for one test.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace otty {

class TempDir {
 public:
  TempDir() : previous_(std::filesystem::current_path()) {
    static std::atomic<int> serial{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("otty-batch-" + std::to_string(random()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Undo any permission games so that everything can be removed.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path() const { return path_.string(); }

  static void write(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }
  static void make_fifo(const std::string& name) { ::mkfifo(name.c_str(), 0600); }
  static bool running_as_root() { return ::geteuid() == 0; }
  static void set_mtime(const std::string& name, int64_t epoch_seconds) {
    struct timespec times[2] = {{epoch_seconds, 0}, {epoch_seconds, 0}};
    ::utimensat(AT_FDCWD, name.c_str(), times, 0);
  }
  static int64_t mtime(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 ? st.st_mtime : -1;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace otty
