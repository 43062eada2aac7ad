// How zuntga puts its outputs in place, through the built binary: signals at each step of a
// commit (stopped there every time by the tool's test seam), the end by the signal itself and
// the line an interrupted run prints, races with other programs and other runs, names at the
// file system's limit, pipes whose reader has gone, outputs that are links, loops of links or
// bind mounts, and what -r takes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/tga_builder.h"
#include "tools/zuntga/tests/cli_runner.h"
#include "zunhost/png_io.h"
#include "zunhost/pnm_io.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// An uncompressed 24-bit TGA of `side` x `side` pixels; `seed` makes each one different.
std::vector<uint8_t> tgaOf(uint16_t side, unsigned seed = 0) {
    zuntest::TgaFields f;
    f.width = side;
    f.height = side;
    std::vector<uint8_t> pixels(size_t{side} * side * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(((i + seed) * 7919) >> 5);
    return zuntest::makeTga(f, {}, pixels);
}

std::string makeInput(const TempDir& dir, const std::string& name, uint16_t side, unsigned seed = 0) {
    clitest::writeFile(dir / name, tgaOf(side, seed));
    return dir / name;
}

std::vector<std::string> hidden(const TempDir& dir) {
    std::vector<std::string> names;
    for (const std::string& n : dir.list())
        if (n[0] == '.') names.push_back(n);
    return names;
}

// Waits until `path` exists (the test seam has reached its step), at most a minute.
bool waitFor(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!clitest::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return clitest::exists(path);
}

// Under Wine the status is known before the server has closed the handles.
void settle(const TempDir& dir) {
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(clitest::kWindowsTool ? 3 : 0);
    while (!hidden(dir).empty() && std::chrono::steady_clock::now() < grace)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The signal a test sends: Wine turns SIGINT into the console's Ctrl-C, which the Windows tool
// takes; SIGTERM would end it unasked.
int stopSignal() { return clitest::kWindowsTool ? SIGINT : SIGTERM; }

// How the tool ended by `signal`: on POSIX systems by the signal itself, on Windows with 128 + it.
void expectEndedBy(const Result& r, int signal) {
    EXPECT_EQ(r.status, 128 + signal) << r.err;
    EXPECT_EQ(r.signal, clitest::kWindowsTool ? 0 : signal) << r.err;
}

// ---- Signals at every step of a commit -----------------------------------------------------

TEST(CliCommitSteps, ASignalAtEachStepKeepsEveryCompleteOutputAndLeavesNothingElse) {
    TempDir in;
    // The second output is stopped at the step; a third waits behind it (so that the run is not
    // at its end when the signal comes).
    const std::vector<std::string> names = {"first", "second", "third"};
    std::vector<std::string> inputs;
    for (size_t i = 0; i < names.size(); ++i)
        inputs.push_back(makeInput(in, names[i] + ".tga", static_cast<uint16_t>(i == 2 ? 900 : 300), i));
    struct Case {
        const char* step;  // where the second output (or the run, for the folders) is stopped
        bool sync;
        size_t placed;  // outputs in place afterwards, in order
        const char* action;
    };
    const Case cases[] = {
        {"opened:2", false, 1, "pause"},       {"complete:2", false, 2, "pause"}, {"complete:2", true, 2, "pause"},
        {"syncing:2", true, 2, "pause"},       {"placing:2", false, 2, "signal"}, {"placing:2", true, 2, "signal"},
        {"syncing-folders", true, 3, "pause"},
    };
    for (const Case& c : cases) {
        for (bool replacing : {false, true}) {
            // The seam signals the tool itself only where signals can be sent (POSIX).
            const bool signalled = std::strcmp(c.action, "signal") == 0;
            if (clitest::kWindowsTool && signalled) continue;
            SCOPED_TRACE(std::string(c.step) + (c.sync ? " --sync" : "") + (replacing ? " replacing" : " new"));
            TempDir out, marks;
            if (replacing)
                for (const std::string& name : names) clitest::writeText(out / (name + ".ppm"), "old");
            std::vector<std::string> args = {"convert", "-j", "1", "--to", "ppm", "-o", out.path()};
            if (c.sync) args.insert(args.begin(), "--sync");
            args.insert(args.end(), inputs.begin(), inputs.end());
            clitest::Running running =
                clitest::start(args, clitest::outputStepHook(c.step, c.action, marks / "reached"));
            ASSERT_TRUE(waitFor(marks / "reached"));
            if (!signalled) ::kill(running.pid, stopSignal());
            const Result r = clitest::wait(running);
            expectEndedBy(r, stopSignal());
            settle(out);
            // Complete data in place whole; nothing unfinished under an output's name (what was
            // there stays); nothing else.
            // When the seam signals the tool itself while it places an output, the run goes on
            // until the signal's thread stops it: an output whose data became complete before
            // then is kept whole, as every complete output is; never one in part.
            size_t placed = c.placed;
            if (signalled) {
                const std::string next = out / (names[c.placed] + ".ppm");
                if (clitest::exists(next) && text(clitest::readFile(next)) != "old") placed = c.placed + 1;
            }
            std::vector<std::string> expected;
            for (size_t i = 0; i < names.size(); ++i) {
                const std::string path = out / (names[i] + ".ppm");
                if (i < placed) {
                    EXPECT_NO_THROW(zunhost::decodePnm(clitest::readFile(path), uint64_t{1} << 30)) << path;
                } else if (replacing) {
                    EXPECT_EQ(text(clitest::readFile(path)), "old") << path;
                }
                if (i < placed || replacing) expected.push_back(names[i] + ".ppm");
            }
            EXPECT_EQ(out.list(), expected);
            // The line of an interrupted run (whether the third output was begun when the
            // signal came after a step that held the lock is a matter of timing).
            const std::string kept =
                "zuntga: interrupted: " + std::to_string(placed) + " output" + (placed == 1 ? "" : "s") + " kept, ";
            const std::string removed = signalled       ? ""
                                        : c.placed == 1 ? "1 unfinished removed"
                                                        : "0 unfinished removed";
            EXPECT_NE(r.err.find(kept + removed), std::string::npos) << r.err;
        }
    }
}

TEST(CliCommitSteps, AFailedStepIsAnOutputErrorThatKeepsWhatWasThere) {
    TempDir in, out, marks;
    const std::string input = makeInput(in, "pic.tga", 64);
    for (const char* step : {"opened", "complete", "syncing", "placing"}) {
        SCOPED_TRACE(step);
        clitest::writeText(out / "pic.ppm", "old");
        clitest::Running running =
            clitest::start({"--sync", "decode", input, out / "pic.ppm"}, clitest::outputStepHook(step, "fail", ""));
        const Result r = clitest::wait(running);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find(out / "pic.ppm"), std::string::npos) << r.err;
        settle(out);
        EXPECT_EQ(text(clitest::readFile(out / "pic.ppm")), "old");
        EXPECT_EQ(out.list(), std::vector<std::string>{"pic.ppm"});
    }
}

// ---- Ending by the signal ------------------------------------------------------------------

TEST(CliSignals, TheToolEndsByItsSignalSoThatAShellLoopStopsAndQuietSaysNothing) {
    TempDir in, out, marks;
    const std::string input = makeInput(in, "pic.tga", 200);
    // Stopped while its output is unfinished: the signal ends it (on Windows: status 130), with
    // one line unless -q.
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "default");
        const std::string mark = marks / (quiet ? "quiet" : "loud");
        std::vector<std::string> args = {"decode", input, out / "pic.png"};
        if (quiet) args.insert(args.begin(), "-q");
        clitest::Running running = clitest::start(args, clitest::outputStepHook("opened", "pause", mark));
        ASSERT_TRUE(waitFor(mark));
        ::kill(running.pid, SIGINT);
        const Result r = clitest::wait(running);
        expectEndedBy(r, SIGINT);
        EXPECT_EQ(r.err, quiet ? "" : "zuntga: interrupted: 0 outputs kept, 1 unfinished removed\n");
        settle(out);
        EXPECT_TRUE(out.list().empty());
    }
    if (clitest::kWindowsTool) return;
    // A shell loop around the tool stops at Ctrl-C (which signals the whole foreground group).
    const std::string script = "for i in 1 2 3; do " + clitest::toolCommand() + " -q decode '" + input + "' '" +
                               out.path() + "/'$i.png; echo \"after $i\"; done";
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::setpgid(0, 0);
        ::signal(SIGINT, SIG_DFL);
        ::setenv("ZUNTGA_TEST_OUTPUT_STEP", "opened", 1);
        ::setenv("ZUNTGA_TEST_OUTPUT_ACTION", "pause", 1);
        ::setenv("ZUNTGA_TEST_OUTPUT_MARK", (marks / "loop").c_str(), 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(waitFor(marks / "loop"));
    ::kill(-shell, SIGINT);
    // Were the loop to go on, its next tool must not wait at the step.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::unlink((marks / "loop").c_str());
    int status = 0;
    ::waitpid(shell, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the loop went on: status " << status;
    EXPECT_TRUE(out.list().empty());
}

TEST(CliSignals, AnInterruptedBatchOnATerminalEndsItsProgressLineBeforeItsLastLine) {
    SKIP_FOR_WINDOWS_TOOL("a pseudo-terminal is no Windows console");
    TempDir in, out, marks;
    std::vector<std::string> args = {"convert", "-j", "1", "--to", "ppm", "-o", out.path()};
    for (int i = 0; i < 4; ++i) args.push_back(makeInput(in, "pic" + std::to_string(i) + ".tga", 300, i));
    clitest::Running running = clitest::start(args, clitest::outputStepHook("opened:4", "pause", marks / "m"), true);
    ASSERT_TRUE(waitFor(marks / "m"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the bar drawn at least once
    ::kill(running.pid, stopSignal());
    const Result r = clitest::wait(running);
    expectEndedBy(r, stopSignal());
    const std::string line = "zuntga: interrupted: 3 outputs kept, 1 unfinished removed";
    const size_t at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The bar was there, its line cleared right before; nothing is drawn after.
    EXPECT_NE(r.err.find("files"), std::string::npos) << r.err;
    const std::string before = r.err.substr(0, at);
    EXPECT_TRUE(before.size() >= 4 && before.compare(before.size() - 4, 4, "\r\033[K") == 0) << r.err;
    const std::string after = r.err.substr(at + line.size());
    EXPECT_TRUE(after == "\n" || after == "\r\n") << r.err;
}

// ---- Races ---------------------------------------------------------------------------------

TEST(CliRaces, AFileMadeBeforeTheCommitIsNeverReplacedUnderNoClobberAndOfTwoRunsTheLastWins) {
    TempDir in;
    const std::string a = makeInput(in, "a.tga", 100, 1), b = makeInput(in, "b.tga", 100, 2);
    for (bool noClobber : {true, false}) {
        SCOPED_TRACE(noClobber ? "--no-clobber" : "replacing");
        TempDir out, marks;
        // Run A stops once its data is complete; another program (and then run B) makes the output.
        std::vector<std::string> argsA = {"decode", a, out / "pic.ppm"};
        if (noClobber) argsA.insert(argsA.begin(), "-n");
        clitest::Running runA = clitest::start(argsA, clitest::outputStepHook("complete", "pause", marks / "a"));
        ASSERT_TRUE(waitFor(marks / "a"));
        if (noClobber) {
            clitest::writeText(out / "pic.ppm", "theirs");
        } else {
            const Result rb = zuntga({"decode", b, out / "pic.ppm"});
            ASSERT_EQ(rb.status, 0) << rb.err;
        }
        ::unlink((marks / "a").c_str());  // run A goes on
        const Result ra = clitest::wait(runA);
        settle(out);
        if (noClobber) {
            EXPECT_EQ(ra.status, 3) << ra.err;
            EXPECT_NE(ra.err.find(out / "pic.ppm: exists; not replaced (--no-clobber)"), std::string::npos) << ra.err;
            EXPECT_EQ(text(clitest::readFile(out / "pic.ppm")), "theirs");
        } else {
            EXPECT_EQ(ra.status, 0) << ra.err;
            const Result ref = zuntga({"decode", a, "-", "--to", "ppm"});
            EXPECT_TRUE(text(clitest::readFile(out / "pic.ppm")) == ref.out);
        }
        EXPECT_EQ(out.list(), std::vector<std::string>{"pic.ppm"});
    }
}

// ---- Names and paths -----------------------------------------------------------------------

TEST(CliNames, ANameOf255CharactersIsWrittenAndReplaced) {
    TempDir in, out;
    const std::string input = makeInput(in, "pic.tga", 16);
    // The longest name a file system takes; on Windows the whole path is beyond MAX_PATH too.
    const std::string name = out / (std::string(251, 'n') + ".ppm");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new" : "replacing");
        const Result r = zuntga({"decode", input, name});
        EXPECT_EQ(r.status, 0) << r.err;
        settle(out);
        EXPECT_EQ(out.list().size(), 1u);
        EXPECT_NO_THROW(zunhost::decodePnm(clitest::readFile(name), uint64_t{1} << 30));
    }
}

// ---- Pipes whose reader has gone -----------------------------------------------------------

TEST(CliPipes, APipeWhoseReaderHasGoneEndsTheToolQuietly) {
    TempDir in;
    const std::string input = makeInput(in, "pic.tga", 200);
    // The reader closes before the first write, every time: as SIGPIPE ends the tool on Linux,
    // so the Windows tool ends, whatever its C runtime makes of the closed pipe.
    for (const char* to : {"ppm", "png"}) {
        SCOPED_TRACE(to);
        const Result r = clitest::zuntgaIntoClosedPipe({"decode", input, "-", "--to", to});
        EXPECT_EQ(r.status, 128 + SIGPIPE) << r.err;
        EXPECT_EQ(r.signal, clitest::kWindowsTool ? 0 : SIGPIPE);
        EXPECT_EQ(r.err, "");
    }
}

// ---- Outputs that are links, loops and mounts ----------------------------------------------

TEST(CliOutputKinds, ALoopOfLinksIsRefusedAndABindMountedFileWrittenInPlace) {
    SKIP_FOR_WINDOWS_TOOL("symbolic links and mounts are POSIX ones");
    TempDir in, out;
    const std::string input = makeInput(in, "pic.tga", 64);
    ASSERT_EQ(::symlink("b.ppm", (out / "a.ppm").c_str()), 0);
    ASSERT_EQ(::symlink("a.ppm", (out / "b.ppm").c_str()), 0);
    Result r = zuntga({"decode", input, out / "a.ppm"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(out / "a.ppm: Too many levels of symbolic links"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat((out / "a.ppm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(out.list(), (std::vector<std::string>{"a.ppm", "b.ppm"}));

    // A single file bind-mounted on the output's name, in a mount namespace of the test's own.
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0) return;
    TempDir mounted;
    clitest::writeText(mounted / "source.ppm", "old");
    clitest::writeText(mounted / "out.ppm", "placeholder");
    r = clitest::shell("unshare -m --propagation private sh -c \"mount --bind '" + (mounted / "source.ppm") + "' '" +
                       (mounted / "out.ppm") + "' && exec " + clitest::toolCommand() + " decode '" + input + "' '" +
                       (mounted / "out.ppm") + "'\"");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NO_THROW(zunhost::decodePnm(clitest::readFile(mounted / "source.ppm"), uint64_t{1} << 30));
    EXPECT_EQ(text(clitest::readFile(mounted / "out.ppm")), "placeholder");
    EXPECT_EQ(mounted.list(), (std::vector<std::string>{"out.ppm", "source.ppm"}));
    // The manual says so.
    const std::string manual = text(clitest::readFile(std::string(ZUNTGA_SOURCE_DIR) + "/tools/zuntga/share/zuntga.1"));
    EXPECT_NE(manual.find("bind"), std::string::npos);
}

TEST(CliOutputKinds, SocketsTerminalsAndPipesAreWrittenAsTheyAreWithOrWithoutSync) {
    SKIP_FOR_WINDOWS_TOOL("sockets, terminals and /dev/fd are POSIX ones");
    TempDir in, dir;
    const std::string input = makeInput(in, "pic.tga", 32);
    const std::string ppm = zuntga({"decode", input, "-", "--to", "ppm"}).out;
    ASSERT_GT(ppm.size(), 3000u);
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "--sync" : "default");
        const std::string flag = sync ? "--sync" : "-q";
        // A Unix-domain socket with a listener.
        const std::string path = dir / (sync ? "s1" : "s2");
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        std::string received;
        std::thread reader([&] {
            const int c = ::accept(listener, nullptr, nullptr);
            char buffer[65536];
            ssize_t n = 0;
            while (c >= 0 && (n = ::read(c, buffer, sizeof buffer)) > 0)
                received.append(buffer, static_cast<size_t>(n));
            if (c >= 0) ::close(c);
        });
        Result r = zuntga({flag, "decode", input, path, "--to", "ppm"});
        if (r.status != 0) ::shutdown(listener, SHUT_RDWR);
        reader.join();
        ::close(listener);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(received == ppm) << received.size();
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // A pipe (standard output) and a terminal (standard error on one).
        r = clitest::shell(clitest::toolCommand() + " " + flag + " decode '" + input + "' - --to ppm | cat > '" +
                           (dir / "piped") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(text(clitest::readFile(dir / "piped")) == ppm);
        r = clitest::zuntgaOnTerminal({flag, "decode", input, "/dev/stderr", "--to", "pgm"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("P5", 0), 0u) << r.err.substr(0, 40);
    }
    // New outputs get 0666 less the umask, under two umasks.
    for (const char* mask : {"022", "077"}) {
        SCOPED_TRACE(mask);
        const std::string out = dir / (std::string("new") + mask + ".ppm");
        const Result r = clitest::shell(std::string("umask ") + mask + "; exec " + clitest::toolCommand() +
                                        " decode '" + input + "' '" + out + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, std::string(mask) == "022" ? 0644u : 0600u);
    }
}

// ---- What -r takes -------------------------------------------------------------------------

TEST(CliBatch, WalkingTakesOnlyRegularFilesWhileNamedOnesAreReadAsTheyAre) {
    SKIP_FOR_WINDOWS_TOOL("FIFOs and device links are POSIX ones");
    TempDir tree, out;
    makeInput(tree, "plain.tga", 16);
    ASSERT_EQ(::mkfifo((tree / "fifo.tga").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", (tree / "zero.tga").c_str()), 0);
    ASSERT_EQ(::symlink("plain.tga", (tree / "link.tga").c_str()), 0);
    Result r = zuntga({"convert", "-r", "-o", out.path(), tree.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.list(), (std::vector<std::string>{"link.png", "plain.png"}));
    for (const char* name : {"fifo.tga", "zero.tga"})
        EXPECT_NE(r.err.find(tree / name + ": not a regular file; skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("converted 2 of 4 files, 0 failed, 2 skipped"), std::string::npos) << r.out;
    // -q says nothing of them.
    r = zuntga({"-q", "convert", "-r", "-o", out.path(), tree.path()});
    EXPECT_EQ(r.err, "");
    // A FIFO named on the command line is read as it is.
    const std::vector<uint8_t> tga = tgaOf(16);
    std::thread writer([&] {
        const int fd = ::open((tree / "fifo.tga").c_str(), O_WRONLY);
        if (fd >= 0) {
            if (::write(fd, tga.data(), tga.size()) != static_cast<ssize_t>(tga.size())) std::perror("write");
            ::close(fd);
        }
    });
    r = zuntga({"convert", "-o", out.path(), tree / "fifo.tga"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(clitest::exists(out / "fifo.png"));
}

// ---- Write failures ------------------------------------------------------------------------

TEST(CliWriteFailures, APngBeyondTheFileSizeLimitNamesTheReason) {
    SKIP_FOR_WINDOWS_TOOL("ulimit -f is POSIX");
    TempDir in, out;
    // Noise, which does not compress: its PNG is larger than the stream's buffer, so the
    // encoder itself meets the failed write.
    zuntest::TgaFields f;
    f.width = 800;
    f.height = 800;
    std::vector<uint8_t> pixels(size_t{800} * 800 * 3);
    uint32_t x = 12345;
    for (uint8_t& p : pixels) {
        x = x * 1103515245u + 12345u;
        p = static_cast<uint8_t>(x >> 24);
    }
    clitest::writeFile(in / "noise.tga", zuntest::makeTga(f, {}, pixels));
    const Result r = clitest::shell("ulimit -f 1500; exec " + clitest::toolCommand() + " decode '" +
                                    (in / "noise.tga") + "' '" + (out / "noise.png") + "'");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(out / "noise.png: write failed: File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(out.list().empty());
}

}  // namespace

namespace {

// ---- Windows: a file another program holds open --------------------------------------------

TEST(CliWindowsOutputs, AFileAnotherProgramHoldsOpenIsSaidToBeInUseNotReadOnly) {
#if defined(ZUNTGA_TOOL_EMULATOR)
    TempDir in, dir;
    const std::string input = makeInput(in, "pic.tga", 16);
    // The command prompt holds its redirection open while `pause` waits for a key (for 20 s).
    clitest::shell("cd '" + dir.path() +
                   "' && (sleep 20 | '" ZUNTGA_TOOL_EMULATOR "' cmd /c \"pause > held.ppm\") >/dev/null 2>&1 &");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (clitest::readFile(dir / "held.ppm").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string before = text(clitest::readFile(dir / "held.ppm"));
    ASSERT_FALSE(before.empty()) << "the command prompt did not start";
    const Result r = zuntga({"decode", input, dir / "held.ppm"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(dir / "held.ppm: the file is in use by another program"), std::string::npos) << r.err;
    EXPECT_EQ(text(clitest::readFile(dir / "held.ppm")), before);
    settle(dir);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"held.ppm"});
#else
    GTEST_SKIP() << "the Windows tool's (the windows-i686 leg runs it)";
#endif
}

}  // namespace
