#include "tools/zuntga/system/output_test_hook.h"

#if defined(ZUNTGA_TEST_HOOKS)
#  include <atomic>
#  include <chrono>
#  include <cstdio>
#  include <cstdlib>
#  include <string>
#  include <thread>
#  if !defined(_WIN32)
#    include <signal.h>
#    include <unistd.h>
#  endif

#  include "tools/zuntga/system/console.h"
#  include "zunhost/file_system.h"
#  include "zunhost/output_file.h"
#endif

namespace zuntool {

#if defined(ZUNTGA_TEST_HOOKS)
namespace {

// How long a paused step waits for the test to end the process before it goes on.
constexpr auto kPauseAtMost = std::chrono::seconds(120);
constexpr auto kPausePoll = std::chrono::milliseconds(5);
// After `signal`, how long the step waits at most for the interrupted run to start.
constexpr auto kAfterSignal = std::chrono::seconds(30);

struct HookSettings {
    std::string step, action, mark;
    long nth = 1;
};

const HookSettings& settings() {
    static const HookSettings s = [] {
        HookSettings h{environmentVariable("ZUNTGA_TEST_OUTPUT_STEP"), environmentVariable("ZUNTGA_TEST_OUTPUT_ACTION"),
                       environmentVariable("ZUNTGA_TEST_OUTPUT_MARK")};
        const size_t colon = h.step.find(':');
        if (colon != std::string::npos) {
            h.nth = std::strtol(h.step.c_str() + colon + 1, nullptr, 10);
            h.step.resize(colon);
        }
        return h;
    }();
    return s;
}

std::atomic<long> reached{0};
// Set once `signal` has been sent: an output opened after it waits there (outside the lock the
// interrupted run needs), so that how far the run gets before it ends is never a matter of
// how soon the signal's thread runs.
std::atomic<bool> signalSent{false};

bool atStep(zunhost::OutputStep step, const std::string& path) {
    const HookSettings& s = settings();
    if (signalSent.load() && step == zunhost::OutputStep::Opened) {
        const auto until = std::chrono::steady_clock::now() + kPauseAtMost;
        while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kPausePoll);
        return true;
    }
    if (s.step != zunhost::outputStepName(step) || ++reached != s.nth) return true;
    if (!s.mark.empty()) {
        if (std::FILE* f = zunhost::openFile(s.mark, "ab")) {
            std::fprintf(f, "%s\n", path.c_str());
            std::fclose(f);
        }
    }
    if (s.action == "fail") return false;
    if (s.action == "pause") {
        const auto until = std::chrono::steady_clock::now() + kPauseAtMost;
        while (std::chrono::steady_clock::now() < until && zunhost::examine(s.mark).exists)
            std::this_thread::sleep_for(kPausePoll);
    } else if (s.action == "signal") {
#  if !defined(_WIN32)
        signalSent.store(true);
        ::kill(::getpid(), SIGTERM);
        // The step goes on once the interrupted run has begun (it sets that before it takes the
        // lock this step may hold), so that the run never ends by itself first, however slowly
        // the signal's thread is scheduled.
        const auto until = std::chrono::steady_clock::now() + kAfterSignal;
        while (!zunhost::interruptedRunStarted() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kPausePoll);
#  endif
    }
    return true;
}

}  // namespace

void installOutputTestHook() {
    if (!settings().step.empty()) zunhost::setOutputStepHook(atStep);
}
#else
void installOutputTestHook() {}
#endif

}  // namespace zuntool
