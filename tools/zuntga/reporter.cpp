/*
 * Prints messages on stderr and keeps a progress bar below them, with one mutex guarding the
 * counters and the drawing. Errors, warnings and notes are each joined into one string and go
 * through line(), which wipes the bar, prints and draws it again. startProgress resets the
 * counters and decides whether a bar is shown; advance and setProgress then update and redraw it
 * until finishProgress clears it.
 */
#include "tools/zuntga/reporter.h"

#include <algorithm>
#include <cstdio>

#include "tools/zuntga/console.h"

namespace zuntool {

namespace {
constexpr size_t kBarWidth = 30;
}

void Reporter::line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (barShown_) clearTerminalLine();
    std::fprintf(stderr, "%s\n", text.c_str());
    if (barShown_) {
        // Forgets the last drawn value: the wiped bar still has the same permille, so drawBar
        // could otherwise skip it.
        lastDrawn_ = -1;
        drawBar();
    }
    std::fflush(stderr);
}

void Reporter::error(const std::string& subject, const std::string& what) {
    line("zuntga: " + (subject.empty() ? "" : subject + ": ") + what);
}

void Reporter::warning(const std::string& subject, const std::string& what) {
    if (quiet_) return;
    line("zuntga: " + (subject.empty() ? "" : subject + ": ") + "warning: " + what);
}

void Reporter::note(const std::string& subject, const std::string& what) {
    if (quiet_) return;
    line("zuntga: " + (subject.empty() ? "" : subject + ": ") + what);
}

bool Reporter::onTerminal() const { return standardErrorIsTerminal(); }

void Reporter::startProgress(uint64_t totalUnits, size_t totalFiles) {
    std::lock_guard<std::mutex> lock(mutex_);
    totalUnits_ = totalUnits;
    totalFiles_ = totalFiles;
    doneUnits_ = 0;
    doneFiles_ = 0;
    lastDrawn_ = -1;
    barShown_ = (totalUnits > 0 || totalFiles > 0) && onTerminal();
    if (barShown_) drawBar();
}

void Reporter::advance(uint64_t units, size_t files) {
    std::lock_guard<std::mutex> lock(mutex_);
    doneUnits_ += units;
    doneFiles_ += files;
    if (barShown_) drawBar();
}

void Reporter::setProgress(uint64_t done, uint64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    doneUnits_ = done;
    totalUnits_ = total;
    if (barShown_) drawBar();
}

void Reporter::finishProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (barShown_) clearTerminalLine();
    barShown_ = false;
    std::fflush(stderr);
}

void Reporter::drawBar() {
    // Units decide the share when there are any, else files: 1 of 4 files gives 250. The clamp
    // matters when more units are done than were announced, as kBarWidth - filled is unsigned and
    // would wrap.
    const uint64_t permille = totalUnits_ == 0 ? (totalFiles_ == 0 ? 1000 : doneFiles_ * 1000 / totalFiles_)
                                               : std::min<uint64_t>(1000, doneUnits_ * 1000 / totalUnits_);
    if (static_cast<int>(permille) == lastDrawn_ && doneFiles_ != totalFiles_) return;  // nothing visible changed
    lastDrawn_ = static_cast<int>(permille);
    // 455 permille fills 455 * 30 / 1000 = 13 places, leaves 17 dots and prints as 45%.
    const size_t filled = static_cast<size_t>(permille * kBarWidth / 1000);
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '.');
    if (totalFiles_ > 0)
        std::fprintf(stderr, "\r[%s] %3u%% %zu/%zu files", bar.c_str(), static_cast<unsigned>(permille / 10),
                     doneFiles_, totalFiles_);
    else
        std::fprintf(stderr, "\r[%s] %3u%%", bar.c_str(), static_cast<unsigned>(permille / 10));
    std::fflush(stderr);
}

}  // namespace zuntool
