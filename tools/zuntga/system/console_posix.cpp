/*
 * Answers questions about the process and its terminal with plain POSIX calls; preparing streams,
 * restoring the console and ending on a gone reader do nothing here.
 */
#include <unistd.h>

#include <cstdlib>

#include "tools/zuntga/system/console.h"

namespace zuntool {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string executableDirectory() {
    std::string buffer(4096, '\0');
    // readlink adds no terminator and returns the length, so the zero-filled buffer is cut to n;
    // if the link cannot be read, "." is returned.
    const ssize_t n = ::readlink("/proc/self/exe", &buffer[0], buffer.size() - 1);
    if (n <= 0) return ".";
    buffer.resize(static_cast<size_t>(n));
    const size_t slash = buffer.find_last_of('/');
    return slash == std::string::npos ? "." : buffer.substr(0, slash);
}

void prepareStandardStreams() {}

void restoreConsole() {}

void endIfReaderGone() {}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void clearTerminalLine() { std::fputs("\r\033[K", stderr); }

}  // namespace zuntool
