/*
 * Connects the tool to the Windows console, command line and environment, converting wide text to
 * narrow strings on the way in. prepareStandardStreams must run before the others that touch the
 * console: it records the code page that restoreConsole puts back and finds out whether
 * clearTerminalLine may use escape sequences.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "tools/hostlib/wide_text.h"
#include "tools/zuntga/console.h"

namespace zuntool {

namespace {

// Columns cleared where the console does not take escape sequences (before Windows 10).
constexpr size_t kClearedColumns = 79;

// Zero means there is nothing to restore.
std::atomic<UINT> savedOutputCodePage{0};
std::atomic<bool> escapesWork{false};

// GetConsoleMode fails for a file or a pipe, which is what tells a redirected stream from a
// console.
bool isConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // The narrow argv serves only when Windows cannot split the wide command line.
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) words.push_back(zunhost::narrow(wide[i]));
    LocalFree(wide);
    return words;
}

std::string environmentVariable(const char* name) {
    const wchar_t* value = _wgetenv(zunhost::widen(name).c_str());
    // A variable that is not set and an empty one look the same to the caller.
    return value != nullptr ? zunhost::narrow(value) : "";
}

std::string executableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) return ".";
        // A result equal to the buffer's size means the path was cut off, so the buffer is doubled
        // and the call repeated.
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
        // The code page belongs to the console and would outlast the process, so the old one is
        // kept.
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
    // The exchange makes a second call do nothing.
    const UINT page = savedOutputCodePage.exchange(0);
    if (page != 0) SetConsoleOutputCP(page);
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
