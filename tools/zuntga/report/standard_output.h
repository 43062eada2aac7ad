// Standard output, checked: everything a command writes there (results, reports, help, the
// version) goes through std::cout, whose every write, last flush and close are checked, and
// the first failure is told in one line with status 3, as `ls --version > /dev/full` does.
#pragma once

namespace zuntool {

// Puts std::cout on a buffer that notes the first failed write and its cause. Call first.
void checkStandardOutput();
// Flushes and closes standard output; after any failure (with SIGPIPE ignored, a reader that
// has gone too) reports it and returns the larger of `status` and 3, else `status`. A standard
// output closed from the start is no failure when nothing was written to it.
int finishStandardOutput(int status);

}  // namespace zuntool
