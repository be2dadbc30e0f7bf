// The environment variables OTTY reads, each with the values it takes, so
// that every one refuses an unknown value alike, at start.
#pragma once

#include <string>

namespace otty {

// Empty when every variable is unset, empty or one of its values; else the
// message for the first that is not, "OTTY_X is "v"; it must be a or b.".
// Variables the command line has overridden are not judged.
std::string environment_problem(bool flow_given, bool carrier_given);

}  // namespace otty
