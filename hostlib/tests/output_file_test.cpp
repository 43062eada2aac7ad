// The output layer in process (zunhost/output_file.h): what an existing output of each kind
// becomes, the modes and owners of new and replaced files, the races of a commit, and what an
// interrupted run leaves at each step of one (through the layer's step hook).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <poll.h>
#  include <pthread.h>
#  include <signal.h>
#  include <stdlib.h>
#  include <sched.h>
#  include <sys/mount.h>
#  include <sys/socket.h>
#  include <sys/stat.h>
#  include <sys/sysmacros.h>
#  include <sys/un.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include "zunhost/file_system.h"
#include "zunhost/output_file.h"
#if defined(_WIN32)
#  include <windows.h>

#  include "zunhost/wide_text.h"
#endif

namespace {

namespace fs = std::filesystem;

// A path the test's own file calls take at any length (on Windows, in its \\?\ form).
fs::path systemPath(const std::string& path) {
#if defined(_WIN32)
    return fs::path(zunhost::widenPath(path));
#else
    return fs::u8path(path);
#endif
}
using zunhost::OutputFile;
using zunhost::OutputOptions;
using zunhost::OutputStep;

// A fresh folder of the test's own, removed with what it holds.
class Folder {
public:
    Folder() {
        static int count = 0;
        path_ = (fs::temp_directory_path() / ("zuntga-output-" + std::to_string(count++) + "-" +
                                              std::to_string(reinterpret_cast<uintptr_t>(this) & 0xffffff)))
                    .u8string();
        std::error_code ec;
        fs::remove_all(systemPath(path_), ec);
        fs::create_directories(systemPath(path_));
    }
    ~Folder() {
        std::error_code ec;
#if !defined(_WIN32)
        ::chmod(path_.c_str(), 0755);
#endif
        fs::remove_all(systemPath(path_), ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // Names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(fs::u8path(path_))) all.push_back(e.path().filename().u8string());
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    std::string path_;
};

// Names in a folder at any depth, sorted (the C++ library's walk of folders stops at MAX_PATH
// on Windows).
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
#if defined(_WIN32)
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((zunhost::widenPath(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(zunhost::narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
#else
    for (const auto& e : fs::directory_iterator(fs::u8path(folder))) names.push_back(e.path().filename().u8string());
#endif
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(systemPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& text) {
    std::ofstream out(systemPath(path), std::ios::binary);
    out << text;
}

// Opens, writes `text` and commits; the error (or empty) comes back.
std::string writeOutput(const std::string& target, const std::string& text, OutputOptions options = {},
                        bool* exists = nullptr) {
    OutputFile out;
    std::string error;
    if (!out.open(target, options, &error, exists)) return "open: " + error;
    if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size()) return "write";
    if (!out.commit(&error, exists)) return "commit: " + error;
    return "";
}

// The two kinds of temporary file a commit can have: unnamed until placed (Linux), and the
// named fallback of file systems without those (the only kind elsewhere).
struct TemporaryKind {
    bool named;
    const char* label;
};
const TemporaryKind kTemporaryKinds[] = {{false, "unnamed"}, {true, "named"}};

struct NamedTemporaries {
    explicit NamedTemporaries(bool named) { zunhost::preferNamedTemporaryFiles(named); }
    ~NamedTemporaries() { zunhost::preferNamedTemporaryFiles(false); }
};

// ---- Races ---------------------------------------------------------------------------------

TEST(OutputRaces, AFileThatAppearsBeforeTheCommitIsNeverReplacedUnderNoClobber) {
    for (const TemporaryKind& kind : kTemporaryKinds) {
        SCOPED_TRACE(kind.label);
        const NamedTemporaries named(kind.named);
        Folder dir;
        OutputOptions noClobber;
        noClobber.noClobber = true;
        for (bool sync : {false, true}) {
            noClobber.sync = sync;
            const std::string target = dir / (sync ? "synced.ppm" : "plain.ppm");
            OutputFile out;
            std::string error;
            bool exists = false;
            ASSERT_TRUE(out.open(target, noClobber, &error, &exists)) << error;
            std::fputs("ours", out.file());
            // Another program makes the output after the check that found none.
            put(target, "theirs");
            EXPECT_FALSE(out.commit(&error, &exists));
            EXPECT_TRUE(exists) << error;
            EXPECT_EQ(out.errorNumber(), EEXIST);
            EXPECT_EQ(contentOf(target), "theirs");
        }
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"plain.ppm", "synced.ppm"}));
    }
}

TEST(OutputRaces, TwoCommitsOfOneOutputLeaveOneWholeFileAndNothingElse) {
    for (const TemporaryKind& kind : kTemporaryKinds) {
        SCOPED_TRACE(kind.label);
        const NamedTemporaries named(kind.named);
        Folder dir;
        const std::string target = dir / "out.ppm";
        const std::string first(300000, 'a'), second(200000, 'b');
        for (bool noClobber : {false, true}) {
            SCOPED_TRACE(noClobber ? "no-clobber" : "replacing");
            std::error_code ec;
            fs::remove(fs::u8path(target), ec);
            OutputOptions options;
            options.noClobber = noClobber;
            OutputFile a, b;
            std::string error;
            ASSERT_TRUE(a.open(target, options, &error)) << error;
            ASSERT_TRUE(b.open(target, options, &error)) << error;
            std::fwrite(first.data(), 1, first.size(), a.file());
            std::fwrite(second.data(), 1, second.size(), b.file());
            EXPECT_TRUE(a.commit(&error)) << error;
            bool exists = false;
            const bool secondPlaced = b.commit(&error, &exists);
            // Replacing: the later one wins whole; under no-clobber the earlier one stays.
            EXPECT_EQ(secondPlaced, !noClobber) << error;
            EXPECT_EQ(exists, noClobber);
            EXPECT_TRUE(contentOf(target) == (noClobber ? first : second));
            EXPECT_EQ(dir.names(), std::vector<std::string>{"out.ppm"});
        }
    }
}

// ---- Names ---------------------------------------------------------------------------------

TEST(OutputNames, NamesAtTheFileSystemsLimitAndPathsBeyondMaxPathAreWritten) {
    Folder dir;
    // 255 characters, the most a name may have (its temporary file must not have more).
    const std::string longest = std::string(251, 'n') + ".ppm";
    for (const TemporaryKind& kind : kTemporaryKinds) {
        SCOPED_TRACE(kind.label);
        const NamedTemporaries named(kind.named);
        for (const char* text : {"new", "replaced"}) {
            SCOPED_TRACE(text);
            EXPECT_EQ(writeOutput(dir / longest, text), "");
            EXPECT_EQ(contentOf(dir / longest), text);
        }
    }
    // Non-ASCII names are cut at whole characters: the name is still valid UTF-8.
    const std::string accented = "\xC3\xA9" + std::string(120, 'x') + "\xC3\xA9\xC3\xA9.ppm";
    EXPECT_EQ(writeOutput(dir / accented, "one"), "");
    EXPECT_EQ(writeOutput(dir / accented, "two"), "");
    EXPECT_EQ(contentOf(dir / accented), "two");
    // A path of more than 260 characters, in folders of 100.
    std::string deep = dir.path();
    for (int i = 0; i < 4; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i));
    fs::create_directories(systemPath(deep));
    for (const char* text : {"deep", "deeper"}) EXPECT_EQ(writeOutput(deep + "/" + longest, text), "");
    EXPECT_EQ(contentOf(deep + "/" + longest), "deeper");
    EXPECT_EQ(namesIn(deep), std::vector<std::string>{longest});
    EXPECT_EQ(dir.names().size(), 3u);
}

#if !defined(_WIN32)

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// ---- Existing outputs of every kind --------------------------------------------------------

// What arrives at `fd` (non-blocking) until it has nothing more for a moment.
std::string drain(int fd) {
    std::string got;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

TEST(OutputKinds, EveryKindOfExistingOutputIsWrittenAsCpWouldAndSyncIsNoErrorOnAny) {
    const std::string data(50000, 'd');
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "sync" : "default");
        OutputOptions options;
        options.sync = sync;
        Folder dir;
        // A regular file: replaced (a new file in its place).
        put(dir / "file.ppm", "old");
        const ino_t before = inodeOf(dir / "file.ppm");
        EXPECT_EQ(writeOutput(dir / "file.ppm", data, options), "");
        EXPECT_EQ(contentOf(dir / "file.ppm"), data);
        EXPECT_NE(inodeOf(dir / "file.ppm"), before);
        // A hard link: written in place, both names see it.
        put(dir / "a.ppm", "old");
        ASSERT_EQ(::link((dir / "a.ppm").c_str(), (dir / "b.ppm").c_str()), 0);
        EXPECT_EQ(writeOutput(dir / "a.ppm", data, options), "");
        EXPECT_EQ(contentOf(dir / "b.ppm"), data);
        EXPECT_EQ(inodeOf(dir / "a.ppm"), inodeOf(dir / "b.ppm"));
        // A symbolic link: stays one; what it names is replaced.
        put(dir / "real.ppm", "old");
        ASSERT_EQ(::symlink("real.ppm", (dir / "link.ppm").c_str()), 0);
        EXPECT_EQ(writeOutput(dir / "link.ppm", data, options), "");
        EXPECT_TRUE(S_ISLNK(modeOf(dir / "link.ppm")));
        EXPECT_EQ(contentOf(dir / "real.ppm"), data);
        // A loop of links: refused, the links stay.
        ASSERT_EQ(::symlink("loop2.ppm", (dir / "loop1.ppm").c_str()), 0);
        ASSERT_EQ(::symlink("loop1.ppm", (dir / "loop2.ppm").c_str()), 0);
        EXPECT_EQ(writeOutput(dir / "loop1.ppm", data, options), "open: Too many levels of symbolic links");
        EXPECT_TRUE(S_ISLNK(modeOf(dir / "loop1.ppm")));
        // A FIFO with a reader: the reader gets the data, the FIFO stays.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const std::string small(1000, 'f');  // fits in the pipe's buffer
        EXPECT_EQ(writeOutput(dir / "fifo", small, options), "");
        EXPECT_EQ(drain(reader), small);
        ::close(reader);
        EXPECT_TRUE(S_ISFIFO(modeOf(dir / "fifo")));
        // A Unix-domain socket with a listener: connected to, the data sent.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = dir / "sock";
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(writeOutput(socketPath, small, options), "");
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 1000), 1) << "nothing connected to the socket";
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(drain(accepted), small);
        ::close(accepted);
        ::close(listener);
        EXPECT_TRUE(S_ISSOCK(modeOf(socketPath)));
        // A pipe, by its descriptor's name.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        EXPECT_EQ(writeOutput("/dev/fd/" + std::to_string(fds[1]), small, options), "");
        ::close(fds[1]);
        EXPECT_EQ(drain(fds[0]), small);
        ::close(fds[0]);
        // A terminal (a pseudo-terminal's other side), by its name.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const std::string terminal = ::ptsname(master);
        const int keepOpen = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_EQ(writeOutput(terminal, "to the terminal", options), "");
        EXPECT_NE(drain(master).find("to the terminal"), std::string::npos);
        EXPECT_TRUE(S_ISCHR(modeOf(terminal)));
        ::close(keepOpen);
        ::close(master);
        // Devices, which only the superuser makes: /dev/null's numbers take every write,
        // /dev/full's fail them; both stay devices.
        if (::geteuid() == 0) {
            ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
            ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
            EXPECT_EQ(writeOutput(dir / "null", data, options), "");
            EXPECT_EQ(writeOutput(dir / "full", data, options), "commit: write failed: No space left on device");
            EXPECT_TRUE(S_ISCHR(modeOf(dir / "null")));
            EXPECT_TRUE(S_ISCHR(modeOf(dir / "full")));
        }
        // A directory: refused.
        ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
        EXPECT_EQ(writeOutput(dir / "folder", data, options), "open: is a directory");
        for (const std::string& name : dir.names()) EXPECT_NE(name[0], '.') << name;
    }
}

