#include "config/directories.h"

#include <filesystem>
#include <system_error>

namespace otty {

int change_dir(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  std::error_code ec;
  std::filesystem::current_path(path, ec);
  return ec ? -1 : 0;
}

std::string current_directory() {
  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string() : here.string();
}

void resident_service_call(bool /*ending*/) {}

}  // namespace otty
