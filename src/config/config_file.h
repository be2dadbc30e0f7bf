// CONFIG.ORV, the configuration file OTTY shares with the Orvin mail system.
//
// Every verb the mail system knows is parsed and checked, even those OTTY
// only stores; start-up ends on any error, before the serial port is opened.
//
//   load_config        start-up: directories, defaults, the file, identity
//   capitalize_words   "pat  q.,sample" -> "Pat Q. Sample"
//   parse_aka          the addresses of one AKA line
//   parse_dial         the rules of one DIAL line
//   parse_event        one EVENT line (events.cpp)
//   kModemTypes        the built-in modem type table of the MODEM verb
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otty {

// Home directory current afterwards; start-up changes back to
// config.start_directory once the port is open. False, with the message in
// *error, at the first line that is wrong or when the file cannot be read.
bool load_config(std::string* error);
// After load_config failed: whether CONFIG.ORV is not there at all (not
// merely unreadable), and "In PATH, line N" for a refused line (empty when
// no line was to blame).
bool config_file_missing();
const std::string& config_error_place();
// The command line's --home, which wins over ORVIN; empty: not given.
void set_home_option(const std::string& directory);

// Rewrites text in place: words split at commas, semicolons and blanks, each
// lower-cased with its first letter upper-cased, joined by single blanks;
// two commas or semicolons in a row end the text. Gives text.
char* capitalize_words(char* text);

// The argument of one AKA line; a bad word warns and ends the line.
void parse_aka(char* argument);
// The argument of one DIAL line: rules "match replacement/suffix".
void parse_dial(char* argument);
// The argument of one EVENT line, or EVENT BASE; false, with the message in
// *error, when it is wrong.
bool parse_event(char* argument, std::string* error);

struct ModemTypeRow {
  const char* name;
  uint16_t type_code;
  int16_t baud;
  const char* init;  // null: the row has none
  const char* fini;
};
extern const ModemTypeRow kModemTypes[];
extern const int kModemTypeCount;

// A person the USER-family verbs named, kept only while load_config runs.
struct ConfigUser {
  std::string name;
  uint16_t level;
};

// The identity step: the one configured user becomes the operator, and the
// message bits are limited to what the operator's level allows.
void settle_identity(const std::vector<ConfigUser>& users);

}  // namespace otty
