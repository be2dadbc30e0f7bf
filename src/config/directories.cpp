#include "config/directories.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/ascii.h"

namespace otty {

namespace {

bool same_ignoring_case(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

}  // namespace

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

std::string find_shared_file(const char* name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(name, ec)) return name;
  // Walk the path, taking each part as it is when it exists and else the
  // first entry of its directory that differs from it only in case.
  fs::path found;
  for (const fs::path& part : fs::path(name)) {
    fs::path exact = found / part;
    if (fs::exists(exact, ec)) {
      found = exact;
      continue;
    }
    fs::path match;
    fs::path dir = found.empty() ? fs::path(".") : found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (same_ignoring_case(entry, part.string().c_str())) {
        match = found / entry;
        break;
      }
    }
    if (match.empty()) return name;
    found = match;
  }
  return found.string();
}

void resident_service_call(bool /*ending*/) {}

}  // namespace otty
