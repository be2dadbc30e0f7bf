#include "config/verbs.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/fatal.h"
#include "config/numbers.h"
#include "config/token.h"
#include "serial/console_io.h"

namespace otty {

namespace {

constexpr const char* kWordSeparators = ", \t";

using Users = std::vector<ConfigUser>;
using VerbHandler = void (*)(char* argument, Users* users);

char* upper_case(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

// A 16-bit number, or none when the text is not one (or is out of range).
std::optional<int16_t> number16(const char* text) {
  std::optional<int64_t> n = read_number(text);
  if (!n || !fits_int16(*n)) return std::nullopt;
  return static_cast<int16_t>(*n);
}

bool missing(const char* argument) { return *argument == '\0'; }

// Calls take(word) for each word of the argument up to the first empty one.
template <typename Take>
void for_each_word(char* argument, Take take) {
  for (char* word = next_token(argument, kWordSeparators); *word != '\0';
       word = next_token(nullptr, nullptr)) {
    take(word);
  }
}

void verb_net(char* argument, Users*) {
  if (missing(argument)) return;
  std::optional<int16_t> n = number16(argument);
  if (!n) fatal_error("%s is not a valid net number", argument);
  config.net = *n;
}

void verb_node(char* argument, Users*) {
  if (missing(argument)) return;
  const char* end = nullptr;
  std::optional<int64_t> first = read_number(argument, &end);
  std::optional<int64_t> second;
  if (first && *end == '/') second = read_number(end + 1);
  bool in_range = first && fits_int16(*first) && (!second || fits_int16(*second));
  if (!in_range) fatal_error("%s is not a valid node number", argument);
  if (second) {
    config.net = static_cast<int16_t>(*first);
    config.node = static_cast<int16_t>(*second);
    return;
  }
  config.node = static_cast<int16_t>(*first);
}

void verb_debug(char* argument, Users*) {
  std::optional<int16_t> n = number16(argument);
  config.debug_level = n && *n >= 1 ? *n : 1;
}

void add_user(char* argument, Users* users, uint16_t level) {
  capitalize_words(argument);
  if (std::strlen(argument) > 35) fatal_error("Name too long (max=35): %s", argument);
  users->push_back(ConfigUser{argument, level});
}

void verb_user(char* argument, Users* users) { add_user(argument, users, 0); }
void verb_name(char* argument, Users* users) { add_user(argument, users, 1); }
void verb_admin(char* argument, Users* users) { add_user(argument, users, 2); }
void verb_master(char* argument, Users* users) { add_user(argument, users, 3); }
void verb_ipsissimus(char* argument, Users* users) { add_user(argument, users, 4); }

// Any number that fits the field; the port says which speeds it takes.
void verb_baud(char* argument, Users*) {
  if (missing(argument)) return;
  std::optional<int64_t> n = read_number(argument);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) fatal_error("%s is not a valid baud rate", argument);
  config.baud = static_cast<int32_t>(*n);
}

// A text setting of at most 39 characters.
void set_short_text(std::string* field, const char* argument, const char* message) {
  if (std::strlen(argument) >= 40) fatal_error(message, argument);
  *field = argument;
}

void verb_modinit(char* argument, Users*) {
  set_short_text(&config.modem_init, argument, "Modem initializer too long (max=39): %s");
}
void verb_modfini(char* argument, Users*) {
  set_short_text(&config.modem_fini, argument, "Modem deinitializer too long (max=39): %s");
}
void verb_prninit(char* argument, Users*) {
  if (std::strlen(argument) >= 40) fatal_error("Printer initializer too long (max=39)");
  config.printer_init = argument;
}
void verb_prnfini(char* argument, Users*) {
  if (std::strlen(argument) >= 40) fatal_error("Printer deinitializer too long (max=39)");
  config.printer_fini = argument;
}
void verb_bbs(char* argument, Users*) {
  set_short_text(&config.bbs_command, argument, "Bulletin board command too long (max=39): %s");
}
void verb_banner(char* argument, Users*) {
  if (std::strlen(argument) >= 100) fatal_error("Banner too long (max=99): %s", argument);
  config.banner = argument;
}

void verb_mail(char* argument, Users*) { config.mail_directory = std::string(argument) + "\\"; }
void verb_files(char* argument, Users*) { config.files_directory = argument; }
void verb_log(char* argument, Users*) { config.log_path = argument; }
void verb_nodelist(char* argument, Users*) { config.nodelist_path = argument; }
void verb_aka(char* argument, Users*) { parse_aka(argument); }
void verb_event(char* argument, Users*) { parse_event(argument); }
void verb_dial(char* argument, Users*) { parse_dial(argument); }
void verb_lan(char*, Users*) {}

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

template <size_t N>
const NamedValue* find_named(const NamedValue (&table)[N], const char* name) {
  for (const NamedValue& row : table) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

void verb_msgbits(char* argument, Users*) {
  for_each_word(argument, [](char* word) {
    const NamedValue* bit = find_named(kMessageBits, upper_case(word));
    if (bit == nullptr) fatal_error("%s is not a valid message bit", word);
    config.message_bits |= bit->value;
  });
}

void verb_kill(char* argument, Users*) {
  for_each_word(argument, [](char* word) {
    upper_case(word);
    if (std::strcmp(word, "NULL") == 0) {
      config.kill_null = 1;
    } else if (std::strcmp(word, "RCVD") == 0) {
      config.kill_received = 1;
    } else {
      fatal_error("%s is not a valid thing to kill", word);
    }
  });
}

void verb_help(char* argument, Users*) {
  char* level = next_token(argument, kWordSeparators);
  if (*level == '\0') return;
  const NamedValue* row = find_named(kHelpLevels, upper_case(level));
  if (row == nullptr) fatal_error("%s is not a valid help level", level);
  config.help_level = row->value;
  char* directory = next_token(nullptr, nullptr);
  if (*directory != '\0') config.help_directory = std::string(directory) + "\\";
}

void verb_pickup(char* argument, Users*) {
  for_each_word(argument, [](char* word) { config.pickup.emplace_back(word); });
}

void verb_com(char* argument, Users*) {
  std::optional<int64_t> n = read_number(argument);
  if (!n || (*n != 1 && *n != 2)) fatal_error("COM port must be 1 or 2");
  config.com_port = static_cast<uint16_t>(*n - 1);
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n'; }

void verb_retry(char* argument, Users*) {
  if (missing(argument)) {
    config.retry_count = 0;
    return;
  }
  const char* end = nullptr;
  std::optional<int64_t> count = read_number(argument, &end);
  if (!count || !fits_int16(*count)) fatal_error("Invalid retry count: %s", argument);
  config.retry_count = static_cast<int16_t>(*count);
  if (!is_white(*end)) return;
  std::optional<int16_t> second = number16(end);
  if (second) config.retry_value2 = *second;
}

void verb_trace(char* argument, Users*) {
  if (missing(argument)) return;
  std::optional<int64_t> n = read_number(argument);
  config.exit_trace = n && *n >= -32768 && *n <= 65535 ? static_cast<uint16_t>(*n) : 0;
}

void verb_modem(char* argument, Users*) {
  for_each_word(argument, [](char* word) {
    upper_case(word);
    const ModemTypeRow* row = nullptr;
    for (int i = 0; i < kModemTypeCount; ++i) {
      if (std::strcmp(kModemTypes[i].name, word) == 0) row = &kModemTypes[i];
    }
    if (row == nullptr) fatal_error("%s is not a valid modem type", word);
    config.modem_type_code = row->type_code;
    config.baud = row->baud;
    if (row->init != nullptr) config.modem_init = row->init;
    if (row->fini != nullptr) config.modem_fini = row->fini;
  });
}

struct VerbRow {
  const char* verb;
  VerbHandler handler;
};

constexpr VerbRow kVerbs[] = {
    {"NET", verb_net},          {"NODE", verb_node},
    {"DEBUG", verb_debug},      {"USER", verb_user},
    {"NAME", verb_name},        {"ADMIN", verb_admin},
    {"MASTER", verb_master},    {"IPSISSIMUS", verb_ipsissimus},
    {"BAUD", verb_baud},        {"MODINIT", verb_modinit},
    {"MODFINI", verb_modfini},  {"PRNINIT", verb_prninit},
    {"PRNFINI", verb_prnfini},  {"MAIL", verb_mail},
    {"FILES", verb_files},      {"LOG", verb_log},
    {"NODELIST", verb_nodelist}, {"AKA", verb_aka},
    {"BBS", verb_bbs},          {"BANNER", verb_banner},
    {"EVENT", verb_event},      {"MSGBITS", verb_msgbits},
    {"KILL", verb_kill},        {"HELP", verb_help},
    {"PICKUP", verb_pickup},    {"DIAL", verb_dial},
    {"COM", verb_com},          {"RETRY", verb_retry},
    {"TRACE", verb_trace},      {"MODEM", verb_modem},
    {"LAN", verb_lan},
};

// Cuts the line at its first ";" and drops the white space before it.
void cut_comment(char* line) {
  char* semicolon = std::strchr(line, ';');
  if (semicolon == nullptr) return;
  while (semicolon > line && is_white(semicolon[-1])) --semicolon;
  *semicolon = '\0';
}

}  // namespace

const ModemTypeRow kModemTypes[] = {
    {"DEFAULT", 0, 300, "AT M0 H0 V1 F1 Q0 X1 S0=1", "ATZ"},
    {"H12", 0, 1200, nullptr, nullptr},
    {"H24", 1, 2400, "AT &F M0 H0 &C1 &D2 &S1 S0=1", "AT M1 S0=0"},
    {"COURIER", 0, 2400, "AT M0 H0 V1 F1 Q0 X5 S0=1", nullptr},
};
const int kModemTypeCount = sizeof kModemTypes / sizeof kModemTypes[0];

void handle_config_line(char* line, std::vector<ConfigUser>* users) {
  cut_comment(line);
  char* verb = upper_case(next_token(line, kWordSeparators));
  if (*verb == '\0') return;
  char* argument = next_token(nullptr, "");
  for (const VerbRow& row : kVerbs) {
    if (std::strcmp(row.verb, verb) == 0) {
      row.handler(argument, users);
      return;
    }
  }
  fatal_error("%s is not a valid config verb", verb);
}

char* capitalize_words(char* text) {
  std::string result;
  TokenScanner scanner;  // its own scan: callers may be inside one
  for (char* word = scanner.next(text, ",; "); *word != '\0';
       word = scanner.next(nullptr, nullptr)) {
    if (!result.empty()) result += ' ';
    for (char* p = word; *p != '\0'; ++p) {
      char c = *p;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (p == word && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      result += c;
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
      config.aka.push_back(NodeAddress{config.net, static_cast<int16_t>(*first)});
    } else {
      con_printf("- %s is not a valid alternate net/node\n", word);
      return;
    }
  }
}

void parse_dial(char* argument) {
  for (char* match = next_token(argument, kWordSeparators); *match != '\0';
       match = next_token(nullptr, kWordSeparators)) {
    DialTranslation rule;
    rule.match = match;
    rule.replacement = next_token(nullptr, "/");
    rule.suffix = next_token(nullptr, kWordSeparators);
    config.dial.push_back(std::move(rule));
  }
}

}  // namespace otty
