// An input as the tool opens it: a regular file is mapped into memory (read in one piece where
// it cannot be mapped, and read where it lies, one stream call at a time, where that would
// pass the memory limit or where a 32-bit build maps no file that large); standard input ("-"), a pipe or a device is
// read into memory first (the module seeks). Its kind is told by its first bytes, never by its name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zunhost/file_stream.h"
#include "zunhost/mapped_file.h"
#include "zunhost/memory_stream.h"
#include "zunhost/tga_codec.h"
#include "zunhost/tga_layout.h"

namespace zunhost {

enum class ContentKind { Tga, Png, Pnm, Other };

// By the first bytes. TGA has no signature: whatever is not recognised as another format is
// taken for TGA. `otherName` receives the name of a recognised foreign format.
ContentKind contentKindOf(const uint8_t* bytes, size_t size, std::string* otherName);

// How an input is named in messages: as given, "-" as "standard input".
std::string displayName(const std::string& path);

class InputFile {
public:
    // How a regular file is read.
    enum class Access { Mapped, Whole, Streamed };

    // Opens `path` ("-": standard input). Whatever is read into memory counts against
    // `maxBytes` (a mapped file does not: its pages are the system's file cache). Throws
    // ToolError(kExitBadInput).
    void open(const std::string& path, uint64_t maxBytes);

    // Bytes the caller holds and keeps alive while this is used (the Python package's buffers),
    // named `name` in messages; nothing is copied.
    void view(const uint8_t* data, size_t size, const std::string& name);
    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }
    bool inMemory() const { return inMemory_; }
    bool mapped() const { return mapping_ != nullptr; }
    // Bytes held in memory (standard input, pipes, a file read whole), for the memory limit.
    uint64_t heldBytes() const { return inMemory_ ? bytes_.size() : 0; }
    ContentKind kind() const { return kind_; }
    const std::string& otherFormat() const { return other_; }

    // A stream the module reads, and the tool's own reads.
    TgaSource tgaSource();
    ByteReader reader();
    // The whole content: the mapping's or the bytes held (a file read where it lies is read
    // into memory here, within `maxBytes`). Throws ToolError.
    zunhost::ByteView wholeBytes(uint64_t maxBytes);
    // Frees what wholeBytes() read from a regular file (the image decoded from it is enough).
    void releaseBytes() {
        if (!inMemory_) std::vector<uint8_t>().swap(bytes_);
    }

private:
    void openWithin(const std::string& path, uint64_t maxBytes);
    void openRegular(const std::string& path, uint64_t fileSize, uint64_t maxBytes);
    // The bytes the memory stream serves: the mapping's, or those held.
    const uint8_t* data() const { return mapping_ ? mapping_->data() : external_ ? external_ : bytes_.data(); }
    // Start serving data() through the memory stream, and tell the content's kind.
    void serveFromMemory();

    std::string path_;
    bool inMemory_ = false;
    uint64_t size_ = 0;
    std::vector<uint8_t> bytes_;
    const uint8_t* external_ = nullptr;  // a view's bytes
    std::unique_ptr<zunhost::FileStream> file_;
    std::unique_ptr<zunhost::MappedFile> mapping_;
    std::unique_ptr<zunhost::MemoryStream> memory_;
    ContentKind kind_ = ContentKind::Other;
    std::string other_;
};

}  // namespace zunhost
