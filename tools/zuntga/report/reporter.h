// Messages on stderr, one line each ("zuntga: FILE: what went wrong"), safe to call from the
// workers, and the progress bar drawn when stderr is a terminal: over the bytes of work of a
// batch, or of one large file, counting the work done inside each file as it goes, redrawn
// at least every quarter second with the time taken so far.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zuntool {

class Reporter {
public:
    explicit Reporter(bool quiet) : quiet_(quiet) {}
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    enum class Kind { Error, Warning, Note };
    // Where messages go instead of stderr (a host that keeps them, as the Python package's
    // records do); no bar is drawn then.
    using Sink = std::function<void(Kind kind, const std::string& subject, const std::string& what)>;
    void captureTo(Sink sink) { sink_ = std::move(sink); }

    void error(const std::string& subject, const std::string& what);
    void warning(const std::string& subject, const std::string& what);
    // What the tool left alone and why ("zuntga: FILE: what"), silenced by --quiet as warnings are.
    void note(const std::string& subject, const std::string& what);

    // Progress over `totalUnits` of work in `totalFiles` files (files 0: one operation);
    // drawn only when stderr is a terminal.
    void startProgress(uint64_t totalUnits, size_t totalFiles);
    // `units` more of the work done, and `files` more files finished.
    void advance(uint64_t units, size_t files);
    // For one operation: `done` of `total` units.
    void setProgress(uint64_t done, uint64_t total);
    void finishProgress();
    // A run stopped by a signal: the progress line ended, then (unless quiet) one line saying
    // what became of the outputs. Nothing is drawn after it.
    void interrupted(size_t kept, size_t removed);
    bool onTerminal() const;

private:
    void line(const std::string& text);
    void toSink(Kind kind, const std::string& subject, const std::string& what);
    void drawBar(bool always);
    void stopTicker(std::unique_lock<std::mutex>& lock);

    bool quiet_;
    Sink sink_;
    std::mutex mutex_;
    bool barShown_ = false;
    uint64_t totalUnits_ = 0, doneUnits_ = 0;
    size_t totalFiles_ = 0, doneFiles_ = 0;
    std::string lastDrawn_;
    std::chrono::steady_clock::time_point started_, drawnAt_;
    // Redraws the bar while it is shown, so that it moves while a large file is worked on.
    std::thread ticker_;
    std::condition_variable tick_;
    bool stopping_ = false;
};

// One file's share of a progress bar: `weight` units, told as the work inside the file goes
// (fractions of it, never going back), and the file counted as finished when it is done.
class FileProgress {
public:
    FileProgress(Reporter& reporter, uint64_t weight) : reporter_(reporter), weight_(weight) {}
    ~FileProgress() { done(); }
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

    // `part` of `whole` of the file's work is done.
    void at(uint64_t part, uint64_t whole);
    // The rest of its share, and the file counted (once).
    void done();

private:
    Reporter& reporter_;
    uint64_t weight_;
    uint64_t told_ = 0;
    bool finished_ = false;
};

}  // namespace zuntool
