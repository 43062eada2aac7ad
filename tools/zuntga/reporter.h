// Messages on stderr, one line each ("zuntga: FILE: what went wrong"), safe to call from the
// convert workers, and the progress bar that convert draws when stderr is a terminal.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace zuntool {

class Reporter {
public:
    explicit Reporter(bool quiet) : quiet_(quiet) {}

    void error(const std::string& subject, const std::string& what);
    void warning(const std::string& subject, const std::string& what);

    // Progress over `total` items; drawn only when stderr is a terminal.
    void startProgress(size_t total);
    void advance();
    void finishProgress();

private:
    void line(const std::string& text);
    void drawBar();

    bool quiet_;
    std::mutex mutex_;
    bool barShown_ = false;
    size_t total_ = 0;
    size_t done_ = 0;
};

}  // namespace zuntool
