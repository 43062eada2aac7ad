/*
 * Puts a C file behind the host's stream callbacks, with 64-bit positions. The file is either
 * opened here by name or attached, and the read, write and seek callbacks find their FileStream
 * through the adapter that holds the host's stream. They keep position_ equal to the file's real
 * place, which random reads rely on to return to it. Short reads and failed writes are remembered
 * in flags until the next open or attach.
 */
#include "zunhost/file_stream.h"

#include <cerrno>
#include <cstring>

#include "hostlib/source/seek_clamp.h"
#if defined(_WIN32)
#  include "zunhost/wide_text.h"
#endif

namespace zunhost {

namespace {
std::FILE* openNamed(const std::string& path, const char* mode) {
#if defined(_WIN32)
    return _wfopen(widen(path).c_str(), widen(mode).c_str());  // UTF-8 names
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Plain fseek takes a long, which has 32 bits on Windows, so the wider calls are used.
bool seekFile(std::FILE* f, uint64_t position) {
#if defined(_WIN32)
    return _fseeki64(f, static_cast<__int64>(position), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}
}  // namespace

FileStream::~FileStream() { close(); }

bool FileStream::open(const std::string& path, Mode mode) {
    // Ends the use of any earlier file. The flags are reset next, so a caller who needs that
    // file's write result calls close() first.
    close();
    shortRead_ = writeFailed_ = false;
    position_ = size_ = 0;
    owned_ = true;
    file_ = openNamed(path, mode == Mode::Read ? "rb" : "wb");
    if (file_ == nullptr) {
        errorNumber_ = errno;
        error_ = std::strerror(errorNumber_);
        return false;
    }
    if (mode == Mode::Read) {
        if (std::fseek(file_, 0, SEEK_END) != 0) {
            // Saved before fclose, which may change errno.
            errorNumber_ = errno;
            error_ = std::strerror(errorNumber_);
            std::fclose(file_);
            file_ = nullptr;
            return false;
        }
#if defined(_WIN32)
        const int64_t end = _ftelli64(file_);
#else
        const int64_t end = ftello(file_);
#endif
        if (end < 0) {  // not a seekable file (a directory on some systems)
            errorNumber_ = errno;
            error_ = std::strerror(errorNumber_);
            std::fclose(file_);
            file_ = nullptr;
            return false;
        }
        size_ = static_cast<uint64_t>(end);
        seekFile(file_, 0);
    }
    return true;
}

void FileStream::attach(std::FILE* file) {
    close();
    shortRead_ = writeFailed_ = false;
    // The size starts at 0 and grows only with writes, so readAt finds nothing in an attached file
    // before then.
    position_ = size_ = 0;
    file_ = file;
    owned_ = false;
}

bool FileStream::close() {
    if (file_ == nullptr) return !writeFailed_;
    // Buffered data may reach the disk only here, so a full disk can first show at this point. An
    // attached file is flushed and left open for its owner.
    if (owned_ ? std::fclose(file_) != 0 : std::fflush(file_) != 0) writeFailed_ = true;
    file_ = nullptr;
    owned_ = true;
    return !writeFailed_;
}

size_t FileStream::readAt(uint64_t offset, void* buffer, size_t count) {
    if (file_ == nullptr || offset >= size_) return 0;
    if (!seekFile(file_, offset)) return 0;
    const size_t n = std::fread(buffer, 1, count, file_);
    // Reading up to the end sets the end-of-file mark; it is cleared and the place restored, so
    // the next callback read goes on as if nothing had happened.
    std::clearerr(file_);
    seekFile(file_, position_);
    return n;
}

int32_t FileStream::readThunk(HostStream* s, void* buffer, uint32_t count) {
    // The cast requires the HostStream to lie at the very start of Adapter.
    FileStream& f = *reinterpret_cast<Adapter*>(s)->owner;
    const size_t n = std::fread(buffer, 1, count, f.file_);
    f.position_ += n;
    if (n < count) f.shortRead_ = true;
    return static_cast<int32_t>(n);
}

int32_t FileStream::writeThunk(HostStream* s, const void* buffer, uint32_t count) {
    FileStream& f = *reinterpret_cast<Adapter*>(s)->owner;
    const size_t n = std::fwrite(buffer, 1, count, f.file_);
    f.position_ += n;
    // Overwriting does not grow the file: after 100 bytes, a seek to 10 and a write of 4 leave the
    // position at 14 and the size at 100.
    if (f.position_ > f.size_) f.size_ = f.position_;
    if (n < count) f.writeFailed_ = true;
    return static_cast<int32_t>(n);
}

int32_t FileStream::seekThunk(HostStream* s, int32_t offset, int32_t origin) {
    FileStream& f = *reinterpret_cast<Adapter*>(s)->owner;
    const size_t target = clampSeek(static_cast<size_t>(f.position_), static_cast<size_t>(f.size_), offset, origin);
    if (target != f.position_) {
        // The position changes only once the seek has succeeded, so a failure does not record a
        // place the file never reached.
        if (!seekFile(f.file_, target)) return -1;
        f.position_ = target;
    }
    return seekResult(static_cast<size_t>(f.position_));
}

}  // namespace zunhost
