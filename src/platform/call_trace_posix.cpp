#include "platform/call_trace.h"

#include <execinfo.h>
#include <unistd.h>

namespace otty {

void write_call_trace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  static const char kHeading[] = "Call trace:\n";
  (void)!write(STDERR_FILENO, kHeading, sizeof kHeading - 1);
  // Writes straight to the descriptor: no allocation on a dying program.
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

}  // namespace otty
