// Moving between the start and the home directory, and the notice to the
// PC's optional resident service.
#pragma once

#include <string>

namespace otty {

// Makes path the current directory: 0 on success, -1 otherwise.
int change_dir(const char* path);
// The current directory as a path that change_dir accepts; empty if unknown.
std::string current_directory();

// Start-up and exit notice to a resident service; there is none on Linux.
void resident_service_call(bool ending);

}  // namespace otty
