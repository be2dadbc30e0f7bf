// The verb table of CONFIG.ORV (internal to the configuration reader).
#pragma once

#include <string>
#include <vector>

#include "config/config_file.h"

namespace otty {

// Handles one line of CONFIG.ORV, its line end already removed: comment
// cut, verb looked up, argument checked and stored. False, with the message
// in *error, when the line is wrong.
bool handle_config_line(char* line, std::vector<ConfigUser>* users, std::string* error);

}  // namespace otty