// ---- Modes and owners ----------------------------------------------------------------------

TEST(OutputModes, ANewFileGets0666LessTheUmaskAndAReplacedOneKeepsModeOwnerAndGroup) {
    for (const TemporaryKind& kind : kTemporaryKinds) {
        SCOPED_TRACE(kind.label);
        const NamedTemporaries named(kind.named);
        Folder dir;
        const mode_t saved = ::umask(0);
        for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
            ::umask(mask);
            const std::string name = dir / ("new" + std::to_string(mask) + ".ppm");
            EXPECT_EQ(writeOutput(name, "x"), "");
            EXPECT_EQ(modeOf(name) & 07777, 0666u & ~mask) << std::oct << mask;
        }
        ::umask(022);
        // A replaced file keeps its mode, whatever the umask would give.
        put(dir / "kept.ppm", "old");
        ::chmod((dir / "kept.ppm").c_str(), 0604);
        EXPECT_EQ(writeOutput(dir / "kept.ppm", "new"), "");
        EXPECT_EQ(modeOf(dir / "kept.ppm") & 07777, 0604u);
        // The superuser replacing another user's file gives the new one that user and group.
        if (::geteuid() == 0) {
            put(dir / "theirs.ppm", "old");
            ASSERT_EQ(::chown((dir / "theirs.ppm").c_str(), 4321, 8765), 0);
            ::chmod((dir / "theirs.ppm").c_str(), 0640);
            EXPECT_EQ(writeOutput(dir / "theirs.ppm", "new"), "");
            struct stat st {};
            ASSERT_EQ(::stat((dir / "theirs.ppm").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 8765u);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(contentOf(dir / "theirs.ppm"), "new");
        }
        ::umask(saved);
    }
}

