// Makes a batch's finished outputs durable in groups: one file-system sync for a group of
// finished temporary files, then their renames, then one sync of each folder they went to.
// Every file's data is on disk before its new name can be seen, as with a sync per file,
// at a fraction of the cost for many small files.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/hostlib/atomic_file.h"

namespace zuntool {

class BatchCommit {
public:
    // `done(job, error)` is called once per file after its rename (error empty) or failure.
    using Done = std::function<void(size_t job, const std::string& error)>;
    BatchCommit(size_t groupSize, Done done) : groupSize_(groupSize), done_(std::move(done)) {}

    // Takes a finished, unpublished file; publishes a group once enough are waiting.
    void add(size_t job, zunhost::AtomicFile file);
    // Publishes whatever is waiting.
    void flush();

private:
    struct Pending {
        size_t job;
        zunhost::AtomicFile file;
    };
    void publish(std::vector<Pending> group);

    size_t groupSize_;
    Done done_;
    std::mutex mutex_;
    std::vector<Pending> waiting_;
};

}  // namespace zuntool
