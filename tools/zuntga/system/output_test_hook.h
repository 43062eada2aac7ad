// The output layer's test seam, reached through the environment in builds made with the test
// suite (ZUNTGA_TEST_HOOKS), so that the tool's tests stop or break a run at a named step of
// putting an output in place every time, rather than by chance:
//   ZUNTGA_TEST_OUTPUT_STEP    opened, complete, syncing, placing or syncing-folders, and
//                              :N to act only the Nth time the step is reached (default 1)
//   ZUNTGA_TEST_OUTPUT_ACTION  pause: waits there while the mark file is there, or until the
//                              process is ended (not for placing, which holds the lock the
//                              interrupted run needs);
//                              fail: the step fails as a failed system call would;
//                              signal: the process sends itself SIGTERM there and goes on
//                              (POSIX systems only)
//   ZUNTGA_TEST_OUTPUT_MARK    a file made (holding the output's path) when the step is reached
// In other builds it does nothing.
#pragma once

namespace zuntool {

void installOutputTestHook();

}  // namespace zuntool