// ---- Signals at each step of a commit ------------------------------------------------------

// The child's side: where the hook tells the parent it has reached the step.
int stepPipe = -1;
OutputStep wantedStep = OutputStep::Opened;
int summaryPipe = -1;

bool pauseAtStep(OutputStep step, const std::string&) {
    if (step != wantedStep) return true;
    char reached = 1;
    if (::write(stepPipe, &reached, 1) != 1) ::_exit(120);
    if (step == OutputStep::Placing) {
        // The registry is locked here, which the interrupted run waits for: the signal comes
        // now and the step goes on, the cleanup after it.
        ::kill(::getpid(), SIGTERM);
        ::usleep(200000);
        return true;
    }
    for (;;) ::pause();  // until the signal ends the process
}

void tellSummary(const zunhost::InterruptedRun& run) {
    const size_t counts[2] = {run.kept, run.removed};
    if (::write(summaryPipe, counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) ::_exit(121);
}

struct Stopped {
    bool bySignal = false;
    int signal = 0;
    size_t kept = 0, removed = 0;
};

// In a child process: one output committed whole, then `target` written and committed with
// the hook pausing at `step`, where the parent sends SIGTERM.
Stopped stopAt(OutputStep step, const std::string& done, const std::string& target, const std::string& data,
               bool sync) {
    int steps[2], summary[2];
    if (::pipe(steps) != 0 || ::pipe(summary) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(steps[0]);
        ::close(summary[0]);
        stepPipe = steps[1];
        summaryPipe = summary[1];
        wantedStep = step;
        zunhost::installInterruptHandling(tellSummary);
        OutputOptions options;
        options.sync = sync;
        if (!writeOutput(done, "done", options).empty()) ::_exit(122);
        zunhost::setOutputStepHook(pauseAtStep);
        OutputFile out;
        std::string error;
        if (!out.open(target, options, &error)) ::_exit(123);
        std::fwrite(data.data(), 1, data.size(), out.file());
        out.commit(&error);
        zunhost::syncOutputFolders();
        // The interrupted run ends the process (after the step, where the signal came there).
        ::sleep(10);
        ::_exit(124);
    }
    ::close(steps[1]);
    ::close(summary[1]);
    char reached = 0;
    const bool atStep = ::read(steps[0], &reached, 1) == 1;
    if (atStep && step != OutputStep::Placing) ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Stopped stopped;
    stopped.bySignal = WIFSIGNALED(status);
    stopped.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
    size_t counts[2] = {0, 0};
    if (::read(summary[0], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts)) {
        stopped.kept = counts[0];
        stopped.removed = counts[1];
    }
    ::close(steps[0]);
    ::close(summary[0]);
    return stopped;
}

TEST(OutputSignals, AtEveryStepCompleteDataIsPlacedTheRestRemovedAndTheProcessEndsByTheSignal) {
    struct Case {
        OutputStep step;
        bool sync;
        bool placed;  // the output's data was complete at the signal
    };
    const Case cases[] = {
        {OutputStep::Opened, false, false},       {OutputStep::Complete, false, true},
        {OutputStep::Complete, true, true},       {OutputStep::Syncing, true, true},
        {OutputStep::Placing, false, true},       {OutputStep::Placing, true, true},
        {OutputStep::SyncingFolders, true, true},
    };
    const std::string data(400000, 'n');
    for (const TemporaryKind& kind : kTemporaryKinds) {
        const NamedTemporaries named(kind.named);
        for (const Case& c : cases) {
            for (bool replacing : {false, true}) {
                SCOPED_TRACE(std::string(kind.label) + " " + zunhost::outputStepName(c.step) + (c.sync ? " sync" : "") +
                             (replacing ? " replacing" : " new"));
                Folder dir;
                if (replacing) put(dir / "out.ppm", "old");
                const Stopped s = stopAt(c.step, dir / "done.ppm", dir / "out.ppm", data, c.sync);
                EXPECT_TRUE(s.bySignal);
                EXPECT_EQ(s.signal, SIGTERM);
                EXPECT_EQ(s.kept, c.placed ? 2u : 1u);
                EXPECT_EQ(s.removed, c.placed ? 0u : 1u);
                EXPECT_EQ(contentOf(dir / "done.ppm"), "done");
                if (c.placed) {
                    EXPECT_TRUE(contentOf(dir / "out.ppm") == data);
                } else if (replacing) {
                    EXPECT_EQ(contentOf(dir / "out.ppm"), "old");
                }
                // Nothing unfinished carries the output's name, and nothing else is left.
                EXPECT_EQ(dir.names(), (c.placed || replacing ? std::vector<std::string>{"done.ppm", "out.ppm"}
                                                              : std::vector<std::string>{"done.ppm"}));
            }
        }
    }
}

TEST(OutputSignals, AFailedStepDropsTheOutputAndKeepsWhatWasThere) {
    for (OutputStep step : {OutputStep::Opened, OutputStep::Complete, OutputStep::Syncing, OutputStep::Placing}) {
        SCOPED_TRACE(zunhost::outputStepName(step));
        static OutputStep failing;
        failing = step;
        zunhost::setOutputStepHook([](OutputStep at, const std::string&) { return at != failing; });
        Folder dir;
        put(dir / "out.ppm", "old");
        OutputOptions options;
        options.sync = true;
        EXPECT_NE(writeOutput(dir / "out.ppm", "new", options).find("Input/output error"), std::string::npos);
        zunhost::setOutputStepHook(nullptr);
        EXPECT_EQ(contentOf(dir / "out.ppm"), "old");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.ppm"});
    }
}

// ---- A single file bind-mounted on its name ------------------------------------------------

TEST(OutputMounts, AFileBindMountedOnTheOutputIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounts need the superuser (CI runs as root)";
    Folder dir;
    put(dir / "source.ppm", "old");
    put(dir / "out.ppm", "placeholder");
    // In a child in a mount namespace of its own (as unshare -m makes), so that nothing
    // outside sees the mount: the rename onto the mounted name fails with EBUSY there.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((dir / "source.ppm").c_str(), (dir / "out.ppm").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(90);
        int failures = 0;
        for (const TemporaryKind& kind : kTemporaryKinds) {
            zunhost::preferNamedTemporaryFiles(kind.named);
            const std::string text = std::string("new data, ") + kind.label;
            failures += writeOutput(dir / "out.ppm", text) != "" || contentOf(dir / "out.ppm") != text;
            struct stat st {};
            failures += ::stat((dir / "out.ppm").c_str(), &st) != 0 || !S_ISREG(st.st_mode);
        }
        failures += dir.names() != std::vector<std::string>{"out.ppm", "source.ppm"};
        ::_exit(failures);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failures in the mount namespace";
    // Written in place: the mounted file got the data, the name under the mount is as it was.
    EXPECT_EQ(contentOf(dir / "source.ppm"), "new data, named");
    EXPECT_EQ(contentOf(dir / "out.ppm"), "placeholder");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.ppm", "source.ppm"}));
}

#endif  // !_WIN32

}  // namespace
