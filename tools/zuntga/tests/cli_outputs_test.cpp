// Where outputs go and what they replace: standard streams and descriptors written as they
// are, devices and FIFOs never replaced, permissions and hard links as cp has them, and
// flushes only on request (--sync), never of a whole file system.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/corpus.h"
#include "tests/support/tga_builder.h"
#include "zunhost/png_io.h"
#include "tools/zuntga/tests/cli_runner.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;
using zuntest::corpus;

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

mode_t typeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// ---- Standard streams, descriptors, devices and FIFOs ----------------------------------

// Every command's standard output (results, reports, the version, help, the summary) is checked
// to its close: one line and status 3 when it cannot be written, on a full disk and, with SIGPIPE
// ignored, into a pipe whose reader has gone, as `ls --version > /dev/full` does. A standard
// output closed from the start is no failure for a command that writes nothing there.
TEST(CliSpecialOutputs, WhatCannotBeWrittenToStandardOutputIsStatusThree) {
    SKIP_FOR_WINDOWS_TOOL("/dev/full and a SIGPIPE ignored in the parent are POSIX cases");
    TempDir dir;
    zuntest::TgaFields f;
    f.width = 4;
    f.height = 2;
    clitest::writeFile(dir / "a.tga", zuntest::makeTga(f, {}, std::vector<uint8_t>(24, 7)));
    std::vector<std::string> many = {"check", "--json"};
    for (int i = 0; i < 300; ++i) many.push_back(dir / "a.tga");
    const std::vector<std::vector<std::string>> commands = {{"info", dir / "a.tga"},
                                                            {"info", "--json", dir / "a.tga"},
                                                            {"check", dir / "a.tga"},
                                                            {"check", "--json", dir / "a.tga"},
                                                            many,
                                                            {"--version"},
                                                            {"help"},
                                                            {"help", "check"},
                                                            {"demo", dir / "demo"},
                                                            {"convert", "-o", dir / "out", dir / "a.tga"}};
    clitest::RunOptions full;
    full.stdoutPath = "/dev/full";
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        const Result r = clitest::zuntgaWith(full, args);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("zuntga: standard output: write failed: No space left on device\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("standard output"), r.err.rfind("standard output")) << "one line: " << r.err;
    }
    // A reader that has gone before the first write, SIGPIPE ignored: the pipe's read end is
    // closed before the tool starts.
    const std::string gone =
        "import os, signal, subprocess, sys\n"
        "r, w = os.pipe()\n"
        "os.close(r)\n"
        "signal.signal(signal.SIGPIPE, signal.SIG_IGN)\n"
        "sys.exit(subprocess.call(sys.argv[1:], stdout=w, restore_signals=False))\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", dir / "a.tga"}, many}) {
        std::vector<std::string> all = {"-c", gone, ZUNTGA_TOOL_PATH};
        all.insert(all.end(), args.begin(), args.end());
        const Result r = clitest::run("python3", all, {"ZUNTGA_PLUGIN=" + std::string(ZUNTGA_MODULE_PATH)});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("zuntga: standard output: write failed: Broken pipe\n"), std::string::npos) << r.err;
    }
    // Nothing written to a standard output that is closed: no failure.
    const Result closed = clitest::shell(clitest::toolCommand() + " decode " + quoted(dir / "a.tga") + " " +
                                         quoted(dir / "a.ppm") + " >&-");
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(clitest::shell(clitest::toolCommand() + " info " + quoted(dir / "a.tga") + " >&-").status, 3);
}

