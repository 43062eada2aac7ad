#include "zunhost/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zunhost/whole_file.h"
#include "zunhost/file_system.h"
#include "zunhost/png_io.h"
#include "zunhost/pnm_io.h"
#include "zunhost/memory_limits.h"
#include "zunhost/errors.h"

namespace zunhost {

namespace {

bool startsWith(const uint8_t* b, size_t n, const char* magic, size_t m, size_t at = 0) {
    return n >= at + m && std::memcmp(b + at, magic, m) == 0;
}

}  // namespace

ContentKind contentKindOf(const uint8_t* b, size_t n, std::string* otherName) {
    if (zunhost::looksLikePng(b, n)) return ContentKind::Png;
    // "P1".."P7": as a TGA header that would be a colour-map type of '1' to '7', which no TGA has.
    if (zunhost::looksLikePnm(b, n)) return ContentKind::Pnm;
    struct Magic {
        const char* bytes;
        size_t size, at;
        const char* name;
    };
    static const Magic kOthers[] = {
        {"\xFF\xD8\xFF", 3, 0, "JPEG"}, {"GIF87a", 6, 0, "GIF"},
        {"GIF89a", 6, 0, "GIF"},        {"BM", 2, 0, "BMP"},
        {"II*\0", 4, 0, "TIFF"},        {"MM\0*", 4, 0, "TIFF"},
        {"WEBP", 4, 8, "WebP"},         {"qoif", 4, 0, "QOI"},
        {"8BPS", 4, 0, "PSD"},          {"\x76\x2F\x31\x01", 4, 0, "OpenEXR"},
        {"DDS ", 4, 0, "DDS"},          {"%PDF", 4, 0, "PDF"},
        {"\x1F\x8B", 2, 0, "gzip"},     {"PK\x03\x04", 4, 0, "ZIP"},
    };
    for (const Magic& m : kOthers)
        if (startsWith(b, n, m.bytes, m.size, m.at)) {
            // Each of these puts a colour-map type other than 0 or 1 in a TGA header's second
            // byte, which no TGA file has.
            *otherName = m.name;
            return ContentKind::Other;
        }
    return ContentKind::Tga;
}

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

void InputFile::open(const std::string& path, uint64_t maxBytes) {
    try {
        openWithin(path, usableMemory(maxBytes));
    } catch (const std::exception& e) {
        if (!isAllocationFailure(e)) throw;
        throw outOfMemory("not enough memory to read it into memory").about(path);
    }
}

void InputFile::openWithin(const std::string& path, uint64_t maxBytes) {
    path_ = path;
    if (path == "-") {
        zunhost::readWholeStream(stdin, maxBytes, &bytes_);
        inMemory_ = true;
    } else {
        const zunhost::ExistingFile st = zunhost::examine(path);
        if (!st.exists) throw lastSystemError(ErrorKind::Input, path);
        if (st.isDirectory) throw Error(ErrorKind::Input, ErrorCode::IsDirectory, "is a directory", path, EISDIR);
        if (st.isRegular) {
            openRegular(path, st.size, maxBytes);
        } else {
            // A pipe, a socket or a device (/dev/stdin): what it delivers, into memory.
            zunhost::readWholeFile(path, maxBytes, &bytes_);
            inMemory_ = true;
        }
    }
    if (inMemory_) size_ = bytes_.size();
    serveFromMemory();
}

void InputFile::view(const uint8_t* data, size_t size, const std::string& name) {
    path_ = name;
    external_ = data;
    size_ = size;
    serveFromMemory();
}

void InputFile::serveFromMemory() {
    if (inMemory_ || mapping_ || external_)
        memory_ = std::make_unique<zunhost::MemoryStream>(zunhost::MemoryStream::view(data(), size_));
    uint8_t head[16] = {};
    const size_t n = reader()(0, head, sizeof head);
    kind_ = contentKindOf(head, n, &other_);
}

namespace {

// How regular files are read when the environment says so (tests of the other paths):
// ZUNTGA_INPUT_ACCESS=whole (one read, where the memory limit allows it) or streamed.
InputFile::Access accessAsked() {
    const char* asked = std::getenv("ZUNTGA_INPUT_ACCESS");
    if (asked == nullptr) return InputFile::Access::Mapped;
    if (std::strcmp(asked, "whole") == 0) return InputFile::Access::Whole;
    if (std::strcmp(asked, "streamed") == 0) return InputFile::Access::Streamed;
    return InputFile::Access::Mapped;
}

}  // namespace

void InputFile::openRegular(const std::string& path, uint64_t fileSize, uint64_t maxBytes) {
    Access access = accessAsked();
    // An empty file has nothing to map.
    if (fileSize == 0 && access != Access::Streamed) access = Access::Whole;
    // A 32-bit build maps only files that leave its address space room for their images; a
    // larger one is read where it lies, as holding it whole would leave less for its image.
    if (fileSize > kLargestMapping && access == Access::Mapped) access = Access::Streamed;
    if (access == Access::Mapped) {
        mapping_ = std::make_unique<zunhost::MappedFile>();
        if (mapping_->open(path)) {
            size_ = mapping_->size();
            return;
        }
        mapping_.reset();
        access = Access::Whole;
    }
    // Read whole, the bytes count against the limit; a file that would pass it is read where
    // it lies.
    if (access == Access::Whole && fileSize <= maxBytes) {
        zunhost::readWholeFile(path, maxBytes, &bytes_);
        inMemory_ = true;
        return;
    }
    file_ = std::make_unique<zunhost::FileStream>();
    if (!file_->open(path, zunhost::FileStream::Mode::Read))
        throw Error(ErrorKind::Input, errorCodeOfSystem(file_->errorNumber()), file_->error(), path,
                    file_->errorNumber());
    size_ = file_->size();
}

TgaSource InputFile::tgaSource() {
    TgaSource source;
    source.size = size_;
    source.reader = reader();
    if (memory_) {
        zunhost::MemoryStream* m = memory_.get();
        const zunhost::MappedFile* mapping = mapping_.get();
        source.stream = m->host();
        source.bytes = data();
        // A mapped file cut short while it is read reads as zeros past its new end: truncated.
        source.shortRead = [m, mapping] { return m->shortRead() || (mapping != nullptr && mapping->lostPages()); };
    } else {
        zunhost::FileStream* f = file_.get();
        source.stream = f->host();
        source.shortRead = [f] { return f->shortRead(); };
    }
    return source;
}

ByteReader InputFile::reader() {
    if (memory_) {
        const uint8_t* bytes = data();
        const uint64_t size = size_;
        return [bytes, size](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
            if (offset >= size || count == 0) return 0;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
            std::memcpy(buffer, bytes + offset, n);
            return n;
        };
    }
    zunhost::FileStream* f = file_.get();
    return [f](uint64_t offset, uint8_t* buffer, size_t count) { return f->readAt(offset, buffer, count); };
}

zunhost::ByteView InputFile::wholeBytes(uint64_t maxBytes) {
    maxBytes = usableMemory(maxBytes);
    if (mapping_ || external_) return zunhost::ByteView(data(), static_cast<size_t>(size_));
    if (!inMemory_) {
        if (size_ > maxBytes)
            throw Error(ErrorKind::Memory, ErrorCode::OverMemoryLimit,
                        "file of " + std::to_string(size_) + " bytes is larger than the limit of " +
                            std::to_string(maxBytes) + " bytes",
                        path_);
        try {
            bytes_.assign(static_cast<size_t>(size_), 0);
        } catch (const std::exception& e) {
            if (!isAllocationFailure(e)) throw;
            throw outOfMemory("not enough memory to read its " + std::to_string(size_) + " bytes").about(path_);
        }
        const size_t got = reader()(0, bytes_.data(), bytes_.size());
        bytes_.resize(got);
    }
    return bytes_;
}

}  // namespace zunhost
