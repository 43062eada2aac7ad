/*
 * Starts programs with fork and exec and gathers their exit status, peak memory and output. A
 * runner opens descriptors, `launch` hands them to the child, and `collect` waits for it, reads
 * the output back and closes the two it is given. Output goes to unlinked scratch files rather
 * than pipes, so the parent can wait first and read later without a full pipe stopping the child.
 * A pseudo-terminal has no such room, so the terminal variants drain it before they collect.
 * `TempDir` and the small file helpers give tests a place to work in and a way to look at results.
 */
#include "tools/zuntga/tests/cli_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace clitest {

namespace {

// The rewind is needed because the child wrote through a duplicate of this descriptor, and
// duplicates share one file offset: without it the read would start where the output ends.
std::string slurp(int fd) {
    std::string s;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// Uses `lstat` so that a symbolic link is itself unlinked and its target left alone. A directory
// is made accessible first, since a test may have taken its permissions away, and is emptied
// before `rmdir`, which refuses one with entries.
void removeTree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") removeTree(path + "/" + name);
            }
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace

namespace {

// `argv` and `envp` point into the strings beside them, so the strings must not be added to or
// moved once the pointers are taken, and the object must live until exec.
struct Launch {
    std::vector<std::string> argStrings, envStrings;
    std::vector<char*> argv, envp;
    std::string program;
};

#if defined(ZUNTGA_TOOL_EMULATOR)
bool endsWith(const std::string& s, const std::string& end) {
    // The size test comes first: without it the subtraction would wrap for a string shorter than
    // `end`.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}
#endif

// Fills the string vectors completely before taking pointers, because a growing vector moves its
// strings. Both pointer lists end with the null that exec requires.
void prepare(Launch* l, const std::string& given, const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
    std::string program = given;
    // The inherited environment, less ZUNTGA_PLUGIN and what `env` sets anew.
    const auto overridden = [&env](const char* entry) {
        if (std::strncmp(entry, "ZUNTGA_PLUGIN=", 14) == 0) return true;
        for (const std::string& e : env) {
            // An entry without '=' gives npos + 1, which wraps to 0, and so overrides nothing. For
            // "A=1" n is 2: "A=" is compared, and an inherited "AB=2" stays.
            const size_t n = e.find('=') + 1;
            if (n > 0 && std::strncmp(entry, e.c_str(), n) == 0) return true;
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e)) l->envStrings.emplace_back(*e);
    // Added after the filter, which looks at inherited entries only, so a ZUNTGA_PLUGIN given in
    // `env` reaches the child.
    for (const std::string& e : env) l->envStrings.push_back(e);
    for (std::string& e : l->envStrings) l->envp.push_back(&e[0]);
    l->envp.push_back(nullptr);
#if defined(ZUNTGA_TOOL_EMULATOR)
    // A Windows program runs through the emulator, which takes its path as the first argument.
    if (endsWith(program, ".exe")) {
        l->argStrings.push_back(ZUNTGA_TOOL_EMULATOR);
        program = ZUNTGA_TOOL_EMULATOR;
    }
#endif
    // `launch` compares this with the name it was given to tell whether the emulator stands in
    // between.
    l->program = program;
    l->argStrings.push_back(given);
    l->argStrings.insert(l->argStrings.end(), args.begin(), args.end());
    for (std::string& a : l->argStrings) l->argv.push_back(&a[0]);
    l->argv.push_back(nullptr);
}

// The name is unlinked at once; the file lives on while a descriptor is open, so nothing stays in
// /tmp even if the test process dies. `mkstemp` writes the final name into its argument, hence the
// writable, null-terminated copy.
int scratchFd(const char* what) {
    std::string name = std::string("/tmp/zuntga-cli-") + what + "-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    ::unlink(buf.data());
    return fd;
}

// Forks and runs the program with stdin from `inFd`, stdout and stderr to the scratch files.
int launch(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
           int inFd, int closeInChild, int outFd, int errFd, const std::string& workingDir, uint64_t addressSpace = 0) {
    // Built before the fork, so that the child has only system calls left to make before exec.
    Launch l;
    prepare(&l, program, args, env);
    if (l.program != program) addressSpace = 0;  // run through the emulator
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Set in the child, where it survives exec and leaves the test process unlimited. A failed
        // limit, directory change or exec ends with status 127, through `_exit` so that the
        // parent's buffered output is not flushed twice.
        if (addressSpace != 0) {
            const struct rlimit limit = {static_cast<rlim_t>(addressSpace), static_cast<rlim_t>(addressSpace)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
        }
        // For piped input this is the write end. A child that kept it would be a writer to its own
        // standard input and would never see the end of it.
        if (closeInChild >= 0) ::close(closeInChild);
        // As a shell starts it, whatever this process ignores.
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // Comes before exec, so a relative program path containing a slash is looked up from
        // `workingDir`.
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(127);
        ::execvpe(l.program.c_str(), l.argv.data(), l.envp.data());
        ::_exit(127);
    }
    return pid;
}

// Must be called once for a launched child: it reaps the process and closes both descriptors.
Result collect(int pid, int outFd, int errFd) {
    Result r;
    int wstatus = 0;
    struct rusage usage {};
    ::wait4(pid, &wstatus, 0, &usage);
    // A program killed by SIGKILL (9) gives status 137 and signal 9, while one that itself exits
    // with 137 gives signal 0.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    r.peakKiB = usage.ru_maxrss;
    r.out = slurp(outFd);
    r.err = slurp(errFd);
    ::close(outFd);
    ::close(errFd);
    return r;
}

}  // namespace

Result run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
           const std::string& workingDir) {
    const int outFd = scratchFd("out"), errFd = scratchFd("err");
    // Standard input that ends at once, so a program that reads it cannot wait on the tester's
    // keyboard.
    const int devNull = ::open("/dev/null", O_RDONLY);
    const int pid = launch(program, args, env, devNull, -1, outFd, errFd, workingDir);
    ::close(devNull);
    return collect(pid, outFd, errFd);
}

Result runWithInput(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const std::vector<std::string>& env) {
    const int outFd = scratchFd("out"), errFd = scratchFd("err");
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const int pid = launch(program, args, env, fds[0], fds[1], outFd, errFd, "");
    ::close(fds[0]);
    ::signal(SIGPIPE, SIG_IGN);  // the tool may stop reading early
    // A write may take only part of the input, so the loop goes on from `done`. Feeding everything
    // before collecting cannot deadlock on the child's output, because that goes to files. A write
    // that fails, as when the reader has gone, ends the feeding, and the result is still
    // collected.
    for (size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    return collect(pid, outFd, errFd);
}

Result zuntga(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return run(ZUNTGA_TOOL_PATH, args, env);
}

Result zuntgaOnTerminal(const std::vector<std::string>& args) {
    // Close-on-exec keeps the master side out of the child, and O_NOCTTY keeps the terminal from
    // becoming this process's controlling one.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    const int outFd = scratchFd("out");
    const int devNull = ::open("/dev/null", O_RDONLY);
    // The parent's copy of `slave` has to be closed right after this, or the reading loop below
    // would never meet its end.
    const int pid = launch(ZUNTGA_TOOL_PATH, args, {}, devNull, -1, outFd, slave, "");
    ::close(devNull);
    ::close(slave);
    // Read while it runs (a full terminal would stop it); the end comes as EIO once the
    // program, the last holder of the terminal's other side, is gone.
    std::string sent;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            sent.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(master);
    // Nothing is written here; `collect` needs a second descriptor to read and close, and the
    // terminal's text then replaces the empty result.
    const int errFd = scratchFd("err");
    Result r = collect(pid, outFd, errFd);
    r.err = sent;
    return r;
}

Result zuntgaWithInput(const std::vector<std::string>& args, const std::string& input) {
    return runWithInput(ZUNTGA_TOOL_PATH, args, input);
}

Result zuntgaWith(const RunOptions& options, const std::vector<std::string>& args) {
    int outFd = scratchFd("out");
    const int errFd = scratchFd("err");
    // With a path given, the child writes there and the scratch file stays empty, so `out` comes
    // back empty; -1 selects the scratch file.
    const int toFile =
        options.stdoutPath.empty() ? -1 : ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.stdoutPath.empty() && toFile < 0) throw std::runtime_error("cannot open " + options.stdoutPath);
    const int devNull = ::open("/dev/null", O_RDONLY);
    const int pid =
        launch(ZUNTGA_TOOL_PATH, args, {}, devNull, -1, toFile >= 0 ? toFile : outFd, errFd, "", options.addressSpace);
    ::close(devNull);
    if (toFile >= 0) ::close(toFile);
    return collect(pid, outFd, errFd);
}

// Returns while the program still runs. The caller has to pass the result to `wait`, which reaps
// the process and closes the descriptors.
Running start(const std::vector<std::string>& args, const std::vector<std::string>& env, bool terminal) {
    Running r;
    r.outFd = scratchFd("out");
    r.errFd = scratchFd("err");
    int slave = -1;
    if (terminal) {
        r.terminalFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (r.terminalFd < 0 || ::grantpt(r.terminalFd) != 0 || ::unlockpt(r.terminalFd) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave = ::open(::ptsname(r.terminalFd), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    }
    const int devNull = ::open("/dev/null", O_RDONLY);
    r.pid = launch(ZUNTGA_TOOL_PATH, args, env, devNull, -1, r.outFd, slave >= 0 ? slave : r.errFd, "");
    ::close(devNull);
    if (slave >= 0) ::close(slave);
    return r;
}

Result wait(Running& running) {
    std::string sent;
    if (running.terminalFd >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(running.terminalFd, buffer, sizeof buffer);
            if (n > 0) {
                sent.append(buffer, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        ::close(running.terminalFd);
        // Marks the terminal as closed in the caller's object too.
        running.terminalFd = -1;
    }
    Result r = collect(running.pid, running.outFd, running.errFd);
    // Without a terminal `sent` is empty and the scratch file's text stands.
    if (!sent.empty()) r.err = sent;
    return r;
}

Result zuntgaIntoClosedPipe(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::close(fds[0]);  // the reader, gone before the tool writes anything
    // `outFd` never reaches the child; it only gives `collect` something to read, so `out` is
    // empty.
    const int errFd = scratchFd("err"), outFd = scratchFd("out");
    const int devNull = ::open("/dev/null", O_RDONLY);
    const int pid = launch(ZUNTGA_TOOL_PATH, args, {}, devNull, -1, fds[1], errFd, "");
    ::close(devNull);
    ::close(fds[1]);
    return collect(pid, outFd, errFd);
}

std::vector<std::string> outputStepHook(const std::string& step, const std::string& action, const std::string& mark) {
    return {"ZUNTGA_TEST_OUTPUT_STEP=" + step, "ZUNTGA_TEST_OUTPUT_ACTION=" + action,
            "ZUNTGA_TEST_OUTPUT_MARK=" + mark};
}

TempDir::TempDir() : TempDir(ZUNTGA_BINARY_DIR) {}

TempDir::TempDir(const std::string& where) {
    std::string base = where + "/cli-test-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    // Replaces the X's in place and creates the directory with mode 0700, which is why
    // `giveToUnprivilegedUser` has to widen it.
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir() { removeTree(path_); }

std::vector<std::string> TempDir::list() const { return listDirectory(path_); }

namespace {

// Used as uid and gid alike; the setpriv arguments in `zuntgaUnprivileged` spell the same number
// as text and must change with it.
constexpr unsigned kNobody = 65534;

bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    // An empty source counts as a failure, since inserting no characters sets the stream's
    // failbit.
    return in && out && ::chmod(to.c_str(), 0755) == 0;
}

// The tool and its module where nobody can read them (the build tree may be closed to it):
// bin/zuntga and lib/ with the module and the library it needs, as in the build tree.
const std::string& unprivilegedTool() {
    // Both statics are set up on the first call, so the copy is made once per test process and
    // removed when it exits.
    static TempDir copy("/tmp");
    static const std::string tool = [] {
        ::chmod(copy.path().c_str(), 0755);
        ::mkdir((copy / "bin").c_str(), 0755);
        ::mkdir((copy / "lib").c_str(), 0755);
        const std::string module = ZUNTGA_MODULE_PATH;
        const std::string libDir = module.substr(0, module.find_last_of('/'));
        for (const std::string& name : listDirectory(libDir)) {
            // Looks for ".so" anywhere in the name, so that versioned names such as libx.so.1 are
            // taken too.
            if (name.find(".so") != std::string::npos || name.find(".fll") != std::string::npos)
                copyFile(libDir + "/" + name, copy / ("lib/" + name));
        }
        if (!copyFile(ZUNTGA_TOOL_PATH, copy / "bin/zuntga")) throw std::runtime_error("cannot copy the tool");
        return copy / "bin/zuntga";
    }();
    return tool;
}

}  // namespace

unsigned unprivilegedUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

void TempDir::giveToUnprivilegedUser() const {
    if (::geteuid() == 0 && ::chown(path_.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
    ::chmod(path_.c_str(), 0755);
}

Result zuntgaUnprivileged(const std::vector<std::string>& args) {
    if (kWindowsTool || ::geteuid() != 0) return zuntga(args);
    // setpriv is found through PATH, changes the ids and then executes the tool in its own place,
    // so the status collected is the tool's.
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", unprivilegedTool()};
    all.insert(all.end(), args.begin(), args.end());
    return run("setpriv", all);
}

std::string toolCommand() {
    std::string command;
#if defined(ZUNTGA_TOOL_EMULATOR)
    command = std::string("'") + ZUNTGA_TOOL_EMULATOR + "' ";
#endif
    // Single quotes keep a path with spaces as one shell word.
    return command + "'" + ZUNTGA_TOOL_PATH + "'";
}

Result shell(const std::string& script, const std::string& workingDir) {
    return run("/bin/sh", {"-c", script}, {}, workingDir);
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    // `readdir` promises no order, and tests compare whole lists. A directory that cannot be
    // opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    struct stat st {};
    // A symbolic link counts as existing even when its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace clitest
