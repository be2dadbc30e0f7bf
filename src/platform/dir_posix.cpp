// Pattern listing over opendir/readdir.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dir.h"

namespace otty {

namespace {

// ASCII letters only, whatever the locale; bytes of accented letters must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One part (name or extension). A table over positions rather than
// backtracking, so that a pattern full of stars costs no more than its size.
bool part_matches(std::string_view pattern, std::string_view text) {
  const size_t m = pattern.size();
  const size_t n = text.size();
  // rest[j]: pattern[i..] matches text[j..], computed from i = m down to 0.
  std::vector<char> rest(n + 1, 0);
  std::vector<char> next(n + 1, 0);
  // The pattern's end matches only the text's end.
  rest[n] = 1;
  for (size_t i = m; i-- > 0;) {
    const char p = pattern[i];
    // j runs downward because a star reads next[j + 1], which must already belong to this pattern
    // position.
    for (size_t j = n + 1; j-- > 0;) {
      bool ok = false;
      if (p == '*') {
        // The star stands for nothing (rest[j]), or takes one character and stays in force (next[j
        // + 1]).
        ok = rest[j] || (j < n && next[j + 1]);
      } else if (j == n) {
        ok = p == '?' && rest[j];  // '?' also stands for nothing at the end
      } else {
        ok = (p == '?' || lower(p) == lower(text[j])) && rest[j + 1];
      }
      next[j] = ok;
    }
    // The old row left in next needs no clearing: each entry is written before it is read.
    rest.swap(next);
  }
  return rest[0] != 0;
}

// Splits at the last dot: "a.tar.gz" gives "a.tar" and "gz". A name without a dot and one ending
// in a dot both get an empty extension, which is why "*.*" also matches "README".
void split(std::string_view name, std::string_view* base, std::string_view* ext) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    *base = name;
    *ext = {};
  } else {
    *base = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

// Also covers "." and "..", and the empty name of a path that ends in a slash.
bool is_hidden(std::string_view name) { return name.empty() || name[0] == '.'; }

bool plain_at(int dir_fd, const char* name) {
  struct stat st;
  // Flag 0 follows symbolic links, so a link to an ordinary file counts as one and a dangling link
  // does not.
  if (fstatat(dir_fd, name, &st, 0) != 0) return false;
  return S_ISREG(st.st_mode) && faccessat(dir_fd, name, R_OK, 0) == 0;
}

// A symbolic link whose target, resolved, lies outside the directory.
bool leads_out(int dir_fd, const std::string& directory, const char* name) {
  struct stat st;
  // Here the link itself is examined. A failure in this function counts as leading out, so a name
  // that cannot be resolved is not listed.
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (!S_ISLNK(st.st_mode)) return false;
  char inside[PATH_MAX];
  char target[PATH_MAX];
  if (realpath(directory.c_str(), inside) == nullptr) return true;
  const std::string path = directory + "/" + name;
  if (realpath(path.c_str(), target) == nullptr) return true;
  // The closing slash keeps a directory /data/in from accepting /data/incoming/x; the root already
  // ends in one.
  const std::string prefix = std::string(inside) == "/" ? "/" : std::string(inside) + "/";
  return std::string(target).compare(0, prefix.size(), prefix) != 0;
}

}  // namespace

bool name_matches(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  split(pattern, &pattern_base, &pattern_ext);
  split(name, &name_base, &name_ext);
  return part_matches(pattern_base, name_base) && part_matches(pattern_ext, name_ext);
}

size_t file_name_offset(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::vector<std::string> list_matching_files(std::string_view pattern, bool confined,
                                             std::vector<std::string>* refused) {
  std::vector<std::string> names;
  const size_t offset = file_name_offset(pattern);
  const std::string directory =
      offset == 0 ? std::string(".") : std::string(pattern.substr(0, offset));
  const std::string_view name_pattern = pattern.substr(offset);
  if (name_pattern.empty()) return names;

  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (is_hidden(name) || !name_matches(name_pattern, name)) continue;
    // Tested before the link check, so refused receives only names that would otherwise have been
    // listed, not links to directories or dangling ones.
    if (!plain_at(dirfd(dir), name)) continue;
    if (confined && leads_out(dirfd(dir), directory, name)) {
      if (refused != nullptr) refused->emplace_back(name);
      continue;
    }
    names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

bool is_plain_file(std::string_view path) {
  // A string_view need not end in NUL, which fstatat requires, hence the copy.
  const std::string whole(path);
  if (is_hidden(path.substr(file_name_offset(path)))) return false;
  return plain_at(AT_FDCWD, whole.c_str());
}

}  // namespace otty
