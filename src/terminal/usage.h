// The two arguments OTTY answers; every other argument is ignored.
#pragma once

#include <string>

namespace otty {

// The text for --help or --version when either is among the arguments
// (the first one found wins); empty when OTTY should start as usual.
std::string argument_reply(int argc, const char* const* argv);

}  // namespace otty
