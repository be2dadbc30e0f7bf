// Command mode: one command after each Escape in terminal mode.
//
// The commands are rows of a table {key, handler}; each subsystem adds its
// command as one row (see command_mode.cpp).
#pragma once

namespace otty {

enum class CommandEnd { kBackToTerminal, kQuit };

// Prompts "Yes, Boss? ", reads one key and runs its command. kQuit after Q,
// once the port is closed and the start directory is current again.
CommandEnd command_mode();

}  // namespace otty
