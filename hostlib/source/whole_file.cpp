/*
 * Loads a file or an open stream into a byte vector under a size limit, and tells whether two
 * paths name one file. A regular file is held to the limit by its reported size before a single
 * read; other inputs go through readWholeStream, which checks the limit as bytes arrive. Failures
 * are thrown as Error.
 */
#include "zunhost/whole_file.h"

#include <cerrno>
#include <cstring>

#include "zunhost/errors.h"
#include "zunhost/file_system.h"
#include "zunhost/large_pages.h"

namespace zunhost {

void readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes) {
    const ExistingFile st = examine(path);
    if (!st.exists) throw lastSystemError(ErrorKind::Input, path);
    if (st.isDirectory) throw Error(ErrorKind::Input, ErrorCode::IsDirectory, "is a directory", path, EISDIR);
    std::FILE* f = openFile(path, "rb");
    if (f == nullptr) throw systemError(ErrorKind::Input, errno, path);
    if (!st.isRegular) {  // a pipe or a device: read what it delivers
        try {
            readWholeStream(f, maxBytes, bytes);
        } catch (const Error& e) {
            std::fclose(f);
            // readWholeStream knows no path, so the name is added to its error here.
            throw e.about(path);
        }
        std::fclose(f);
        return;
    }
    if (st.size > maxBytes) {
        std::fclose(f);
        throw Error(ErrorKind::Memory, ErrorCode::OverMemoryLimit,
                    "file of " + std::to_string(st.size) + " bytes is larger than the limit of " +
                        std::to_string(maxBytes) + " bytes",
                    path);
    }
    bytes->clear();
    sizeBuffer(bytes, static_cast<size_t>(st.size));
    const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f);
    // fclose can change errno, so the value left by the read is kept first.
    const int readErrno = errno;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw Error(ErrorKind::Input, ErrorCode::SystemError, "read error", path, readErrno);
    // The file can shrink after examine: 1000 bytes expected and 600 read leaves a vector of 600.
    bytes->resize(got);
}

void readWholeStream(std::FILE* in, uint64_t maxBytes, std::vector<uint8_t>* bytes) {
    bytes->clear();
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0) {
            // Checked before the insert, so the vector never passes the limit: with a limit of
            // 100000, a second full chunk would make 131072 and is refused.
            if (bytes->size() + n > maxBytes)
                throw Error(ErrorKind::Memory, ErrorCode::OverMemoryLimit,
                            "input of more than " + std::to_string(maxBytes) + " bytes is larger than the limit");
            bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        }
        // fread returns less than a full chunk only at the end of the input or on an error; ferror
        // after the loop tells which.
        if (n < chunk.size()) break;
    }
    if (std::ferror(in) != 0) throw systemError(ErrorKind::Input, errno, {}, "read error: ");
}

bool sameFile(const std::string& a, const std::string& b) {
    const ExistingFile fa = examine(a), fb = examine(b);
    // Device and file id are compared, not the text of the paths, so two spellings of one file
    // match. Two missing paths do not.
    return fa.exists && fb.exists && fa.device == fb.device && fa.fileId == fb.fileId;
}

}  // namespace zunhost
