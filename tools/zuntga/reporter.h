// Messages on stderr, one line each ("zuntga: FILE: what went wrong"), safe to call from the
// workers, and the progress bar drawn when stderr is a terminal: over bytes of work for a
// batch, over rows for one large file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace zuntool {

class Reporter {
public:
    explicit Reporter(bool quiet) : quiet_(quiet) {}

    void error(const std::string& subject, const std::string& what);
    void warning(const std::string& subject, const std::string& what);
    // What the tool left alone and why ("zuntga: FILE: what"), silenced by --quiet as warnings are.
    void note(const std::string& subject, const std::string& what);

    // Progress over `totalUnits` of work in `totalFiles` files (files 0: one operation);
    // drawn only when stderr is a terminal.
    void startProgress(uint64_t totalUnits, size_t totalFiles);
    void advance(uint64_t units, size_t files);
    // For one operation: `done` of `total` units.
    void setProgress(uint64_t done, uint64_t total);
    void finishProgress();
    bool onTerminal() const;

private:
    void line(const std::string& text);
    void drawBar();

    bool quiet_;
    std::mutex mutex_;
    bool barShown_ = false;
    uint64_t totalUnits_ = 0, doneUnits_ = 0;
    size_t totalFiles_ = 0, doneFiles_ = 0;
    int lastDrawn_ = -1;
};

}  // namespace zuntool
