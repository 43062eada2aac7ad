/*
 * Converts text between UTF-8 and the UTF-16 that Windows calls take, and gives long paths the
 * prefix that lifts the MAX_PATH limit. The conversions ask the system for the length first and
 * for the text second. A conversion that fails gives an empty string, and a path that cannot be
 * expanded comes back without the prefix.
 */
#include "zunhost/wide_text.h"

#include <windows.h>

namespace zunhost {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::wstring widenPath(const std::string& utf8) {
    // The folder calls take 12 characters less than MAX_PATH (room for an 8.3 name).
    constexpr size_t kPlainPathLimit = MAX_PATH - 12;
    std::wstring wide = widen(utf8);
    if (wide.size() < kPlainPathLimit || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    // The first call counts the terminating null and this one does not, so success gives n - 1. A
    // result of n or more means the full path grew between the calls.
    const DWORD written = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    if (written == 0 || written >= n) return wide;
    full.resize(written);
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

std::string narrow(const wchar_t* wide) { return narrow(std::wstring(wide != nullptr ? wide : L"")); }

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

}  // namespace zunhost
