/*
 * Wraps getcwd() and chdir(); a path that does not fit PATH_MAX bytes gives an empty text.
 */
#include <unistd.h>

#include <climits>

#include "platform/process.h"

namespace otty {

std::string working_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

bool set_working_directory(const std::string& path) { return chdir(path.c_str()) == 0; }

}  // namespace otty
