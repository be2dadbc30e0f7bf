// Start-up's reading of the configuration: directories, defaults, CONFIG.ORV,
// then the operator's identity.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/format.h"
#include "config/config.h"
#include "config/config_file.h"
#include "config/directories.h"
#include "config/text_file.h"
#include "config/verbs.h"
#include "platform/files.h"

namespace otty {

namespace {

constexpr const char* kConfigName = "CONFIG.ORV";
// A line holds at most 98 characters before its line end.
constexpr size_t kLineBuffer = 100;

// What ORVIN held, for the message when CONFIG.ORV cannot be read.
enum class HomeSource { kUnset, kEmpty, kNotADirectory, kEntered };
HomeSource home_source = HomeSource::kUnset;
// --home, which wins over ORVIN; empty when not given.
std::string home_option;
// Where the last refused line stands, for the second line of the message.
std::string error_place;
bool file_missing = false;

const char* home_name() { return home_option.empty() ? "ORVIN" : "--home"; }

void enter_home_directory() {
  config.start_directory = current_directory();
  const char* home = home_option.empty() ? std::getenv("ORVIN") : home_option.c_str();
  // An empty ORVIN names no directory; it is taken as unset.
  if (home != nullptr && *home != '\0') {
    config.home_directory = home;
    home_source = change_dir(home) == 0 ? HomeSource::kEntered : HomeSource::kNotADirectory;
  } else {
    config.home_directory = config.start_directory;
    home_source = home == nullptr ? HomeSource::kUnset : HomeSource::kEmpty;
  }
}

// The second line of the message: why OTTY looked where it did.
std::string home_hint() {
  const std::string set_it = " Set ORVIN to the directory that holds CONFIG.ORV.";
  switch (home_source) {
    case HomeSource::kUnset:
      return "\nORVIN is not set, so OTTY looked in the directory it was started in." + set_it;
    case HomeSource::kEmpty:
      return "\nORVIN is empty, so OTTY looked in the directory it was started in." + set_it;
    case HomeSource::kNotADirectory: {
      std::string hint = std::string("\n") + home_name() + " is \"" + config.home_directory +
                         "\", which is not a directory, so OTTY looked in the directory it "
                         "was started in." +
                         set_it;
      if (config.home_directory[0] == '~') {
        hint += " The shell expands ~ only where it stands outside quotes.";
      }
      return hint;
    }
    case HomeSource::kEntered:
      break;
  }
  return {};
}

// The full path of a shared file that could not be read, so that the
// operator sees where OTTY looked.
std::string full_path_of(const std::string& name) {
  std::string here = current_directory();
  if (here.empty()) return name;
  return here + (here.back() == '/' ? "" : "/") + name;
}

bool read_config_file(std::vector<ConfigUser>* users, std::string* error) {
  TextFile file;
  const std::string path = find_shared_file(kConfigName);
  if (!file.open(path)) {
    FileStatus status;
    file_missing = file_stat(path.c_str(), &status) == ENOENT;
    *error = format_text("Cannot read configuration file \"%s\"%s", full_path_of(path).c_str(),
                         home_hint().c_str());
    return false;
  }
  char line[kLineBuffer];
  int number = 0;
  for (size_t n; (n = file.read_line(line, sizeof line)) > 0;) {
    error_place = format_text("In %s, line %d", full_path_of(path).c_str(), ++number);
    if (line[n - 1] == '\n') {
      line[n - 1] = '\0';
    } else if (n == sizeof line - 1) {
      *error = format_text("Line too long in config file:\n%s", line);
      return false;
    }
    if (!handle_config_line(line, users, error)) return false;
  }
  error_place.clear();
  return true;
}

}  // namespace

void settle_identity(const std::vector<ConfigUser>& users) {
  if (users.size() == 1) {
    config.operator_name = users.front().name;
    config.user_level = users.front().level;
  }
  if (config.user_level < 3) config.message_bits &= static_cast<uint16_t>(~(kMsgCrash | kMsgAudit));
  if (config.user_level < 2) config.message_bits &= static_cast<uint16_t>(~kMsgReceipt);
}

void set_home_option(const std::string& directory) { home_option = directory; }

bool config_file_missing() { return file_missing; }

const std::string& config_error_place() { return error_place; }

bool load_config(std::string* error) {
  config = Config{};
  error_place.clear();
  file_missing = false;
  enter_home_directory();
  resident_service_call(false);
  std::vector<ConfigUser> users;
  if (!read_config_file(&users, error)) return false;
  settle_identity(users);
  return true;
}

}  // namespace otty
