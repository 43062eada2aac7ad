/*
 * Carries a target's new content through a temporary file: create() opens it beside the resolved
 * target, the caller writes to file(), finish() closes the stream and publish() renames the
 * result. Two members hold the stage: an open file_ means the content is still being written,
 * while a named temporary_ with file_ null means it is ready to rename. Creating, renaming and
 * removing a temporary file share one hold of the registry lock with the matching registry entry,
 * so the list and the disk agree. The readers at the end load a file or a stream under a byte
 * limit.
 */
#include "tools/hostlib/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/hostlib/temp_registry.h"

namespace zunhost {

namespace {
// Size of the output file's stdio buffer: large writes go through in few system calls.
constexpr size_t kOutputBufferBytes = size_t{1} << 20;
}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept { *this = std::move(other); }

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        // Whatever this object was still writing is closed and removed before the other's file
        // takes its place.
        abandon();
        final_ = std::move(other.final_);
        temporary_ = std::move(other.temporary_);
        file_ = other.file_;
        noClobber_ = other.noClobber_;
        device_ = other.device_;
        // A moved-from string has no guaranteed value; left uncleared, the other object's
        // destructor could remove the file now held here.
        other.temporary_.clear();
        other.file_ = nullptr;
    }
    return *this;
}

bool AtomicFile::create(const std::string& target, bool noClobber, std::string* error, bool* exists) {
    abandon();
    if (exists != nullptr) *exists = false;
    noClobber_ = noClobber;
    // Links are resolved before the temporary file is made, because its folder and the later
    // rename both depend on the final name.
    final_ = resolveLinks(target);
    const ExistingFile existing = examine(final_);
    if (existing.isDirectory) {
        *error = "is a directory";
        return false;
    }
    if (noClobber && existing.exists) {
        if (exists != nullptr) *exists = true;
        *error = "exists; not replaced (--no-clobber)";
        return false;
    }
    TemporaryFiles& registry = TemporaryFiles::instance();
    int fd = -1;
    {
        // The lock spans creation and registration, so another holder of it cannot find the file
        // on disk but absent from the registry.
        auto held = registry.lock();
        fd = makeTemporaryBeside(final_, &temporary_, error);
        if (fd < 0) return false;
        registry.add(temporary_);
    }
    applyAttributes(fd, existing);
    device_ = deviceOf(fd);
    file_ = writeStreamOn(fd);
    if (file_ == nullptr) {
        *error = std::strerror(errno);
        // abandon() closes only file_, which is null here, so the descriptor is closed separately.
        // The error text was taken first because cleanup can change errno.
        closeDescriptor(fd);
        abandon();
        return false;
    }
    // setvbuf has to come before any other operation on the stream; with a null pointer the
    // library allocates the buffer itself.
    std::setvbuf(file_, nullptr, _IOFBF, kOutputBufferBytes);
    return true;
}

bool AtomicFile::finish(bool sync, std::string* error) {
    if (file_ == nullptr) {
        *error = "nothing to finish";
        return false;
    }
    // ferror also catches an earlier failed write that the caller did not notice.
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    int why = errno;
    // Where one sync of the file system cannot stand for the batch's files, each is synced.
    std::string syncError;
    if (ok && (sync || !fileSystemSyncCoversFiles()) && !syncStream(file_)) {
        ok = false;
        why = errno;
        syncError = lastError();
    }
    // The stream is closed even after a failure, but a close error counts only if nothing failed
    // before it, so the first reason is the one reported.
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        why = errno;
    }
    // fclose ends the stream even when it fails; clearing the pointer keeps abandon() from closing
    // it twice.
    file_ = nullptr;
    if (!ok) {
        *error = std::string("write failed: ") + (syncError.empty() ? std::strerror(why) : syncError);
        abandon();
    }
    return ok;
}

bool AtomicFile::publish(bool syncDir, std::string* error, bool* exists) {
    // An empty name means nothing was created, or it was already published or abandoned; an open
    // stream means finish() has not run yet.
    if (temporary_.empty() || file_ != nullptr) {
        *error = "nothing to commit";
        return false;
    }
    bool existed = false;
    TemporaryFiles& registry = TemporaryFiles::instance();
    {
        auto held = registry.lock();
        if (!renameFile(temporary_, final_, noClobber_, error, &existed)) {
            if (exists != nullptr) *exists = existed;
            // A refused or failed rename ends the attempt: the content is dropped, and a second
            // publish() would report nothing to commit.
            removeFile(temporary_);
            registry.remove(temporary_);
            temporary_.clear();
            return false;
        }
        registry.remove(temporary_);
    }
    temporary_.clear();
    if (syncDir) syncDirectory(directoryOf(final_));
    return true;
}

// Closes first, then removes, and leaves both members empty, so repeated calls and the destructor
// do nothing more. It takes the registry lock itself, so callers here reach it only outside their
// own locked blocks.
void AtomicFile::abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        TemporaryFiles& registry = TemporaryFiles::instance();
        auto held = registry.lock();
        removeFile(temporary_);
        registry.remove(temporary_);
    }
    temporary_.clear();
}

bool writeFileAtomically(const std::string& target, const std::vector<uint8_t>& bytes, std::string* error) {
    AtomicFile out;
    if (!out.create(target, error)) return false;
    // An empty vector may have a null data pointer, so fwrite is skipped and an empty target is
    // still committed. On an early return the destructor of `out` removes the temporary file.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) {
        *error = std::strerror(errno);
        return false;
    }
    return out.commit(error);
}

bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error) {
    const ExistingFile st = examine(path);
    if (!st.exists) {
        *error = lastError();
        return false;
    }
    if (st.isDirectory) {
        *error = "is a directory";
        return false;
    }
    std::FILE* f = openFile(path, "rb");
    if (f == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    if (!st.isRegular) {  // a pipe or a device: read what it delivers
        const bool ok = readWholeStream(f, maxBytes, bytes, error);
        std::fclose(f);
        return ok;
    }
    if (st.size > maxBytes) {
        std::fclose(f);
        *error = "file of " + std::to_string(st.size) + " bytes is larger than the limit of " +
                 std::to_string(maxBytes) + " bytes (--max-memory)";
        return false;
    }
    bytes->assign(static_cast<size_t>(st.size), 0);
    const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "read error";
        return false;
    }
    // The file may have shrunk since examine() took its size; the zero-filled tail that was not
    // read is cut off.
    bytes->resize(got);
    return true;
}

bool readWholeStream(std::FILE* in, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0) {
            // The limit is tested before appending, so *bytes never exceeds it. With a limit of
            // 100000, the first 65536 bytes are kept and a second full chunk, making 131072, is
            // refused.
            if (bytes->size() + n > maxBytes) {
                *error =
                    "input of more than " + std::to_string(maxBytes) + " bytes is larger than the limit (--max-memory)";
                return false;
            }
            bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        }
        // A short fread means the end or an error; ferror below tells them apart.
        if (n < chunk.size()) break;
    }
    if (std::ferror(in) != 0) {
        *error = std::string("read error: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    const ExistingFile fa = examine(a), fb = examine(b);
    // Without the exists tests two missing paths would match, since both leave device and fileId
    // at 0.
    return fa.exists && fb.exists && fa.device == fb.device && fa.fileId == fb.fileId;
}

}  // namespace zunhost
