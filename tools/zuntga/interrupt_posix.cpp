#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "tools/hostlib/temp_registry.h"
#include "tools/zuntga/interrupt.h"

namespace zuntool {

namespace {

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void installInterruptCleanup() {
    const sigset_t set = interruptSignals();
    // Blocked here, and so in every thread started from now on; only the waiter takes them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        // Holding the registry's lock for good: no worker makes or renames a file after this.
        zunhost::TemporaryFiles::instance().removeAllAndFreeze();
        ::_exit(128 + signal);
    }).detach();
}

}  // namespace zuntool
