// Mapped files on Windows: a read-only view of the whole file. Windows refuses to cut short
// a file while a view of it is open, so no page of a view is ever lost.
#include <windows.h>

#include "zunhost/file_system.h"
#include "zunhost/mapped_file.h"
#include "zunhost/wide_text.h"

namespace zunhost {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::string& path) {
    close();
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = lastError();
        return false;
    }
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
        static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) {
        error_ = "empty, not a file on a disk, or larger than the address space";
        CloseHandle(file);
        return false;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        error_ = lastError();
        CloseHandle(file);
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size.QuadPart));
    if (view == nullptr) error_ = lastError();
    // The view keeps the mapping and the file open.
    CloseHandle(mapping);
    CloseHandle(file);
    if (view == nullptr) return false;
    data_ = static_cast<const uint8_t*>(view);
    size_ = static_cast<size_t>(size.QuadPart);
    return true;
}

bool MappedFile::lostPages() const { return false; }

void MappedFile::close() {
    if (data_ == nullptr) return;
    UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace zunhost
