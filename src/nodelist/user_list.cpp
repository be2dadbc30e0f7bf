/*
 * Turns a typed name into a net and node address by binary search in two sorted text files.
 * user_list_lookup opens the files on first use, builds the key with user_key and bisects each
 * list in turn; the first matching line goes to address_of, which reads its last word and checks
 * it against the node list. Line positions are computed from the length of the first line, so the
 * search relies on equal-length lines.
 */
#include "nodelist/user_list.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/numbers.h"
#include "config/directories.h"
#include "config/token.h"
#include "nodelist/lookup.h"
#include "nodelist/node_files.h"
#include "serial/console_io.h"

namespace otty {

namespace {

// Lines are read as a 100-byte buffer holds them: 99 bytes at most.
constexpr size_t kLineBuffer = 100;

// A null file means the list is absent or empty. While file is set, record_length is above 0,
// which line_count needs for its division.
struct UserList {
  const char* name;
  std::FILE* file = nullptr;
  int64_t record_length = 0;
};

UserList lists[] = {{"USERLIST.ORV"}, {"FIDOUSER.LST"}};
// Set even when neither file could be opened, so a missing list is not tried again until
// close_user_lists.
bool lists_opened = false;

// The record length is the first line's, line end included.
void open_list(UserList* list) {
  std::string path = find_shared_file(list->name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  list->file = std::fopen(path.c_str(), "rb");
  if (list->file == nullptr) return;
  int c;
  while ((c = std::getc(list->file)) != EOF && c != '\n') {
  }
  list->record_length = std::ftell(list->file);
  if (list->record_length <= 0) {  // an empty list holds no lines
    std::fclose(list->file);
    list->file = nullptr;
  }
}

int64_t line_count(const UserList& list) {
  if (std::fseek(list.file, 0, SEEK_END) != 0) return 0;
  long length = std::ftell(list.file);
  // Rounds down, so a last line without its line feed is left out: with 42-byte lines, 420 bytes
  // give 10 lines and 419 give 9.
  return length < 0 ? 0 : length / list.record_length;
}

// Line k as a 100-byte buffer holds it, cut after its line feed.
void read_line(const UserList& list, int64_t k, char* line) {
  // If the seek fails, the line stays empty and compares below the key.
  line[0] = '\0';
  if (std::fseek(list.file, static_cast<long>(k * list.record_length), SEEK_SET) != 0) return;
  // May run on into the following lines when lines are short, hence the cut after the first line
  // feed.
  size_t n = std::fread(line, 1, kLineBuffer - 1, list.file);
  line[n] = '\0';
  for (size_t i = 0; i < n; ++i) {
    if (line[i] == '\n') {
      line[i + 1] = '\0';
      break;
    }
  }
}

// Compares the first key.size() bytes as unsigned values; the line's end
// (its NUL) sorts before any byte of the key.
int compare_line(const char* line, const std::string& key) {
  for (size_t i = 0; i < key.size(); ++i) {
    auto a = static_cast<unsigned char>(line[i]);
    auto b = static_cast<unsigned char>(key[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

// On success line holds the match for address_of. Only the key's length is compared, so "Public,
// John " also finds "Public, John Q", and among several such lines the first one probed wins. hi
// starts one past the last line; with 3 lines and a high key, mid goes 1, 2, 3, then lo becomes 4
// and the loop ends.
bool bisect(const UserList& list, const std::string& key, char* line) {
  int64_t count = line_count(list);
  int64_t lo = 0, hi = count;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    int order = -1;  // past the last line: lower than any key
    if (mid < count) {
      read_line(list, mid, line);
      order = compare_line(line, key);
    }
    if (order == 0) return true;
    if (order < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

std::optional<NodeAddress> address_of(char* line, const std::string& key) {
  for (size_t n = std::strlen(line); n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r');)
    line[--n] = '\0';
  TokenScanner scan;
  const char* word = "";
  for (char* t = scan.next(line, " "); *t != '\0'; t = scan.next(nullptr, nullptr)) word = t;

  // "12/34" gives net 12, node 34. A lone "34" is first read into net, then moved to node with our
  // own net filled in; "12/" likewise becomes node 12.
  NodeAddress address{config.net, 0};
  const char* end = scan_int16(word, &address.net);
  if (end == nullptr) {
    con_printf("%s has a bad directory entry.\n", key.c_str());
    return std::nullopt;
  }
  if (*end != '/' || scan_int16(end + 1, &address.node) == nullptr) {
    address.node = address.net;
    address.net = config.net;
  }
  if (!node_lookup(address.net, address.node)) {
    con_printf("%s has an unlisted address.\n", key.c_str());
    return std::nullopt;
  }
  return address;
}

}  // namespace

// Leaves *value untouched on failure, so a caller's preset default survives.
const char* scan_int16(const char* text, int16_t* value) {
  const char* end = nullptr;
  std::optional<int16_t> n = read_int16(text, &end);
  if (!n) return nullptr;
  *value = *n;
  return end;
}

std::string user_key(const char* text) {
  std::vector<char> copy(text, text + std::strlen(text) + 1);
  std::vector<std::string> words;
  TokenScanner scan;
  for (char* t = scan.next(copy.data(), " "); *t != '\0'; t = scan.next(nullptr, nullptr)) {
    std::string word = t;
    // Matching is by exact bytes, so "McDonald" becomes "Mcdonald" and finds only lines written
    // that way.
    for (char& c : word) c = ascii_lower(c);
    word[0] = ascii_upper(word[0]);
    words.push_back(word);
  }
  if (words.empty()) return "";
  // The closing space makes the word match whole: "Smith " does not find "Smithson".
  if (words.size() == 1) return words[0] + " ";
  std::string key = words.back() + ", ";
  for (size_t i = 0; i + 1 < words.size(); ++i) key += words[i] + " ";
  return key;
}

std::optional<NodeAddress> user_list_lookup(const char* text) {
  if (!lists_opened) {
    for (UserList& list : lists) open_list(&list);
    lists_opened = true;
  }
  std::string key = user_key(text);
  if (key.empty()) return std::nullopt;
  char line[kLineBuffer];
  for (const UserList& list : lists) {
    // A match ends the search even when its address proves unusable; the second list is not
    // consulted then.
    if (list.file != nullptr && bisect(list, key, line)) return address_of(line, key);
  }
  return std::nullopt;
}

void close_user_lists() {
  for (UserList& list : lists) {
    if (list.file != nullptr) std::fclose(list.file);
    list.file = nullptr;
    list.record_length = 0;
  }
  lists_opened = false;
}

}  // namespace otty
