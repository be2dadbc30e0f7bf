// Keeps the compiled node list (NETLIST.ORV, NODELIST.ORV) in step with the
// network's raw node list, then opens both for the rest of the run.
//
// The raw list is compiled when it is newer than either compiled file or
// either is missing. The new files are written under temporary names in the
// current (home) directory and renamed into place only when the whole list
// has compiled, so a compile that fails or is killed leaves the old files.
#pragma once

#include <string>

namespace otty {

// raw_name: the raw list, relative to the current directory. False, with
// the message in *error, when a compile cannot create or read its files
// (start-up ends on it); otherwise netlist_file and nodelist_file are open
// afterwards, or empty where a file cannot be opened.
bool compile_node_list(const char* raw_name, std::string* error);

// When the compiled list could not be opened: the line that says so and
// where the raw list goes, given once (later calls give ""), so that only
// an operator who calls hears of it.
std::string take_node_list_note();

}  // namespace otty
