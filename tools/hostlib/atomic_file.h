// Output files that appear only when complete: the bytes go to a temporary file beside
// the target, which is renamed over the target on commit. A failure (or an AtomicFile
// destroyed without commit) removes the temporary file and leaves any existing target as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zunhost {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { abandon(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file beside `target`. On failure returns false with the reason in *error.
    bool create(const std::string& target, std::string* error);
    // Where to write the bytes until commit().
    const std::string& temporaryPath() const { return temporary_; }
    // Flushes the temporary file to disk and renames it over the target.
    bool commit(std::string* error);
    // Removes the temporary file (nothing happens after a commit).
    void abandon();

private:
    std::string target_;
    std::string temporary_;
};

// Writes `bytes` to `target` through an AtomicFile.
bool writeFileAtomically(const std::string& target, const std::vector<uint8_t>& bytes, std::string* error);

// Reads a whole regular file. Returns false with the reason in *error (a missing file, a
// directory, a read error). Refuses files larger than `maxBytes` before reading them.
bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);

// True when both paths name the same existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace zunhost
