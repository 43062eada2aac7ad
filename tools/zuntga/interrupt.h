// What an interrupted run does: on SIGINT, SIGTERM or SIGHUP every temporary file of the run
// is removed and the tool exits with 128 + the signal number. Outputs already renamed into
// place stay; a file being written is never left half-made.
#pragma once

namespace zuntool {

// Call once, before any other thread starts: the signals are then taken by a thread of their
// own, so the cleanup runs outside any signal handler and may take locks.
void installInterruptCleanup();

}  // namespace zuntool
