/*
 * Prints messages and a progress bar on the same stderr, or hands the messages to a sink. One
 * mutex guards the counters, the bar's state and the writing, so workers can report while a ticker
 * thread redraws the bar to keep its clock moving. startProgress resets the counters and starts
 * the ticker, advance or setProgress moves them, and finishProgress joins the ticker and wipes the
 * bar. FileProgress turns fractions of one file's work into advance calls that add up to its
 * weight.
 */
#include "tools/zuntga/report/reporter.h"

#include <algorithm>
#include <cstdio>

#include "tools/zuntga/system/console.h"
#include "zunhost/utf8_text.h"

namespace zuntool {

namespace {
constexpr size_t kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
// Changes are drawn at most this often (the clock catches up with the rest).
constexpr auto kDrawAtMost = std::chrono::milliseconds(50);
}  // namespace

Reporter::~Reporter() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The ticker uses this object's members, and destroying a thread that is still joinable would
    // end the process.
    stopTicker(lock);
}

// Every line as it is safe on a terminal: a name or text from a file with a newline or an
// escape sequence in it can neither forge a line nor reach the terminal.
void Reporter::line(const std::string& text) {
    const std::string safe = zunhost::terminalSafeText(text);
    std::lock_guard<std::mutex> lock(mutex_);
    // The bar is wiped, the message printed and the bar redrawn under one lock, so no other
    // thread's output lands between them.
    if (barShown_) clearTerminalLine();
    std::fprintf(stderr, "%s\n", safe.c_str());
    if (barShown_) drawBar(true);
    std::fflush(stderr);
}

void Reporter::toSink(Kind kind, const std::string& subject, const std::string& what) {
    // The sink runs with the mutex held, so its calls never overlap, but it must not call back
    // into the reporter's locking methods.
    std::lock_guard<std::mutex> lock(mutex_);
    sink_(kind, subject, what);
}

void Reporter::error(const std::string& subject, const std::string& what) {
    if (sink_) return toSink(Kind::Error, subject, what);
    line("zuntga: " + (subject.empty() ? "" : subject + ": ") + what);
}

void Reporter::warning(const std::string& subject, const std::string& what) {
    if (quiet_) return;
    if (sink_) return toSink(Kind::Warning, subject, what);
    line("zuntga: " + (subject.empty() ? "" : subject + ": ") + "warning: " + what);
}

void Reporter::note(const std::string& subject, const std::string& what) {
    if (quiet_) return;
    if (sink_) return toSink(Kind::Note, subject, what);
    line("zuntga: " + (subject.empty() ? "" : subject + ": ") + what);
}

bool Reporter::onTerminal() const { return !sink_ && standardErrorIsTerminal(); }

void Reporter::startProgress(uint64_t totalUnits, size_t totalFiles) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A ticker from an earlier run has to be joined first, because assigning to a joinable thread
    // ends the process.
    stopTicker(lock);
    totalUnits_ = totalUnits;
    totalFiles_ = totalFiles;
    doneUnits_ = 0;
    doneFiles_ = 0;
    lastDrawn_.clear();
    started_ = std::chrono::steady_clock::now();
    barShown_ = (totalUnits > 0 || totalFiles > 0) && onTerminal();
    if (!barShown_) return;
    drawBar(true);
    stopping_ = false;
    ticker_ = std::thread([this] {
        std::unique_lock<std::mutex> held(mutex_);
        // The wait releases the mutex; a timeout yields false and redraws, while stopping_ yields
        // true and ends the loop.
        while (!tick_.wait_for(held, kRedrawEvery, [this] { return stopping_; }))
            if (barShown_) drawBar(true);
    });
}

void Reporter::advance(uint64_t units, size_t files) {
    std::lock_guard<std::mutex> lock(mutex_);
    doneUnits_ += units;
    doneFiles_ += files;
    if (barShown_) drawBar(false);
}

void Reporter::setProgress(uint64_t done, uint64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    doneUnits_ = done;
    totalUnits_ = total;
    if (barShown_) drawBar(false);
}

void Reporter::finishProgress() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopTicker(lock);
    if (barShown_) clearTerminalLine();
    barShown_ = false;
    std::fflush(stderr);
}

void Reporter::interrupted(size_t kept, size_t removed) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (barShown_) clearTerminalLine();
    barShown_ = false;  // the ticker draws no more
    if (!quiet_ && !sink_) {
        std::fprintf(stderr, "zuntga: interrupted: %zu output%s kept, %zu unfinished removed\n", kept,
                     kept == 1 ? "" : "s", removed);
    }
    std::fflush(stderr);
}

// Expects the lock held and returns with it held, but lets it go during the join: the ticker needs
// the mutex to wake and see stopping_, so joining under it would deadlock.
void Reporter::stopTicker(std::unique_lock<std::mutex>& lock) {
    if (!ticker_.joinable()) return;
    stopping_ = true;
    tick_.notify_all();
    std::thread ticker = std::move(ticker_);
    lock.unlock();
    ticker.join();
    lock.lock();
}

// Draws the bar when what it shows changed (or `always`, for the clock).
void Reporter::drawBar(bool always) {
    // Units decide the fraction, and files only when there are no units. For example, 500 of 2000
    // units give 250 permille, shown as 25% with 7 of 30 cells filled.
    const uint64_t permille = totalUnits_ == 0 ? (totalFiles_ == 0 ? 1000 : doneFiles_ * 1000 / totalFiles_)
                                               : std::min<uint64_t>(1000, doneUnits_ * 1000 / totalUnits_);
    const size_t filled = static_cast<size_t>(permille * kBarWidth / 1000);
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '.');
    char text[160];
    if (totalFiles_ > 0)
        std::snprintf(text, sizeof text, "[%s] %3u%% %zu/%zu files", bar.c_str(), static_cast<unsigned>(permille / 10),
                      doneFiles_, totalFiles_);
    else
        std::snprintf(text, sizeof text, "[%s] %3u%%", bar.c_str(), static_cast<unsigned>(permille / 10));
    const auto now = std::chrono::steady_clock::now();
    const bool complete = totalFiles_ > 0 ? doneFiles_ == totalFiles_ : permille == 1000;
    // An unforced draw is dropped if the text is unchanged or the last draw is under 50 ms old;
    // completion skips the time limit, so the full bar still appears.
    if (!always && (text == lastDrawn_ || (now - drawnAt_ < kDrawAtMost && !complete))) return;
    lastDrawn_ = text;
    drawnAt_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    std::fprintf(stderr, "\r%s %.1f s", text, seconds);
    std::fflush(stderr);
}

void FileProgress::at(uint64_t part, uint64_t whole) {
    if (finished_ || whole == 0) return;
    // With weight 1000, part 1 of 3 gives 333. The cap keeps a part beyond the whole from
    // exceeding the weight, which would make the subtraction in done wrap around.
    const uint64_t now = std::min(weight_, static_cast<uint64_t>(static_cast<double>(weight_) * part / whole));
    if (now <= told_) return;
    reporter_.advance(now - told_, 0);
    told_ = now;
}

void FileProgress::done() {
    if (finished_) return;
    finished_ = true;
    // Adds what at has not yet told, so the file contributes exactly its weight even when work
    // stopped early and the destructor made this call.
    reporter_.advance(weight_ - told_, 1);
    told_ = weight_;
}

}  // namespace zuntool
