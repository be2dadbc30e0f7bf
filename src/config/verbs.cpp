/*
 * Turns one configuration line into settings in the global config, except that user names go to
 * the caller's list. handle_config_line cuts the comment, takes the first word as the verb, finds
 * its row in kVerbs and passes the rest of the line to that handler, which returns false with a
 * message to refuse it. Handlers split their argument with next_token, the same scan that cut the
 * verb; this works because the line itself is used up by then. Words are stored as they are read,
 * so a refused line may already have changed something, and the order of lines matters.
 */
#include "config/verbs.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/format.h"
#include "base/numbers.h"
#include "config/config.h"
#include "config/token.h"
#include "serial/console_io.h"

namespace otty {

namespace {

constexpr const char* kWordSeparators = ", \t";

using Users = std::vector<ConfigUser>;
// A handler stores what its argument says; false, with the message in
// *error, when the argument is wrong.
using VerbHandler = bool (*)(char* argument, Users* users, std::string* error);

// The scanner has already trimmed the argument, so one test for NUL also covers a verb followed
// only by blanks. Handlers that return true here keep the earlier value.
bool missing(const char* argument) { return *argument == '\0'; }

// Calls take(word) for each word of the argument up to the first empty one
// or the first it refuses.
template <typename Take>
bool for_each_word(char* argument, Take take) {
  // take must not call next_token itself: the loop goes on with the same scan and would lose its
  // place. Two commas in a row give an empty word and end the loop.
  for (char* word = next_token(argument, kWordSeparators); *word != '\0';
       word = next_token(nullptr, nullptr)) {
    if (!take(word)) return false;
  }
  return true;
}

bool verb_net(char* argument, Users*, std::string* error) {
  if (missing(argument)) return true;
  std::optional<int16_t> n = read_int16(argument);
  if (!n) return fail(error, format_text("%s is not a valid net number", argument));
  config.net = *n;
  return true;
}

bool verb_node(char* argument, Users*, std::string* error) {
  if (missing(argument)) return true;
  const char* end = nullptr;
  std::optional<int64_t> first = read_number(argument, &end);
  std::optional<int64_t> second;
  if (first && *end == '/') second = read_number(end + 1);
  // Both numbers are checked before either is stored. "NODE 13/7" sets net 13 and node 7, while
  // "NODE 7" sets the node and leaves the net alone.
  bool in_range = first && fits_int16(*first) && (!second || fits_int16(*second));
  if (!in_range) return fail(error, format_text("%s is not a valid node number", argument));
  if (second) {
    config.net = static_cast<int16_t>(*first);
    config.node = static_cast<int16_t>(*second);
    return true;
  }
  config.node = static_cast<int16_t>(*first);
  return true;
}

bool verb_debug(char* argument, Users*, std::string*) {
  std::optional<int16_t> n = read_int16(argument);
  // Never refused: DEBUG alone, an unreadable number and values below 1 all give level 1.
  config.debug_level = n && *n >= 1 ? *n : 1;
  return true;
}

bool add_user(char* argument, Users* users, uint16_t level, std::string* error) {
  // Capitalizing comes before the length check because it also shrinks runs of breaks to one
  // blank, and the limit applies to the name as it is stored.
  capitalize_words(argument);
  if (std::strlen(argument) > 35)
    return fail(error, format_text("Name too long (max=35): %s", argument));
  users->push_back(ConfigUser{argument, level});
  return true;
}

// The five user verbs differ only in level, 0 to 4. settle_identity takes over name and level when
// exactly one user was given, and clears message bits for levels below 3 and below 2.
bool verb_user(char* argument, Users* users, std::string* error) {
  return add_user(argument, users, 0, error);
}
bool verb_name(char* argument, Users* users, std::string* error) {
  return add_user(argument, users, 1, error);
}
bool verb_admin(char* argument, Users* users, std::string* error) {
  return add_user(argument, users, 2, error);
}
bool verb_master(char* argument, Users* users, std::string* error) {
  return add_user(argument, users, 3, error);
}
bool verb_ipsissimus(char* argument, Users* users, std::string* error) {
  return add_user(argument, users, 4, error);
}

// Any number that fits the field; the port says which speeds it takes.
bool verb_baud(char* argument, Users*, std::string* error) {
  if (missing(argument)) return true;
  std::optional<int64_t> n = read_number(argument);
  // read_number stops growing at a value far above INT32_MAX, so an overlong row of digits is
  // refused here too.
  if (!n || *n < INT32_MIN || *n > INT32_MAX) {
    return fail(error, format_text("%s is not a valid baud rate", argument));
  }
  config.baud = static_cast<int32_t>(*n);
  return true;
}

// A text setting of at most 39 characters; what names it leads the message.
bool set_short_text(std::string* field, const char* argument, const char* what,
                    std::string* error) {
  if (std::strlen(argument) >= 40)
    return fail(error, format_text("%s too long (max=39): %s", what, argument));
  *field = argument;
  return true;
}

bool verb_modinit(char* argument, Users*, std::string* error) {
  return set_short_text(&config.modem_init, argument, "Modem initializer", error);
}
bool verb_modfini(char* argument, Users*, std::string* error) {
  return set_short_text(&config.modem_fini, argument, "Modem deinitializer", error);
}
// The printer texts are not repeated in their messages.
bool verb_prninit(char* argument, Users*, std::string* error) {
  if (std::strlen(argument) >= 40) return fail(error, "Printer initializer too long (max=39)");
  config.printer_init = argument;
  return true;
}
bool verb_prnfini(char* argument, Users*, std::string* error) {
  if (std::strlen(argument) >= 40) return fail(error, "Printer deinitializer too long (max=39)");
  config.printer_fini = argument;
  return true;
}
bool verb_bbs(char* argument, Users*, std::string* error) {
  return set_short_text(&config.bbs_command, argument, "Bulletin board command", error);
}
bool verb_banner(char* argument, Users*, std::string* error) {
  if (std::strlen(argument) >= 100)
    return fail(error, format_text("Banner too long (max=99): %s", argument));
  config.banner = argument;
  return true;
}

bool verb_mail(char* argument, Users*, std::string*) {
  // The directory is kept with a backslash at its end, so MAIL is stored as MAIL\, whereas
  // files_directory below is stored as written.
  config.mail_directory = std::string(argument) + "\\";
  return true;
}
bool verb_files(char* argument, Users*, std::string*) {
  config.files_directory = argument;
  return true;
}
bool verb_log(char* argument, Users*, std::string*) {
  config.log_path = argument;
  return true;
}
bool verb_nodelist(char* argument, Users*, std::string*) {
  config.nodelist_path = argument;
  return true;
}
// Always succeeds: parse_aka reports a bad address on the console, and the reading of the
// configuration goes on.
bool verb_aka(char* argument, Users*, std::string*) {
  parse_aka(argument);
  return true;
}
bool verb_event(char* argument, Users*, std::string* error) { return parse_event(argument, error); }
bool verb_dial(char* argument, Users*, std::string*) {
  parse_dial(argument);
  return true;
}
// Accepts the verb and ignores its argument, so that a line with LAN does not end in the message
// about an invalid verb.
bool verb_lan(char*, Users*, std::string*) { return true; }

struct NamedValue {
  const char* name;
  uint16_t value;
};

// "KILL/SENT" names one bit; either half alone is taken for it as well.
constexpr NamedValue kMessageBits[] = {
    {"PRIVATE", kMsgPrivate}, {"KILL/SENT", kMsgKillSent}, {"KILL", kMsgKillSent},
    {"SENT", kMsgKillSent},   {"RECEIPT", kMsgReceipt},    {"AUDIT", kMsgAudit},
    {"CRASH", kMsgCrash},
};

constexpr NamedValue kHelpLevels[] = {{"NOVICE", 1}, {"REGULAR", 2}, {"EXPERT", 3}};

// The comparison is exact and the tables are in upper case, so callers upper-case the word first.
// Null means no such name.
template <size_t N>
const NamedValue* find_named(const NamedValue (&table)[N], const char* name) {
  for (const NamedValue& row : table) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

// Bits are only added, never cleared, on top of what config already holds. The slash is not a word
// separator, so KILL/SENT arrives as a single word.
bool verb_msgbits(char* argument, Users*, std::string* error) {
  return for_each_word(argument, [error](char* word) {
    const NamedValue* bit = find_named(kMessageBits, upper_case(word));
    if (bit == nullptr) return fail(error, format_text("%s is not a valid message bit", word));
    config.message_bits |= bit->value;
    return true;
  });
}

bool verb_kill(char* argument, Users*, std::string* error) {
  return for_each_word(argument, [error](char* word) {
    upper_case(word);
    if (std::strcmp(word, "NULL") == 0) {
      config.kill_null = 1;
    } else if (std::strcmp(word, "RCVD") == 0) {
      config.kill_received = 1;
    } else {
      return fail(error, format_text("%s is not a valid thing to kill", word));
    }
    return true;
  });
}

// "HELP expert C:\HLP" sets level 3 and the directory C:\HLP\. Only the level is upper-cased; the
// directory keeps its case, and HELP alone changes nothing.
bool verb_help(char* argument, Users*, std::string* error) {
  char* level = next_token(argument, kWordSeparators);
  if (*level == '\0') return true;
  const NamedValue* row = find_named(kHelpLevels, upper_case(level));
  if (row == nullptr) return fail(error, format_text("%s is not a valid help level", level));
  config.help_level = row->value;
  char* directory = next_token(nullptr, nullptr);
  if (*directory != '\0') config.help_directory = std::string(directory) + "\\";
  return true;
}

bool verb_pickup(char* argument, Users*, std::string*) {
  return for_each_word(argument, [](char* word) {
    config.pickup.emplace_back(word);
    return true;
  });
}

bool verb_com(char* argument, Users*, std::string* error) {
  std::optional<int64_t> n = read_number(argument);
  if (!n || (*n != 1 && *n != 2)) return fail(error, "COM port must be 1 or 2");
  // Stored counting from 0: COM 1 becomes 0 and COM 2 becomes 1. A missing number is refused here,
  // unlike with NET or BAUD.
  config.com_port = static_cast<uint16_t>(*n - 1);
  return true;
}

bool verb_retry(char* argument, Users*, std::string* error) {
  if (missing(argument)) {
    config.retry_count = 0;
    return true;
  }
  const char* end = nullptr;
  std::optional<int16_t> count = read_int16(argument, &end);
  if (!count) return fail(error, format_text("Invalid retry count: %s", argument));
  config.retry_count = *count;
  // A second number is looked for only after white space: "5 30" sets both values, "5,30" only the
  // count. If the second cannot be read, its old value stays.
  if (!is_white(*end)) return true;
  std::optional<int16_t> second = read_int16(end);
  if (second) config.retry_value2 = *second;
  return true;
}

bool verb_trace(char* argument, Users*, std::string*) {
  if (missing(argument)) return true;
  std::optional<int64_t> n = read_number(argument);
  // Takes a 16-bit value written either signed or unsigned, so -1 is stored as 65535. Anything
  // else gives 0, which turns the call trace off; 128 sets the bit that asks for a trace at every
  // end.
  config.exit_trace = n && *n >= -32768 && *n <= 65535 ? static_cast<uint16_t>(*n) : 0;
  return true;
}

bool verb_modem(char* argument, Users*, std::string* error) {
  return for_each_word(argument, [error](char* word) {
    upper_case(word);
    const ModemTypeRow* row = nullptr;
    for (int i = 0; i < kModemTypeCount; ++i) {
      if (std::strcmp(kModemTypes[i].name, word) == 0) row = &kModemTypes[i];
    }
    if (row == nullptr) return fail(error, format_text("%s is not a valid modem type", word));
    // Type code and speed are always replaced, the modem texts only where the row has them. "MODEM
    // DEFAULT H12" thus ends with 1200 baud and the texts of DEFAULT. BAUD, MODINIT and MODFINI
    // lines must follow MODEM if they are to win over it.
    config.modem_type_code = row->type_code;
    config.baud = row->baud;
    if (row->init != nullptr) config.modem_init = row->init;
    if (row->fini != nullptr) config.modem_fini = row->fini;
    return true;
  });
}

struct VerbRow {
  const char* verb;
  VerbHandler handler;
};

// Verbs must be in upper case here, since the word from the line is upper-cased before the exact
// comparison. A verb without a row is refused.
constexpr VerbRow kVerbs[] = {
    {"NET", verb_net},           {"NODE", verb_node},
    {"DEBUG", verb_debug},       {"USER", verb_user},
    {"NAME", verb_name},         {"ADMIN", verb_admin},
    {"MASTER", verb_master},     {"IPSISSIMUS", verb_ipsissimus},
    {"BAUD", verb_baud},         {"MODINIT", verb_modinit},
    {"MODFINI", verb_modfini},   {"PRNINIT", verb_prninit},
    {"PRNFINI", verb_prnfini},   {"MAIL", verb_mail},
    {"FILES", verb_files},       {"LOG", verb_log},
    {"NODELIST", verb_nodelist}, {"AKA", verb_aka},
    {"BBS", verb_bbs},           {"BANNER", verb_banner},
    {"EVENT", verb_event},       {"MSGBITS", verb_msgbits},
    {"KILL", verb_kill},         {"HELP", verb_help},
    {"PICKUP", verb_pickup},     {"DIAL", verb_dial},
    {"COM", verb_com},           {"RETRY", verb_retry},
    {"TRACE", verb_trace},       {"MODEM", verb_modem},
    {"LAN", verb_lan},
};

// Cuts the line at its first ";" and drops the white space before it.
void cut_comment(char* line) {
  // This runs before any parsing, so a semicolon always starts a comment, even inside a banner or
  // a modem text. A line that begins with one becomes empty.
  char* semicolon = std::strchr(line, ';');
  if (semicolon == nullptr) return;
  while (semicolon > line && is_white(semicolon[-1])) --semicolon;
  *semicolon = '\0';
}

}  // namespace

// A null text means that MODEM leaves the current initializer or deinitializer in place.
const ModemTypeRow kModemTypes[] = {
    {"DEFAULT", 0, 300, "AT M0 H0 V1 F1 Q0 X1 S0=1", "ATZ"},
    {"H12", 0, 1200, nullptr, nullptr},
    {"H24", 1, 2400, "AT &F M0 H0 &C1 &D2 &S1 S0=1", "AT M1 S0=0"},
    {"COURIER", 0, 2400, "AT M0 H0 V1 F1 Q0 X5 S0=1", nullptr},
};
const int kModemTypeCount = sizeof kModemTypes / sizeof kModemTypes[0];

bool handle_config_line(char* line, std::vector<ConfigUser>* users, std::string* error) {
  cut_comment(line);
  char* verb = upper_case(next_token(line, kWordSeparators));
  // Blank lines and lines holding only a comment are accepted without effect.
  if (*verb == '\0') return true;
  // The empty separator set makes the whole trimmed rest one token, so "BANNER Hello, all" passes
  // on "Hello, all" with its comma. Handlers that want single words start a new scan with their
  // own separators.
  char* argument = next_token(nullptr, "");
  for (const VerbRow& row : kVerbs) {
    if (std::strcmp(row.verb, verb) == 0) return row.handler(argument, users, error);
  }
  return fail(error, format_text("%s is not a valid config verb", verb));
}

char* capitalize_words(char* text) {
  // The result is built apart from the text because the scan is still reading the text and writing
  // NUL bytes into it.
  std::string result;
  TokenScanner scanner;  // its own scan: callers may be inside one
  // "jOHN, van  DYKE" becomes "John Van Dyke". Two commas in a row make an empty word, which ends
  // the scan and drops the rest.
  for (char* word = scanner.next(text, ",; "); *word != '\0';
       word = scanner.next(nullptr, nullptr)) {
    if (!result.empty()) result += ' ';
    for (char* p = word; *p != '\0'; ++p) {
      result += p == word ? ascii_upper(ascii_lower(*p)) : ascii_lower(*p);
    }
  }
  // Never longer than the text: words only lose the breaks between them.
  std::memcpy(text, result.c_str(), result.size() + 1);
  return text;
}

void parse_aka(char* argument) {
  for (char* word = next_token(argument, kWordSeparators); *word != '\0';
       word = next_token(nullptr, nullptr)) {
    const char* end = nullptr;
    std::optional<int64_t> first = read_number(word, &end);
    std::optional<int64_t> second;
    if (first && *end == '/') second = read_number(end + 1);
    bool in_range = first && fits_int16(*first) && (!second || fits_int16(*second));
    if (in_range && second) {
      config.aka.push_back(
          NodeAddress{static_cast<int16_t>(*first), static_cast<int16_t>(*second)});
    } else if (in_range) {
      // A bare number takes the net as it stands now, so NET or NODE must come before AKA. With
      // net 13, "5/10 12" adds 5/10 and 13/12.
      config.aka.push_back(NodeAddress{config.net, static_cast<int16_t>(*first)});
    } else {
      // The first bad word ends the list: the addresses before it stay, the words after it are not
      // read.
      con_printf("- %s is not a valid alternate net/node\n", word);
      return;
    }
  }
}

// Reads rules of three parts: a match, a replacement up to the slash, and a suffix up to the next
// comma or blank. "1- 9/, 2- 8/55" gives two rules: 1-, 9 and an empty suffix, then 2-, 8 and 55.
// The comma straight after the slash is what makes the first suffix empty.
void parse_dial(char* argument) {
  for (char* match = next_token(argument, kWordSeparators); *match != '\0';
       match = next_token(nullptr, kWordSeparators)) {
    DialTranslation rule;
    rule.match = match;
    // Only the slash ends the replacement, so it may hold commas and blanks. The separators change
    // from part to part and must be named again on these calls.
    rule.replacement = next_token(nullptr, "/");
    rule.suffix = next_token(nullptr, kWordSeparators);
    config.dial.push_back(std::move(rule));
  }
}

}  // namespace otty
