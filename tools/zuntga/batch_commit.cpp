/*
 * Collects finished files until a group is full, then syncs the file systems they lie on, renames
 * them and reports each job's outcome. With a group size of 3, seven calls of add publish two
 * groups and leave one file waiting, so flush has to follow the last add.
 */
#include "tools/zuntga/batch_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <set>
#include <utility>

#include "tools/hostlib/file_system.h"

namespace zuntool {

void BatchCommit::add(size_t job, zunhost::AtomicFile file) {
    std::vector<Pending> group;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(Pending{job, std::move(file)});
        if (waiting_.size() < groupSize_) return;
        // Taking the whole group under the lock gives each file to one publisher. The slow syncs
        // then run unlocked, so other threads can go on adding, and done_ may be called from
        // several threads at once.
        group.swap(waiting_);
    }
    publish(std::move(group));
}

void BatchCommit::flush() {
    std::vector<Pending> group;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        group.swap(waiting_);
    }
    if (!group.empty()) publish(std::move(group));
}

void BatchCommit::publish(std::vector<Pending> group) {
    // One sync per file system the group lies on.
    std::map<uint64_t, std::string> fileSystems;
    // emplace keeps the first folder seen for a device; any folder on it will do for the sync.
    for (const Pending& p : group) fileSystems.emplace(p.file.device(), zunhost::directoryOf(p.file.finalPath()));
    std::set<uint64_t> failedSync;
    for (const auto& [device, dir] : fileSystems) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !zunhost::syncFileSystemOf(fd)) failedSync.insert(device);
        if (fd >= 0) ::close(fd);
    }
    std::set<std::string> folders;
    for (Pending& p : group) {
        std::string why;
        if (failedSync.count(p.file.device()) != 0) {
            p.file.abandon();
            done_(p.job, "could not sync the file system before the rename");
            continue;
        }
        if (!p.file.publish(false, &why)) {
            done_(p.job, why);
            continue;
        }
        folders.insert(zunhost::directoryOf(p.file.finalPath()));
        done_(p.job, "");
    }
    for (const std::string& folder : folders) zunhost::syncDirectory(folder);
}

}  // namespace zuntool