TEST(CliSpecialOutputs, DescriptorsAreWrittenAsTheyAreAndNeverReplaced) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    const std::string in = corpus("utc24.tga");
    ASSERT_EQ(zuntga({"decode", in, dir / "ref.ppm"}).status, 0);
    const std::string ppm = text(clitest::readFile(dir / "ref.ppm"));
    ASSERT_GT(ppm.size(), 40000u);

    // Appended to what the file behind the descriptor held (a replacement would lose "old").
    struct Case {
        const char* out;
        const char* redirection;
        bool posixOnly;
    };
    const Case appended[] = {
        {"-", ">>", false},
        {"/dev/stdout", ">>", true},
        {"/dev/stderr", "2>>", true},
        {"/dev/fd/3", "3>>", true},
    };
    for (const Case& c : appended) {
        if (c.posixOnly && clitest::kWindowsTool) continue;
        SCOPED_TRACE(c.out);
        clitest::writeText(dir / "log", "old\n");
        const Result r = clitest::shell(clitest::toolCommand() + " decode " + quoted(in) + " " + c.out + " --to ppm " +
                                        c.redirection + " " + quoted(dir / "log"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(text(clitest::readFile(dir / "log")) == "old\n" + ppm);
        EXPECT_EQ(typeOf(dir / "log"), static_cast<mode_t>(S_IFREG));
    }
    // Into a pipe whose reader stops early.
    for (const char* out : {"-", "/dev/stdout"}) {
        if (clitest::kWindowsTool && out != std::string("-")) continue;
        SCOPED_TRACE(out);
        const Result r = clitest::shell(clitest::toolCommand() + " decode " + quoted(in) + " " + out +
                                        " --to ppm | head -c 100 > " + quoted(dir / "head"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(text(clitest::readFile(dir / "head")), ppm.substr(0, 100));
    }
    // A directory as OUT is an error, and stays a directory.
    ::mkdir((dir / "folder").c_str(), 0755);
    Result r = zuntga({"decode", in, dir / "folder", "--to", "ppm"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(dir / "folder: is a directory"), std::string::npos) << r.err;
    EXPECT_TRUE(clitest::listDirectory(dir / "folder").empty());
    if (clitest::kWindowsTool) return;

    // A FIFO with a reader waiting: the reader gets the image (which fits in the pipe's buffer,
    // so the reader can wait until the tool is done), the FIFO stays one.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = zuntga({"decode", in, dir / "fifo", "--to", "ppm"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string received;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
    ::close(reader);
    EXPECT_TRUE(received == ppm) << received.size();
    EXPECT_EQ(typeOf(dir / "fifo"), static_cast<mode_t>(S_IFIFO));

    // Device nodes, which only the superuser can make (in the test's folder, never the
    // system's): the numbers of /dev/null, which takes every write, and of /dev/full, which
    // fails them; each is written and left as it is.
    if (::geteuid() != 0) return;
    struct Device {
        const char* name;
        unsigned minor;
        int status;
        const char* message;
    };
    for (const Device& d : {Device{"null", 3, 0, ""}, Device{"full", 7, 3, "write failed: No space left on device"}}) {
        SCOPED_TRACE(d.name);
        ASSERT_EQ(::mknod((dir / d.name).c_str(), S_IFCHR | 0666, makedev(1, d.minor)), 0);
        r = zuntga({"decode", in, dir / d.name, "--to", "ppm"});
        EXPECT_EQ(r.status, d.status) << r.err;
        EXPECT_NE(r.err.find(d.message), std::string::npos) << r.err;
        struct stat st {};
        ASSERT_EQ(::lstat((dir / d.name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, d.minor));
    }
}

// ---- Permissions and links -------------------------------------------------------------

TEST(CliPermissions, AReadOnlyOutputIsRefusedAndAHardLinkedOneKeepsItsIdentity) {
    SKIP_WITHOUT_CORPUS();
    const std::string in = corpus("utc24.tga");
    {
        // Mode 0444 for a user who is not root (on Windows: the read-only attribute).
        TempDir dir("/tmp");
        dir.giveToUnprivilegedUser();
        clitest::writeFile(dir / "in.tga", clitest::readFile(in));
        clitest::writeFile(dir / "other.tga", clitest::readFile(corpus("ubw8.tga")));
        clitest::writeText(dir / "in.png", "precious");
        for (const char* name : {"in.tga", "other.tga", "in.png"})
            ASSERT_EQ(::chown((dir / name).c_str(), clitest::unprivilegedUser(), clitest::unprivilegedUser()), 0);
        ::chmod((dir / "in.png").c_str(), 0444);
        Result r = clitest::zuntgaUnprivileged({"decode", dir / "in.tga", dir / "in.png"});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(dir / "in.png: Permission denied"), std::string::npos) << r.err;
        // In a batch the others go on.
        r = clitest::zuntgaUnprivileged({"convert", "-j", "2", dir / "in.tga", dir / "other.tga"});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(dir / "in.png: Permission denied"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("converted 1 of 2 files, 1 failed"), std::string::npos) << r.out;
        EXPECT_EQ(text(clitest::readFile(dir / "in.png")), "precious");
        struct stat st {};
        ASSERT_EQ(::stat((dir / "in.png").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.png", "in.tga", "other.png", "other.tga"}));
    }
    if (!clitest::kWindowsTool) {
        // A file the user may write in a folder the user may not: written in place, as cp does.
        // The input is a copy where the user can read it (the corpus may lie in a home folder
        // others cannot enter).
        TempDir inputs("/tmp");
        inputs.giveToUnprivilegedUser();
        clitest::writeFile(inputs / "in.tga", clitest::readFile(in));
        ::chmod((inputs / "in.tga").c_str(), 0644);
        TempDir dir("/tmp");
        dir.giveToUnprivilegedUser();
        clitest::writeText(dir / "out.ppm", "old");
        ASSERT_EQ(::chown((dir / "out.ppm").c_str(), clitest::unprivilegedUser(), clitest::unprivilegedUser()), 0);
        struct stat before {};
        ASSERT_EQ(::stat((dir / "out.ppm").c_str(), &before), 0);
        ::chmod(dir.path().c_str(), 0555);
        const Result r = clitest::zuntgaUnprivileged({"decode", inputs / "in.tga", dir / "out.ppm"});
        ::chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(clitest::readFile(dir / "out.ppm").size(), 40000u);
        struct stat after {};
        ASSERT_EQ(::stat((dir / "out.ppm").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"out.ppm"});
    }
    {
        // Every link sees the new content: the file is written in place, not replaced.
        TempDir dir;
        clitest::writeText(dir / "a.ppm", "old");
        ASSERT_EQ(::link((dir / "a.ppm").c_str(), (dir / "b.ppm").c_str()), 0);
        const Result r = zuntga({"decode", in, dir / "a.ppm"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> a = clitest::readFile(dir / "a.ppm");
        EXPECT_GT(a.size(), 40000u);
        EXPECT_EQ(clitest::readFile(dir / "b.ppm"), a);
        struct stat sa {
        }, sb{};
        ASSERT_EQ(::stat((dir / "a.ppm").c_str(), &sa), 0);
        ASSERT_EQ(::stat((dir / "b.ppm").c_str(), &sb), 0);
        EXPECT_EQ(sa.st_ino, sb.st_ino);
        EXPECT_EQ(sa.st_nlink, 2u);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.ppm", "b.ppm"}));
    }
}

// ---- Durability ------------------------------------------------------------------------

// The flushes a run makes, as strace counts them: whole file systems, files, folders.
struct Flushes {
    int fileSystems = 0, files = 0, folders = 0;
};

Flushes flushesOf(const std::string& trace, const std::string& outDir) {
    Flushes f;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        // "PID call(FD</path>) = 0", the PID padded with spaces to five places.
        const size_t at = line.find_first_not_of(' ', line.find(' '));
        if (at == std::string::npos) continue;
        const std::string call = line.substr(at);
        if (call.rfind("sync(", 0) == 0 || call.rfind("syncfs(", 0) == 0)
            ++f.fileSystems;
        else if (call.rfind("fdatasync(", 0) == 0)
            ++f.files;
        else if (call.rfind("fsync(", 0) == 0 && call.find("<" + outDir + ">") != std::string::npos)
            ++f.folders;
    }
    return f;
}

TEST(CliDurability, FlushedOnlyUnderSyncEachOutputOnceAndNeverAWholeFileSystem) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    const std::vector<std::string> inputs = {corpus("utc24.tga"), corpus("ubw8.tga"), corpus("ucm8.tga"),
                                             corpus("ctc32.tga")};
    // The outputs are right either way (under Wine as well).
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "--sync" : "default");
        TempDir out;
        std::vector<std::string> args = {"convert", "-j", "3", "-o", out.path()};
        if (sync) args.insert(args.begin(), "--sync");
        args.insert(args.end(), inputs.begin(), inputs.end());
        Result r = zuntga(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(out.list(), (std::vector<std::string>{"ctc32.png", "ubw8.png", "ucm8.png", "utc24.png"}));
        for (const std::string& name : out.list())
            EXPECT_NO_THROW(zunhost::decodePng(clitest::readFile(out / name), uint64_t{1} << 30)) << name;
        r = zuntga({sync ? "--sync" : "-q", "decode", inputs[0], out / "single.ppm"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(clitest::readFile(out / "single.ppm").size(), 40000u);
    }
    if (clitest::kWindowsTool || ::access("/usr/bin/strace", X_OK) != 0) return;
    // What reaches the disk, and when: by default nothing is flushed; with --sync each output's
    // data once and each folder once; a whole file system never.
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "--sync" : "default");
        TempDir out;
        std::vector<std::string> args = {
            "-f", "-qq", "-y", "-e", "trace=execve,sync,syncfs,fsync,fdatasync", "-o", dir / "trace", ZUNTGA_TOOL_PATH};
        if (sync) args.push_back("--sync");
        for (const char* a : {"convert", "-j", "3", "-o"}) args.push_back(a);
        args.push_back(out.path());
        args.insert(args.end(), inputs.begin(), inputs.end());
        // (LeakSanitizer cannot run under ptrace.)
        const Result r = clitest::run("/usr/bin/strace", args, {"ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(out.list().size(), inputs.size()) << r.err;
        const std::string trace = text(clitest::readFile(dir / "trace"));
        const Flushes f = flushesOf(trace, out.path());
        SCOPED_TRACE(trace + r.err);
        ASSERT_NE(trace.find("execve("), std::string::npos) << "strace traced nothing";
        EXPECT_EQ(f.fileSystems, 0);
        EXPECT_EQ(f.files, sync ? 4 : 0);
        EXPECT_EQ(f.folders, sync ? 1 : 0);
    }
}

}  // namespace
