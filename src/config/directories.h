// The start and the home directory: moving between them, finding the shared
// files of the home directory, and the notice to the PC's optional resident
// service.
#pragma once

#include <string>

namespace otty {

// Makes path the current directory: 0 on success, -1 otherwise.
int change_dir(const char* path);
// The current directory as a path that change_dir accepts; empty if unknown.
std::string current_directory();

// The name under which a shared file lies: the name itself when it exists,
// else a path whose parts match it without regard to case (a home directory
// copied from a DOS disk may be in lower case), else the name itself.
std::string find_shared_file(const char* name);

// Start-up and exit notice to a resident service; there is none on Linux.
void resident_service_call(bool ending);

}  // namespace otty
