// Runs the built zuntga binary as a user would and collects what it did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clitest {

struct Result {
    int status = -1;   // exit status, or 128 + signal
    int signal = 0;    // the signal that ended it; 0 when it exited
    std::string out;   // stdout
    std::string err;   // stderr
    long peakKiB = 0;  // the most memory the program (and what it waited for) held at once
};

// How a program is run besides its arguments.
struct RunOptions {
    // At most this much address space (RLIMIT_AS) for a native program; 0: no limit. Not
    // applied to a program run through an emulator, which needs address space of its own.
    uint64_t addressSpace = 0;
    std::string stdoutPath;  // standard output into this file (e.g. /dev/full), not collected
};

// Runs `program` with `args`. ZUNTGA_PLUGIN is removed from the environment unless `env`
// sets it; `env` entries are NAME=VALUE and take the place of inherited ones.
Result run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
           const std::string& workingDir = "");
// The same with `input` fed to its standard input through a pipe.
Result runWithInput(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const std::vector<std::string>& env = {});
// True when the tool under test is the Windows one (zuntga.exe, run under Wine).
constexpr bool kWindowsTool =
#if defined(ZUNTGA_TOOL_IS_WINDOWS)
    true;
#else
    false;
#endif

// The tool under test.
Result zuntga(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
Result zuntgaWithInput(const std::vector<std::string>& args, const std::string& input);
Result zuntgaWith(const RunOptions& options, const std::vector<std::string>& args);

// The tool as a user without privileges runs it: as root, the user nobody (uid and gid 65534,
// through setpriv) runs a copy of the tool and module that it can read; otherwise the caller
// runs the tool itself. The Windows tool is run as it is.
Result zuntgaUnprivileged(const std::vector<std::string>& args);
// The uid and gid zuntgaUnprivileged runs the tool with.
unsigned unprivilegedUser();
// A shell command line that starts the tool under test (through the emulator where it needs
// one), for tests that need a shell's redirections: sh -c "TOOL decode ... >> log".
std::string toolCommand();
// Runs `script` with /bin/sh -c, in `workingDir` when given.
Result shell(const std::string& script, const std::string& workingDir = "");

// The tool under test with its standard error on a pseudo-terminal (as in a terminal window);
// `err` is everything the terminal was sent.
Result zuntgaOnTerminal(const std::vector<std::string>& args);

// The tool started and left running (its standard input /dev/null), to be signalled; with
// `terminal`, its standard error on a pseudo-terminal (what it sent there is `err`).
struct Running {
    int pid = -1;
    int outFd = -1, errFd = -1;
    int terminalFd = -1;
};
Running start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, bool terminal = false);
Result wait(Running& running);

// The tool with its standard output on a pipe whose reader is gone before it starts (every
// write meets a closed pipe), SIGPIPE at its default action, as in a shell.
Result zuntgaIntoClosedPipe(const std::vector<std::string>& args);
// The tool's test seam (tools/zuntga/system/output_test_hook.h): the environment that makes
// it `action` at `step` ("complete", "opened:2" ...), marking the moment in the file `mark`.
std::vector<std::string> outputStepHook(const std::string& step, const std::string& action, const std::string& mark);

// Skips a test that needs what only POSIX has (permissions, links, signals, a shell).
#define SKIP_FOR_WINDOWS_TOOL(why)                                                  \
  do {                                                                              \
    if (clitest::kWindowsTool) GTEST_SKIP() << "not for the Windows tool: " << why; \
  } while (0)

// A fresh directory, removed with everything in it when the object goes away.
class TempDir {
public:
    // Under the build tree, or under `base` (a folder of a given file system, such as /dev/shm).
    TempDir();
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names in the directory (no . or ..), sorted.
    std::vector<std::string> list() const;
    // Gives the directory to the user zuntgaUnprivileged runs the tool as.
    void giveToUnprivilegedUser() const;

private:
    std::string path_;
};

// Names in a directory (no . or ..), sorted.
std::vector<std::string> listDirectory(const std::string& path);
bool exists(const std::string& path);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeText(const std::string& path, const std::string& text);

}  // namespace clitest
