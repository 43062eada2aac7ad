// Output files that appear only when complete: the bytes go to a temporary file beside the
// file the target names (through symbolic links, which stay links), opened once, which is
// renamed over it on commit. The replacement keeps the existing file's mode (and, for the
// superuser, owner and group). A failure, or an AtomicFile destroyed without commit, removes
// the temporary file and leaves any existing target as it was. Every temporary file is
// registered with TemporaryFiles until it is renamed or removed, so that an interrupted run
// removes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/hostlib/file_system.h"

namespace zunhost {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { abandon(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;

    // Creates and opens the temporary file for `target`. With `noClobber`, an existing
    // target is refused here and again, atomically, at the rename. On failure returns false
    // with the reason in *error (*exists true when the refusal is an existing target).
    bool create(const std::string& target, bool noClobber, std::string* error, bool* exists = nullptr);
    bool create(const std::string& target, std::string* error) { return create(target, false, error); }
    // The open temporary file, buffered; valid until finish().
    std::FILE* file() const { return file_; }
    const std::string& temporaryPath() const { return temporary_; }
    // The file that will be replaced or made (the target with its links followed).
    const std::string& finalPath() const { return final_; }
    uint64_t device() const { return device_; }

    // Flushes and closes the temporary file; with `sync`, its data reaches the disk first.
    bool finish(bool sync, std::string* error);
    // Renames the finished temporary file into place. With `syncDirectory`, the folder's
    // entry is made durable too. (finish(true) then publish(true) is commit().)
    bool publish(bool syncDirectory, std::string* error, bool* exists = nullptr);
    bool commit(std::string* error) { return finish(true, error) && publish(true, error); }
    // Removes the temporary file (nothing happens after a commit).
    void abandon();

private:
    std::string final_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool noClobber_ = false;
    uint64_t device_ = 0;
};

// Writes `bytes` to `target` through an AtomicFile.
bool writeFileAtomically(const std::string& target, const std::vector<uint8_t>& bytes, std::string* error);

// Reads a whole regular file. Returns false with the reason in *error (a missing file, a
// directory, a read error). Refuses files larger than `maxBytes` before reading them.
bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);
// Reads what an open stream delivers until its end (a pipe, standard input), at most
// `maxBytes`. Returns false with the reason in *error.
bool readWholeStream(std::FILE* in, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);

// True when both paths name the same existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace zunhost
