// Every temporary file the process has made and not yet renamed into place, so that an
// interrupted run can remove them all. Creating a temporary file and registering it happen
// under one lock (TemporaryFiles::Guard), and so does removing them all: a file is either
// registered before the cleanup starts or never made.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace zunhost {

class TemporaryFiles {
public:
    static TemporaryFiles& instance();

    // Held while a temporary file is created and registered, or renamed and forgotten.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
    // Both under lock().
    void add(const std::string& path) { paths_.insert(path); }
    void remove(const std::string& path) { paths_.erase(path); }

    // Removes every registered file and keeps the lock for good: no file is made after this.
    // Called on the way out of an interrupted run.
    void removeAllAndFreeze();

private:
    std::mutex mutex_;
    std::set<std::string> paths_;
};

}  // namespace zunhost
