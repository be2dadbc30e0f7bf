/*
 * Checks that after install_exit_handlers an allocation that cannot succeed ends the process with
 * status 7; the death test runs it in a child process.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace otty {
namespace {

#if !defined(__SANITIZE_ADDRESS__)
TEST(ExitHandlers, RunningOutOfMemoryEndsWithAlloc) {
  EXPECT_EXIT(
      {
        install_exit_handlers();
        volatile size_t huge = size_t{1} << 60;
        char* p = new char[huge];
        p[0] = 1;
      },
      testing::ExitedWithCode(7), "");
}
#endif

}  // namespace
}  // namespace otty
