// Finding a person's address in the user lists USERLIST.ORV and FIDOUSER.LST:
// sorted text files of equal-length lines "Surname, First Names  net/node",
// bisected by line length instead of read through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/config.h"

namespace otty {

// The name as the lists write it: "john q public" gives "Public, John Q "
// and "PUBLIC" gives "Public "; empty when the text holds no word.
std::string user_key(const char* text);

// The address of the person text names, from the first list that holds the
// name. Prints "... has a bad directory entry." or "... has an unlisted
// address." when the line's address is no use. The lists are opened from the
// current directory on the first call and stay open.
std::optional<NodeAddress> user_list_lookup(const char* text);

// Closes both lists; the next look-up opens them afresh.
void close_user_lists();

// A decimal number with an optional sign at the start of text (after white
// space), within 16 bits. The character after it, or null when there is no
// such number.
const char* scan_int16(const char* text, int16_t* value);

}  // namespace otty
