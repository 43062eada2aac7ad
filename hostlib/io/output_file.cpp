#include "zunhost/output_file.h"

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

std::string refusalFor(const ExistingFile& existing, const std::string& path, const OutputOptions& options,
                       bool* exists) {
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

    static OutputRegistry& instance() {
        static OutputRegistry* registry = new OutputRegistry;  // never destroyed: threads may use it at exit
        return *registry;
    }
};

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
        errorNumber_ = existing.isDirectory ? EISDIR : (exists != nullptr && *exists) ? EEXIST : errno;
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
        errorNumber_ = errno;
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
        file_ = nullptr;
        way_ = Way::None;
        if (!ok) *error = "write failed: " + why;
        return ok;
    }
    OutputRegistry& registry = OutputRegistry::instance();
    {
        // From here an interrupted run puts the file in place rather than drop it.
        std::lock_guard<std::mutex> held(registry.mutex);
        complete_ = true;
    }
    // Flushed by the thread that wrote it, outside the lock: the flushes of many outputs
    // overlap. (A file copied into an existing one is flushed where it lands.)
    if (options_.sync && way_ == Way::Replace && !outsys::syncData(fd_, &why)) {
        errorNumber_ = errno;
        *error = "write failed: " + why;
        abandon();
        return false;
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
    if (way_ == Way::CopyInto) {
        // The existing file is truncated and written as it is, so that every link to it sees
        // the new content.
        std::FILE* into = std::fseek(file_, 0, SEEK_SET) == 0 ? openFile(target_, "wb") : nullptr;
        if (into == nullptr) {
            ok = false;
            failedNow();
            why = std::strerror(whyNumber);
        } else {
            std::vector<char> chunk(kCopyChunkBytes);
            size_t n = 0;
            while (ok && (n = std::fread(chunk.data(), 1, chunk.size(), file_)) > 0)
                ok = std::fwrite(chunk.data(), 1, n, into) == n;
            ok = ok && std::ferror(file_) == 0 && std::fflush(into) == 0;
            if (!ok) {
                failedNow();
                why = std::string("write failed: ") + std::strerror(whyNumber);
            }
            if (ok && options_.sync && !outsys::syncData(fileno(into), &why)) {
                ok = false;
                failedNow();
                why = "write failed: " + why;
            }
            if (std::fclose(into) != 0 && ok) {
                ok = false;
                failedNow();
                why = std::string("write failed: ") + std::strerror(whyNumber);
            }
        }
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
        }
    } else {
        // One without a name needs its descriptor to get one.
        ok = outsys::placeTemporary(fd_, temporary_, target_, options_, &why, &existed);
        if (!ok) failedNow();
        std::fclose(file_);
    }
    file_ = nullptr;
    fd_ = -1;
    temporary_.clear();
    OutputRegistry& registry = OutputRegistry::instance();
    registry.pending.erase(this);
    registered_ = false;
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
    std::set<std::string> folders;
    {
        OutputRegistry& registry = OutputRegistry::instance();
        std::lock_guard<std::mutex> held(registry.mutex);
        folders.swap(registry.foldersToSync);
    }
    std::vector<std::pair<std::string, std::string>> failed;
    for (const std::string& folder : folders) {
        std::string why;
        if (!outsys::syncFolder(folder, &why)) failed.emplace_back(folder, why);
    }
    return failed;
}

void commitCompleteOutputsAndFreeze() {
    OutputRegistry& registry = OutputRegistry::instance();
    registry.mutex.lock();  // never unlocked: the process is on its way out
    const std::set<OutputFile*> outputs = registry.pending;
    for (OutputFile* out : outputs) {
        if (!out->complete_) {
            out->discardLocked();
            continue;
        }
        // Its writer may be flushing it at this moment; the flush is repeated here so that
        // the file is on the disk before its name appears.
        std::string why;
        bool existed = false;
        if (out->options_.sync && out->way_ == OutputFile::Way::Replace && !outsys::syncData(out->fd_, &why)) {
            out->discardLocked();
            continue;
        }
        out->placeLocked(&why, &existed);
    }
    for (const std::string& folder : registry.foldersToSync) {
        std::string why;
        outsys::syncFolder(folder, &why);
    }
}

}  // namespace zunhost
