// The program's working directory.
#pragma once

#include <string>

namespace otty {

// The current directory, or an empty text when it cannot be read.
std::string working_directory();
// False (errno set) when the directory cannot be entered.
bool set_working_directory(const std::string& path);

}  // namespace otty
