#include "tools/zuntga/reporter.h"

#include <unistd.h>

#include <cstdio>

namespace zuntool {

namespace {
constexpr size_t kBarWidth = 30;
}

void Reporter::line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (barShown_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", text.c_str());
    if (barShown_) drawBar();
    std::fflush(stderr);
}

void Reporter::error(const std::string& subject, const std::string& what) {
    line("zuntga: " + (subject.empty() ? "" : subject + ": ") + what);
}

void Reporter::warning(const std::string& subject, const std::string& what) {
    if (quiet_) return;
    line("zuntga: " + (subject.empty() ? "" : subject + ": ") + "warning: " + what);
}

void Reporter::startProgress(size_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    total_ = total;
    done_ = 0;
    barShown_ = total > 0 && ::isatty(STDERR_FILENO) == 1;
    if (barShown_) drawBar();
}

void Reporter::advance() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (barShown_) drawBar();
}

void Reporter::finishProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (barShown_) std::fputs("\r\033[K", stderr);
    barShown_ = false;
    std::fflush(stderr);
}

void Reporter::drawBar() {
    const size_t filled = total_ == 0 ? kBarWidth : done_ * kBarWidth / total_;
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '.');
    std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done_, total_);
    std::fflush(stderr);
}

}  // namespace zuntool
