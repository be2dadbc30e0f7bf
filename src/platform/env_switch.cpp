/*
 * Tests only for the off words, so an unset, empty or unrecognised value reads as on.
 */
#include "platform/env_switch.h"

#include <strings.h>

#include <cstdlib>

namespace otty {

bool env_switch_on(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return true;
  return strcasecmp(value, "off") != 0 && strcasecmp(value, "no") != 0 &&
         strcasecmp(value, "0") != 0;
}

}  // namespace otty
