// A host stream over a file on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zunTga.h"

namespace zunhost {

class FileStream {
public:
    enum class Mode { Read, Write };

    FileStream() = default;
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens `path`; on failure returns false and leaves the reason in error().
    bool open(const std::string& path, Mode mode);
    // Writes to a file opened elsewhere (an AtomicFile's), which stays open: close() only
    // lets it go.
    void attach(std::FILE* file);
    // Flushes and closes; false when a write or the flush failed.
    bool close();
    // Reads `count` bytes at `offset` for the host's own use, leaving the stream's position
    // where it was. Returns the bytes read.
    size_t readAt(uint64_t offset, void* buffer, size_t count);

    HostStream* host() { return &adapter_.base; }
    bool isOpen() const { return file_ != nullptr; }
    uint64_t size() const { return size_; }
    bool shortRead() const { return shortRead_; }
    bool writeFailed() const { return writeFailed_; }
    const std::string& error() const { return error_; }
    int errorNumber() const { return errorNumber_; }  // errno of the failure error() words

private:
    struct Adapter {
        HostStream base;
        FileStream* owner;
    };

    static int32_t readThunk(HostStream* s, void* buffer, uint32_t count);
    static int32_t writeThunk(HostStream* s, const void* buffer, uint32_t count);
    static int32_t seekThunk(HostStream* s, int32_t offset, int32_t origin);

    Adapter adapter_{{&FileStream::readThunk, &FileStream::writeThunk, &FileStream::seekThunk}, this};
    std::FILE* file_ = nullptr;
    bool owned_ = true;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    bool shortRead_ = false;
    bool writeFailed_ = false;
    std::string error_;
    int errorNumber_ = 0;
};

}  // namespace zunhost
