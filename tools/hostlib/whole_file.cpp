/*
 * Loads a complete input into memory under a byte limit, and tells whether two paths lead to one
 * file. A regular file is sized first and read with a single fread; anything else goes through
 * readWholeStream, which grows the buffer by chunks because no length is known ahead.
 * readWholeFile closes the stream it opens, while readWholeStream leaves that to its caller.
 */
#include "tools/hostlib/whole_file.h"

#include <cerrno>
#include <cstring>

#include "tools/hostlib/file_system.h"
#include "tools/hostlib/large_pages.h"

namespace zunhost {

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
    bytes->clear();
    sizeBuffer(bytes, static_cast<size_t>(st.size));
    // An empty vector may have a null data pointer, so nothing is read for a size of 0.
    const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "read error";
        return false;
    }
    // If the file shrank after examine, the unread tail is cut off here; bytes appended since then
    // are not picked up.
    bytes->resize(got);
    return true;
}

bool readWholeStream(std::FILE* in, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0) {
            // Tested before appending: with a limit of 100000, the first 65536 bytes are kept and
            // a second full chunk, making 131072, is refused.
            if (bytes->size() + n > maxBytes) {
                *error =
                    "input of more than " + std::to_string(maxBytes) + " bytes is larger than the limit (--max-memory)";
                return false;
            }
            bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        }
        // A short count means the end or an error; ferror below tells which.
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
    return fa.exists && fb.exists && fa.device == fb.device && fa.fileId == fb.fileId;
}

}  // namespace zunhost
