/*
 * Checks the environment variables that take a fixed set of words and reports the first one
 * holding something else. The check walks a table in order, skips variables that the command line
 * overrides, and compares each value with that row's words. The same row then supplies the wording
 * of the message, so check and message cannot disagree.
 */
#include "terminal/environment.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace otty {

namespace {

struct Variable {
  const char* name;
  std::initializer_list<const char*> values;  // in the order the message lists them
  // Only the value is folded to lower case, so the words of such a row must be lower case
  // themselves.
  bool any_case;                               // its reader takes OFF as off
};

// OTTY_COM1, OTTY_COM2 and ORVIN hold names, judged where they are opened.
const Variable kVariables[] = {
    {"OTTY_CARRIER", {"dcd", "on", "auto"}, false},
    {"OTTY_FLOW", {"none", "rtscts", "xonxoff"}, false},
    {"OTTY_CHARSET", {"cp437", "raw"}, false},
    {"OTTY_ZMODEM_AUTO", {"on", "off", "yes", "no", "1", "0"}, true},
    {"OTTY_KERMIT_AUTO", {"on", "off", "yes", "no", "1", "0"}, true},
    {"OTTY_FAST_EXCHANGE", {"on", "off", "yes", "no", "1", "0"}, true},
};

std::string allowed(const Variable& v) {
  std::string text;
  size_t i = 0;
  for (const char* value : v.values) {
    // The last word is joined with "or", the earlier ones with commas: of three, i = 1 gives ", "
    // and i = 2 gives " or ", as in "dcd, on or auto".
    if (i > 0) text += i + 1 == v.values.size() ? " or " : ", ";
    text += value;
    ++i;
  }
  return text;
}

bool same(const std::string& value, const char* word, bool any_case) {
  if (value.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = any_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(value[i])))
                      : value[i];
    if (c != word[i]) return false;
  }
  return true;
}

bool known(const Variable& v, const std::string& value) {
  for (const char* a : v.values) {
    if (same(value, a, v.any_case)) return true;
  }
  return false;
}

}  // namespace

std::string environment_problem(bool flow_given, bool carrier_given) {
  for (const Variable& v : kVariables) {
    const std::string name = v.name;
    if ((flow_given && name == "OTTY_FLOW") || (carrier_given && name == "OTTY_CARRIER")) continue;
    const char* value = std::getenv(v.name);
    // The null test must come first, since the later ones read the string.
    if (value == nullptr || *value == '\0' || known(v, value)) continue;
    return name + " is \"" + value + "\"; it must be " + allowed(v) + ".";
  }
  return {};
}

}  // namespace otty
