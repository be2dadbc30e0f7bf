// Listing the files that match a DOS-style name pattern.
//
// A pattern is matched without regard to case against the name part (before
// the last dot) and the extension part (after it) separately, as DOS does:
// "*.*" lists everything, "*" only names without an extension, "?" stands
// for one character or for nothing at the end of a part. Only ordinary
// files that can be read are listed: never directories, devices, FIFOs,
// sockets, or hidden files (names beginning with a dot).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace otty {

// True when name matches pattern (neither holds a directory part).
bool name_matches(std::string_view pattern, std::string_view name);

// Where the file-name part of a path begins: after its last slash.
size_t file_name_offset(std::string_view path);

// The names (without directory) of the files that match the file-name part of
// pattern, in the directory its directory part names (the current one when it
// has none), in the order the directory gives them.
// With confined set (names asked for from the line), a symbolic link is
// listed only when what it leads to lies inside that directory; the names
// of links passed over for that are added to *refused when given.
std::vector<std::string> list_matching_files(std::string_view pattern, bool confined = false,
                                             std::vector<std::string>* refused = nullptr);

// True when path names an ordinary, readable, non-hidden file.
bool is_plain_file(std::string_view path);

}  // namespace otty
