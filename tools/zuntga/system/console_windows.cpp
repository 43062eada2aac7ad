#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "zunhost/output_file.h"
#include "zunhost/wide_text.h"
#include "tools/zuntga/system/console.h"

namespace zuntool {

namespace {

// The number POSIX systems give the signal of a pipe whose reader has gone.
constexpr int kBrokenPipeSignal = 13;

// Columns cleared where the console does not take escape sequences (before Windows 10).
constexpr size_t kClearedColumns = 79;

std::atomic<UINT> savedOutputCodePage{0};
std::atomic<bool> escapesWork{false};

bool isConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool hasWildcard(const std::wstring& word) { return word.find_first_of(L"*?") != std::wstring::npos; }

// The files a pattern such as *.tga or photos\\a?.tga names, sorted, in the pattern's own
// folder (wildcards in the last part only, as the command prompt has them); hidden files and
// folders are left out. Empty when nothing matches.
std::vector<std::string> matchingFiles(const std::wstring& pattern) {
    std::vector<std::string> names;
    const size_t slash = pattern.find_last_of(L"\\/:");
    const std::wstring folder = slash == std::wstring::npos ? L"" : pattern.substr(0, slash + 1);
    if (hasWildcard(folder)) return names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY)) != 0) continue;
        names.push_back(zunhost::narrow(folder + name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    // The command prompt hands wildcards over as they were typed: a word with * or ? that is not
    // an option becomes the files it matches, as a POSIX shell would have made it (a pattern
    // that matches nothing stays as it is, to be reported as a missing file).
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) {
        const std::wstring word = wide[i];
        const std::vector<std::string> files = i > 0 && !word.empty() && word[0] != L'-' && hasWildcard(word)
                                                   ? matchingFiles(word)
                                                   : std::vector<std::string>();
        if (files.empty())
            words.push_back(zunhost::narrow(word));
        else
            words.insert(words.end(), files.begin(), files.end());
    }
    LocalFree(wide);
    return words;
}

std::string environmentVariable(const char* name) {
    const wchar_t* value = _wgetenv(zunhost::widen(name).c_str());
    return value != nullptr ? zunhost::narrow(value) : "";
}

std::string executableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) return ".";
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const std::string path = zunhost::narrow(buffer);
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void prepareStandardStreams() {
    // Image bytes through - are never translated; text keeps "\n", as a console shows it.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
        savedOutputCodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);  // messages name files in UTF-8
    }
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode))
        escapesWork = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                      SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void restoreConsole() {
    const UINT page = savedOutputCodePage.exchange(0);
    if (page != 0) SetConsoleOutputCP(page);
}

void endIfReaderGone() {
    restoreConsole();
    zunhost::endAsInterrupted(kBrokenPipeSignal);
}

bool standardErrorIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

void clearTerminalLine() {
    if (escapesWork) {
        std::fputs("\r\033[K", stderr);
        return;
    }
    std::fputc('\r', stderr);
    for (size_t i = 0; i < kClearedColumns; ++i) std::fputc(' ', stderr);
    std::fputc('\r', stderr);
}

}  // namespace zuntool
