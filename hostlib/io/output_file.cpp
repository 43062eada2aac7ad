#include "zunhost/output_file.h"

#include <thread>

#include <chrono>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "zunhost/file_system.h"
#include "hostlib/io/output_system.h"

namespace zunhost {

namespace {

// Size of an output's stdio buffer: large writes go through in few system calls.
constexpr size_t kOutputBufferBytes = size_t{1} << 20;
constexpr size_t kCopyChunkBytes = size_t{1} << 20;

constexpr const char* kLinkLoop = "Too many levels of symbolic links";
// Names of 8 characters or more give their temporary file a name no longer than their own.
constexpr size_t kShortestCutName = 8;

std::atomic<OutputStepHook> stepHook{nullptr};
std::atomic<bool> namedPreferred{false};
// Set once an interrupted run cleans up: no hook runs from then on.
std::atomic<bool> cleaningUp{false};

std::string refusalFor(const ExistingFile& existing, const std::string& path, const OutputOptions& options,
                       bool* exists) {
    if (existing.linkLoop) return kLinkLoop;
    if (existing.isDirectory) return "is a directory";
    if (!existing.exists) return "";
    if (options.noClobber) {
        if (exists != nullptr) *exists = true;
        return "exists; not replaced";
    }
    return outsys::writeRefusal(path, existing);
}

}  // namespace

// Every output with a temporary file, from its creation until it is placed or dropped, and
// the folders under sync that got an output since they were last flushed. Creating,
// placing and dropping happen under one lock, and so does the cleanup of an interrupted
// run, which keeps the lock for good: an output is either seen by the cleanup or never made.
struct OutputRegistry {
    std::mutex mutex;
    std::set<OutputFile*> pending;
    std::set<std::string> foldersToSync;
    size_t placed = 0;        // outputs put in place so far
    size_t placedBefore = 0;  // of those, the ones before the interrupt handling was installed

