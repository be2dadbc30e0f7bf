#include "config/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "config/config.h"
#include "config/directories.h"
#include "config/system_state.h"
#include "platform/call_trace.h"
#include "serial/serial.h"

namespace otty {

namespace {

void (*exit_hook)() = nullptr;

void run_exit_hook() {
  if (exit_hook == nullptr) return;
  void (*hook)() = exit_hook;
  exit_hook = nullptr;  // once, even if the hook itself ends the program
  hook();
}

bool trace_wanted(int status) {
  uint16_t trace = config.exit_trace;
  if (trace == 0) return false;
  return status != 0 || (trace & 0x80) != 0;
}

}  // namespace

void set_exit_hook(void (*hook)()) { exit_hook = hook; }

void fatal_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = format_text_v(format, args);
  va_end(args);

  // The terminal comes back first, so the message shows as plain lines.
  run_exit_hook();
  // One write, so the message stays whole even if the terminal is slow.
  std::string text = "\n" + message + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);

  com_close();
  exit_cleanup();
  // A failure must not look like success to whoever started the program.
  program_exit(1);
}

void exit_cleanup() {
  save_system_state();
  change_dir(config.start_directory.c_str());
  resident_service_call(true);
}

void program_exit(int status) {
  run_exit_hook();
  if (trace_wanted(status)) write_call_trace();
  std::exit(status);
}

}  // namespace otty
