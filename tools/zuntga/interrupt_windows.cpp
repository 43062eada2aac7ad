// Ctrl-C, Ctrl-Break and the console's closing (or the session's end) on Windows: the
// system runs the handler on a thread of its own, which removes every temporary file of the
// run and ends the process with the status the same event gets elsewhere (128 + SIGINT for
// Ctrl-C and Ctrl-Break, 128 + SIGHUP when the console goes away).
#include <windows.h>

#include <cstdio>

#include "tools/hostlib/temp_registry.h"
#include "tools/zuntga/console.h"
#include "tools/zuntga/interrupt.h"

namespace zuntool {

namespace {

constexpr UINT kSignalInterrupt = 2;  // SIGINT
constexpr UINT kSignalHangUp = 1;     // SIGHUP
constexpr UINT kSignalStatusBase = 128;

BOOL WINAPI onConsoleEvent(DWORD event) {
    UINT signal = kSignalInterrupt;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: signal = kSignalInterrupt; break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: signal = kSignalHangUp; break;
        default: return FALSE;
    }
    // Holding the registry's lock for good: no worker makes or renames a file after this.
    // A file still open in a worker is only marked for deletion (it is shared for deletion);
    // closing the streams deletes it now, before the process is gone (the end of a process
    // closes its handles only some time after its status is known).
    zunhost::TemporaryFiles::instance().removeAllAndFreeze();
    _fcloseall();
    restoreConsole();
    TerminateProcess(GetCurrentProcess(), kSignalStatusBase + signal);
    return TRUE;
}

}  // namespace

void installInterruptCleanup() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace zuntool