    static OutputRegistry& instance() {
        static OutputRegistry* registry = new OutputRegistry;  // never destroyed: threads may use it at exit
        return *registry;
    }
};

namespace outsys {

std::string temporaryName(const std::string& folder, const std::string& baseName, const std::string& letters) {
    std::string kept = baseName;
    if (baseName.size() >= kShortestCutName) {
        // The UTF-8 and UTF-16 lengths of the name, and the longest run of whole characters
        // from its start that leaves room for the dot, the dot and the letters in both.
        size_t units = 0;
        for (size_t i = 0; i < baseName.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(baseName[i]);
            if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
        }
        const size_t extra = 2 + letters.size();
        size_t bytes = 0, keptUnits = 0;
        while (bytes < baseName.size()) {
            const unsigned char c = static_cast<unsigned char>(baseName[bytes]);
            size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            n = std::min(n, baseName.size() - bytes);
            const size_t u = c >= 0xF0 ? 2 : 1;
            if (bytes + n + extra > baseName.size() || keptUnits + u + extra > units) break;
            bytes += n;
            keptUnits += u;
        }
        kept = baseName.substr(0, bytes);
    }
    const bool separated = !folder.empty() && isPathSeparator(folder.back());
    return folder + (separated ? "" : "/") + "." + kept + "." + letters;
}

bool namedTemporaryFilesPreferred() { return namedPreferred.load(); }

void startCountingOutputs() {
    OutputRegistry& registry = OutputRegistry::instance();
    std::lock_guard<std::mutex> held(registry.mutex);
    registry.placedBefore = registry.placed;
}

bool stepPasses(OutputStep step, const std::string& path) {
    const OutputStepHook hook = stepHook.load();
    if (hook == nullptr || cleaningUp.load() || hook(step, path)) return true;
    errno = EIO;
    return false;
}

}  // namespace outsys

const char* outputStepName(OutputStep step) {
    switch (step) {
        case OutputStep::Opened: return "opened";
        case OutputStep::Complete: return "complete";
        case OutputStep::Syncing: return "syncing";
        case OutputStep::Placing: return "placing";
        case OutputStep::SyncingFolders: return "syncing-folders";
    }
    return "";
}

void setOutputStepHook(OutputStepHook hook) { stepHook.store(hook); }

bool interruptedRunStarted() { return cleaningUp.load(); }

void awaitInterruptedRun() {
    // The interrupted run ends the process; this thread only waits for it.
    while (cleaningUp.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void preferNamedTemporaryFiles(bool named) { namedPreferred.store(named); }

bool isDescriptorOutput(const std::string& target) { return outsys::descriptorNamed(target) >= 0; }

std::string outputRefusal(const std::string& target, const OutputOptions& options, bool* exists) {
    if (exists != nullptr) *exists = false;
    if (isDescriptorOutput(target)) return "";
    const std::string path = resolveLinks(target);
    return refusalFor(examine(path), path, options, exists);
}

bool OutputFile::open(const std::string& target, const OutputOptions& options, std::string* error, bool* exists) {
    abandon();
    if (exists != nullptr) *exists = false;
    options_ = options;
    complete_ = false;
    ownsFile_ = true;
    const int descriptor = outsys::descriptorNamed(target);
    if (descriptor >= 0) {
        file_ = outsys::streamOnDescriptor(descriptor, &ownsFile_, error);
        if (file_ == nullptr) {
            errorNumber_ = errno;
            return false;
        }
        if (ownsFile_) giveBuffer();
        way_ = Way::Descriptor;
        target_ = target;
        return true;
    }
    const std::string path = resolveLinks(target);
    const ExistingFile existing = examine(path);
    *error = refusalFor(existing, path, options, exists);
    if (!error->empty()) {
        errorNumber_ = existing.linkLoop                ? ELOOP
                       : existing.isDirectory           ? EISDIR
                       : (exists != nullptr && *exists) ? EEXIST
                                                        : errno;
        return false;
    }
    if (existing.exists && !existing.isRegular) {
        // A device, a FIFO or a socket: the named file itself is written (the system follows
        // the links), never replaced.
        file_ = outsys::openAsItIs(target, error);
        if (file_ == nullptr) {
            errorNumber_ = errno;
            return false;
        }
        giveBuffer();
        way_ = Way::InPlace;
        registered_ = false;
        target_ = target;
        return true;
    }
    way_ = existing.exists && existing.links > 1 ? Way::CopyInto : Way::Replace;
    target_ = path;
    OutputRegistry& registry = OutputRegistry::instance();
    {
        std::lock_guard<std::mutex> held(registry.mutex);
        fd_ = outsys::makeTemporary(path, &temporary_, error);
        errorNumber_ = fd_ < 0 ? errno : 0;
        if (fd_ < 0 && existing.exists && errorNumber_ == EACCES) {
            // A file the caller may write in a folder it may not: written in place once the
            // data is complete, as cp does, the data waiting in the system's temporary folder.
            file_ = std::tmpfile();
            if (file_ != nullptr) {
                error->clear();
                errorNumber_ = 0;
                way_ = Way::CopyInto;
                fd_ = fileno(file_);
            }
        }
        if (fd_ < 0) {
            way_ = Way::None;
            return false;
        }
        registry.pending.insert(this);
        registered_ = true;
    }
    if (file_ == nullptr) {
        outsys::applyAttributes(fd_, existing);
        file_ = outsys::streamOn(fd_);
    }
    if (file_ == nullptr) {
        errorNumber_ = errno;
        *error = std::strerror(errorNumber_);
        abandon();
        return false;
    }
    giveBuffer();
    if (!outsys::stepPasses(OutputStep::Opened, target_)) {
        errorNumber_ = EIO;
        *error = std::strerror(errorNumber_);
        abandon();
        return false;
    }
    return true;
}

// A stream of the output's own, before anything is written to it: its buffer is given (the
// C library takes the size asked for only with a buffer given), and kept until it is closed.
void OutputFile::giveBuffer() {
    if (!buffer_) buffer_.reset(new char[kOutputBufferBytes]);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kOutputBufferBytes);
}

bool OutputFile::commit(std::string* error, bool* exists) {
    if (exists != nullptr) *exists = false;
    if (file_ == nullptr) {
        *error = "nothing to commit";
        errorNumber_ = EBADF;
        return false;
    }
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
        errorNumber_ = writeErrorNumber(file_);
        *error = std::string("write failed: ") + std::strerror(errorNumber_);
        abandon();
        return false;
    }
    std::string why;
    if (way_ == Way::Descriptor || way_ == Way::InPlace) {
        bool ok = !options_.sync || outsys::syncData(fileno(file_), &why);
        if (!ok) errorNumber_ = errno;
        if (ownsFile_ && std::fclose(file_) != 0 && ok) {
            ok = false;
            errorNumber_ = errno;
            why = std::strerror(errorNumber_);
        }
        const bool counted = way_ == Way::InPlace;
        file_ = nullptr;
        way_ = Way::None;
        if (!ok) *error = "write failed: " + why;
        if (ok && counted) {
            OutputRegistry& registry = OutputRegistry::instance();
            std::lock_guard<std::mutex> held(registry.mutex);
            ++registry.placed;
        }
        return ok;
    }
    OutputRegistry& registry = OutputRegistry::instance();
    {
        // From here an interrupted run puts the file in place rather than drop it.
        std::lock_guard<std::mutex> held(registry.mutex);
        complete_ = true;
    }
    const auto failed = [&](const std::string& reason) {
        errorNumber_ = errno;
        *error = "write failed: " + reason;
        abandon();
        return false;
    };
    if (!outsys::stepPasses(OutputStep::Complete, target_)) return failed(std::strerror(EIO));
    // Flushed by the thread that wrote it, outside the lock: the flushes of many outputs
    // overlap. (A file copied into an existing one is flushed where it lands.)
    if (options_.sync && way_ == Way::Replace) {
        if (!outsys::stepPasses(OutputStep::Syncing, target_)) return failed(std::strerror(EIO));
        if (!outsys::syncData(fd_, &why)) return failed(why);
    }
    std::lock_guard<std::mutex> held(registry.mutex);
    return placeLocked(error, exists);
}

bool OutputFile::placeLocked(std::string* error, bool* exists) {
    bool ok = true;
    bool existed = false;
    std::string why;
    int whyNumber = 0;
    // The error number of a failure just now, for the one that is reported.
    const auto failedNow = [&whyNumber] { whyNumber = errno; };
    // The complete data (from `from`, read from its start) written into the existing target
    // as it is, truncated first, so that every link to it (or the mount on it) sees it.
    const auto copyInto = [&](std::FILE* from) {
        std::FILE* into = from != nullptr && std::fseek(from, 0, SEEK_SET) == 0 ? openFile(target_, "wb") : nullptr;
        if (into == nullptr) {
            failedNow();
            why = outsys::openRefusal(whyNumber);
            return false;
        }
        bool copied = true;
        std::vector<char> chunk(kCopyChunkBytes);
        size_t n = 0;
        while (copied && (n = std::fread(chunk.data(), 1, chunk.size(), from)) > 0)
            copied = std::fwrite(chunk.data(), 1, n, into) == n;
        copied = copied && std::ferror(from) == 0 && std::fflush(into) == 0;
        if (!copied) {
            whyNumber = writeErrorNumber(into);
            why = std::string("write failed: ") + std::strerror(whyNumber);
        }
        if (copied && options_.sync && !outsys::syncData(fileno(into), &why)) {
            copied = false;
            failedNow();
            why = "write failed: " + why;
        }
        if (std::fclose(into) != 0 && copied) {
            copied = false;
            failedNow();
            why = std::string("write failed: ") + std::strerror(whyNumber);
        }
        return copied;
    };
    if (!outsys::stepPasses(OutputStep::Placing, target_)) {
        ok = false;
        failedNow();
        why = std::strerror(whyNumber);
        std::fclose(file_);
        if (!temporary_.empty()) outsys::removeTemporary(temporary_);
    } else if (way_ == Way::CopyInto) {
        ok = copyInto(file_);
        std::fclose(file_);
        if (!temporary_.empty()) outsys::removeTemporary(temporary_);
    } else if (!temporary_.empty()) {
        // A named temporary file is closed first (where the close reports a failed write).
        if (std::fclose(file_) != 0) {
            ok = false;
            failedNow();
            why = std::string("write failed: ") + std::strerror(whyNumber);
            outsys::removeTemporary(temporary_);
        }
        if (ok && !outsys::placeTemporary(-1, temporary_, target_, options_, &why, &existed)) {
            ok = false;
            failedNow();
            if (whyNumber == EBUSY) {
                // The name cannot be renamed over: the data goes into the file as it is.
                std::FILE* from = openFile(temporary_, "rb");
                ok = copyInto(from);
                if (from != nullptr) std::fclose(from);
                outsys::removeTemporary(temporary_);
            }
        }
    } else {
        // One without a name needs its descriptor to get one.
        ok = outsys::placeTemporary(fd_, temporary_, target_, options_, &why, &existed);
        if (!ok) {
            failedNow();
            if (whyNumber == EBUSY) ok = copyInto(file_);
        }
        std::fclose(file_);
    }
    file_ = nullptr;
    fd_ = -1;
    temporary_.clear();
    OutputRegistry& registry = OutputRegistry::instance();
    registry.pending.erase(this);
    registered_ = false;
    if (ok) ++registry.placed;
    if (ok && options_.sync && way_ != Way::CopyInto) registry.foldersToSync.insert(directoryOf(target_));
    way_ = Way::None;
    if (!ok) {
        *error = why;
        errorNumber_ = existed ? EEXIST : whyNumber;
        if (exists != nullptr) *exists = existed;
    }
    return ok;
}

void OutputFile::discardLocked() {
    if (!temporary_.empty()) outsys::removeTemporary(temporary_);
    temporary_.clear();
    OutputRegistry::instance().pending.erase(this);
    registered_ = false;
}

void OutputFile::abandon() {
    if (way_ == Way::None) return;
    if (registered_) {
        OutputRegistry& registry = OutputRegistry::instance();
        std::lock_guard<std::mutex> held(registry.mutex);
        discardLocked();
    }
    if (file_ != nullptr) {
        if (ownsFile_) {
            std::fclose(file_);
        } else {
            std::fflush(file_);
        }
    }
    file_ = nullptr;
    fd_ = -1;
    way_ = Way::None;
}

bool writeWholeFile(const std::string& target, const std::vector<uint8_t>& bytes, const OutputOptions& options,
                    std::string* error) {
    OutputFile out;
    if (!out.open(target, options, error)) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) {
        *error = std::string("write failed: ") + std::strerror(errno);
        return false;
    }
    return out.commit(error);
}

