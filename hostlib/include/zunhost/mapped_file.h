// A regular file's bytes mapped into memory, read only, for the memory stream to serve: no
// call into the system per read, and no copy of the file held by the tool (the pages are the
// system's file cache). One file per system: mapped_file_posix.cpp, mapped_file_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zunhost {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole of the regular file `path`. False, with the reason in error(), when it
    // cannot be mapped (an empty file, a file system that maps nothing, a file larger than
    // the address space left): the caller reads the file otherwise.
    bool open(const std::string& path);

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    const std::string& error() const { return error_; }

    // True once a read touched a page the file no longer held: another process cut the file
    // short after it was mapped. Such pages read as zeros (POSIX systems; Windows does not
    // let a mapped file be cut short), so the reader must ask this before it trusts what it
    // read.
    bool lostPages() const;

private:
    void close();

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int guard_ = -1;  // the slot watching for lost pages (POSIX)
    std::string error_;
};

}  // namespace zunhost