std::vector<std::pair<std::string, std::string>> syncOutputFolders() {
    // The folders stay listed until they are flushed, so that an interrupted run flushes
    // those it has not come to.
    OutputRegistry& registry = OutputRegistry::instance();
    std::set<std::string> folders;
    {
        std::lock_guard<std::mutex> held(registry.mutex);
        folders = registry.foldersToSync;
    }
    std::vector<std::pair<std::string, std::string>> failed;
    for (const std::string& folder : folders) {
        std::string why;
        if (!outsys::stepPasses(OutputStep::SyncingFolders, folder))
            failed.emplace_back(folder, std::strerror(EIO));
        else if (!outsys::syncFolder(folder, &why))
            failed.emplace_back(folder, why);
        std::lock_guard<std::mutex> held(registry.mutex);
        registry.foldersToSync.erase(folder);
    }
    return failed;
}

InterruptedRun commitCompleteOutputsAndFreeze() {
    cleaningUp.store(true);
    OutputRegistry& registry = OutputRegistry::instance();
    registry.mutex.lock();  // never unlocked: the process is on its way out
    InterruptedRun run;
    const std::set<OutputFile*> outputs = registry.pending;
    for (OutputFile* out : outputs) {
        if (!out->complete_) {
            out->discardLocked();
            ++run.removed;
            continue;
        }
        // Its writer may be flushing it at this moment; the flush is repeated here so that
        // the file is on the disk before its name appears.
        std::string why;
        bool existed = false;
        if (out->options_.sync && out->way_ == OutputFile::Way::Replace && !outsys::syncData(out->fd_, &why)) {
            out->discardLocked();
            ++run.removed;
            continue;
        }
        if (!out->placeLocked(&why, &existed)) ++run.removed;
    }
    for (const std::string& folder : registry.foldersToSync) {
        std::string why;
        outsys::syncFolder(folder, &why);
    }
    run.kept = registry.placed - registry.placedBefore;
    return run;
}

}  // namespace zunhost
