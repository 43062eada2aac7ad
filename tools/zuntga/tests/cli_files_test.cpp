// How zuntga treats the user's files: interrupted runs leave no temporary file, replaced
// outputs keep their links and modes, --no-clobber, pipes and standard streams, and batch
// input (trees, lists, shards).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/tga_builder.h"
#include "zunhost/png_io.h"
#include "zunhost/pnm_io.h"
#include "tools/zuntga/tests/cli_runner.h"
#include "tests/support/corpus.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;
using zuntest::TgaFields;

using zuntest::corpus;
// One character per byte, zero bytes included, so binary files can be compared whole and passed as
// standard input.
std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A leading dot is what these tests take as the mark of a temporary output, so an output folder
// checked with this must hold no dot file of its own.
std::vector<std::string> hiddenFiles(const std::string& dir) {
    std::vector<std::string> hidden;
    for (const std::string& name : clitest::listDirectory(dir))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

// A large uncompressed 24-bit TGA whose PNG takes a while to write.
std::vector<uint8_t> largeTga(uint16_t side) {
    TgaFields f;
    f.width = side;
    f.height = side;
    // size_t{side} widens the product before it is formed: 3000 gives 27,000,000 bytes, and a side
    // of 65535 would overflow int.
    std::vector<uint8_t> pixels(size_t{side} * side * 3);
    // Bytes change at each step, so the image has no flat areas: i = 0, 1, 2, 3 give 0, 247, 238,
    // 230 (for i = 2, 15838 >> 5 is 494, of which the low eight bits are 238).
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7919) >> 5);
    return zuntest::makeTga(f, {}, pixels);
}

// True once the tool writes an output in `dir`: a hidden temporary file is there, or the
// process holds a file in it open (an unnamed temporary file).
bool writingInto(int pid, const std::string& dir) {
    // A named temporary file settles it without /proc; the descriptors are searched just for files
    // that have no name in the folder.
    if (!hiddenFiles(dir).empty()) return true;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : clitest::listDirectory(fds)) {
        char target[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. A
        // descriptor closed since the listing gives -1 and is passed over. The slash after `dir`
        // keeps /tmp/a from matching a file in /tmp/ab.
        const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(dir + "/", 0) == 0) return true;
    }
    return false;
}

// Returns either when writing has begun or when 60 seconds are over, without saying which, so
// callers test writingInto again before they send a signal.
void waitUntilWriting(const clitest::Running& running, const std::string& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writingInto(running.pid, dir) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Under Wine a process's status is known before the server has closed its handles, and a
// file still open in a worker goes with its last handle: a moment's grace.
void waitForTemporaryFilesToGo(const std::string& dir) {
    // For the native tool the grace is zero: the loop ends at its first test of the clock, and a
    // file left behind is reported by the caller's check at once.
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(clitest::kWindowsTool ? 3 : 0);
    while (!hiddenFiles(dir).empty() && std::chrono::steady_clock::now() < grace)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Each name in the folder is decoded, whatever its ending, so the folder may hold nothing but PNG
// outputs. An empty folder passes: callers that need outputs must count them.
void expectWholePngs(const TempDir& out) {
    for (const std::string& name : out.list()) {
        const std::vector<uint8_t> png = clitest::readFile(out / name);
        EXPECT_NO_THROW(zunhost::decodePng(png, uint64_t{1} << 30)) << name;
    }
}

// Inputs big0.tga ... of `side` x `side` pixels, each a file of its own.
std::vector<std::string> largeInputs(const TempDir& in, int count, uint16_t side) {
    // The image is built once and written `count` times. The contents are equal but the paths
    // differ, so a batch has that many separate outputs to make.
    const std::vector<uint8_t> tga = largeTga(side);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(in / ("big" + std::to_string(i) + ".tga"));
        clitest::writeFile(paths.back(), tga);
    }
    return paths;
}

// Each case starts the tool on big inputs, waits until an output is being written, sends the
// signal, then looks at the status and the folder. SIGINT is 2, so its run must end with 130;
// SIGTERM, 15, gives 143 and SIGHUP, 1, gives 129.
TEST(CliSignals, AnInterruptedRunRemovesItsUnfinishedOutputsAndExitsWith128PlusTheSignal) {
    TempDir in;
    const std::vector<std::string> big = largeInputs(in, 4, 3000);
    struct Case {
        int signal;
        std::vector<std::string> args;  // OUT stands for the output folder
    };
    // The batch case covers a run with several outputs under way; the two decode cases cover a
    // single named output.
    const std::vector<Case> cases = {
        {SIGTERM, {"convert", "-j", "2", "-o", "OUT", big[0], big[1], big[2], big[3]}},
        {SIGINT, {"decode", big[0], "OUT/big.png"}},
        {SIGHUP, {"decode", big[0], "OUT/big.png"}},
    };
    for (const Case& c : cases) {
        // Wine turns SIGINT into the console's Ctrl-C event; SIGTERM and SIGHUP end it unasked.
        if (clitest::kWindowsTool && c.signal != SIGINT) continue;
        SCOPED_TRACE(strsignal(c.signal));
        TempDir out;
        std::vector<std::string> args;
        // Each case gets a new folder, whose path is not known when the table is built. "OUT"
        // becomes that path, "OUT/big.png" becomes big.png inside it (substr(4) drops "OUT/"), and
        // other arguments pass unchanged.
        for (const std::string& a : c.args)
            args.push_back(a == "OUT" ? out.path() : a.rfind("OUT/", 0) == 0 ? out / a.substr(4) : a);
        clitest::Running running = clitest::start(args);
        waitUntilWriting(running, out.path());
        // The wait may have ended by its deadline, or the tool may have finished already. A signal
        // sent then would show nothing about unfinished outputs, so the test stops here.
        ASSERT_TRUE(writingInto(running.pid, out.path())) << "no output was being written";
        ::kill(running.pid, c.signal);
        const Result r = clitest::wait(running);
        EXPECT_EQ(r.status, 128 + c.signal) << r.err;
        waitForTemporaryFilesToGo(out.path());
        EXPECT_TRUE(hiddenFiles(out.path()).empty());
        // Whatever did reach its name is a whole PNG.
        expectWholePngs(out);
    }
    // --help says what an interrupted run keeps.
    EXPECT_NE(zuntga({"--help"}).out.find("every output whose data was complete put in place"), std::string::npos);
}

// Complements the test above: there unfinished outputs must go, here finished ones must stay. The
// signal is sent once two outputs have their final names, while most of the twelve should still be
// to do.
TEST(CliSignals, TheFinishedOutputsOfAnInterruptedBatchAreKept) {
    TempDir in, out;
    const std::vector<std::string> big = largeInputs(in, 12, 2400);
    std::vector<std::string> args = {"convert", "-j", "2", "-o", out.path()};
    args.insert(args.end(), big.begin(), big.end());
    clitest::Running running = clitest::start(args);
    // Each output is in place as soon as it is finished, long before the batch ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Counts names without a leading dot, since a temporary file in the folder is not yet a
    // finished output. The comparison adds 0 or 1.
    auto named = [&] {
        size_t n = 0;
        for (const std::string& name : out.list()) n += name[0] != '.';
        return n;
    };
    while (named() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before the signal: a list made afterwards could not show that a finished output had
    // been removed.
    const std::vector<std::string> before = out.list();
    ::kill(running.pid, SIGINT);
    const Result r = clitest::wait(running);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.out << r.err;
    waitForTemporaryFilesToGo(out.path());
    EXPECT_TRUE(hiddenFiles(out.path()).empty());
    const std::vector<std::string> after = out.list();
    for (const std::string& name : before) {
        // A hidden name in the first list was work in progress, which is expected to vanish; the
        // others must still be there.
        if (name[0] != '.') {
            EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
        }
    }
    EXPECT_GE(after.size(), 2u);
    // Fewer than twelve outputs shows that the signal really cut the batch short. With all twelve
    // present, the checks above would hold for a run that was not interrupted.
    EXPECT_LT(after.size(), big.size());
    expectWholePngs(out);
}

// SIGKILL cannot be caught, so the tool gets no chance to clean up. The folder can be free of
// temporary files only if they had no name, in which case the kernel drops them with their last
// descriptor.
TEST(CliSignals, AKillLeavesNoTemporaryFileAndAFileSizeLimitIsAWriteError) {
    SKIP_FOR_WINDOWS_TOOL("unnamed temporary files and `ulimit -f` are Linux's");
    TempDir in;
    const std::vector<std::string> big = largeInputs(in, 4, 3000);
    // SIGKILL while an output is written, on the build tree's file system and on tmpfs.
    std::vector<std::string> bases = {ZUNTGA_BINARY_DIR};
    // The shared memory folder joins in only if it is writable and has fewer than 1000 entries;
    // otherwise the build tree alone is tested.
    if (clitest::listDirectory("/dev/shm").size() < 1000 && ::access("/dev/shm", W_OK) == 0)
        bases.push_back("/dev/shm");
    for (const std::string& base : bases) {
        SCOPED_TRACE(base);
        TempDir out(base);
        // The outputs are PAM here, which is why the finished ones are read back with decodePnm
        // and not with expectWholePngs.
        std::vector<std::string> args = {"convert", "-j", "2", "--to", "pam", "-o", out.path()};
        args.insert(args.end(), big.begin(), big.end());
        clitest::Running running = clitest::start(args);
        waitUntilWriting(running, out.path());
        ASSERT_TRUE(writingInto(running.pid, out.path())) << "no output was being written";
        ::kill(running.pid, SIGKILL);
        const Result r = clitest::wait(running);
        // A process killed by a signal has no exit code of its own; the test relies on
        // clitest::wait giving 128 plus the signal, here 137.
        EXPECT_EQ(r.status, 128 + SIGKILL);
        EXPECT_TRUE(hiddenFiles(out.path()).empty());
        for (const std::string& name : out.list()) {
            EXPECT_NO_THROW(zunhost::decodePnm(clitest::readFile(out / name), uint64_t{1} << 30)) << name;
        }
    }
    // Beyond `ulimit -f` (in blocks of 512 bytes): status 3, the file named, nothing left.
    TempDir out;
    // The limit is 200 x 512 = 102,400 bytes, while the 3000 x 3000 picture needs about 27,000,000
    // as PPM. It is set in a child shell, so the test process keeps its own limits, and exec makes
    // the shell's status that of the tool.
    const Result r = clitest::shell("ulimit -f 200; exec " + clitest::toolCommand() + " decode '" + big[0] + "' '" +
                                    (out / "big.ppm") + "'");
    // Crossing the limit raises SIGXFSZ, which ends a process by default. Status 3 with a message
    // shows that the tool outlived it and handled the failed write.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(out / "big.ppm: write failed: File too large"), std::string::npos) << r.err;
    // The list takes in hidden names too, so neither a partial big.ppm nor a temporary file may
    // remain.
    EXPECT_TRUE(out.list().empty());
}

// ---- Replacing outputs -----------------------------------------------------------------

TEST(CliOverwrite, ReplacingKeepsLinksModesAndOwnersAndNoClobberRefuses) {
    SKIP_WITHOUT_CORPUS();
    const std::string in = corpus("utc24.tga");
    // Through a symbolic link (relative, as ln -s makes them): the link stays, its target is replaced.
    if (!clitest::kWindowsTool) {
        TempDir dir;
        ::mkdir((dir / "real").c_str(), 0755);
        clitest::writeText(dir / "real/pic.png", "old");
        // A relative target is resolved from the link's own folder, so it has to be found there
        // and not from the tool's working directory.
        ASSERT_EQ(::symlink("real/pic.png", (dir / "pic.png").c_str()), 0);
        const Result r = zuntga({"decode", in, dir / "pic.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        // lstat describes the link itself. With stat, which follows it, S_ISLNK could not be true.
        ASSERT_EQ(::lstat((dir / "pic.png").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_TRUE(zunhost::looksLikePng(clitest::readFile(dir / "real/pic.png").data(), 8));
        // The exact lists of both folders also show that no temporary file stayed beside the link
        // or beside its target.
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"pic.png", "real"}));
        EXPECT_EQ(clitest::listDirectory(dir / "real"), std::vector<std::string>{"pic.png"});
    }
    // The existing file's mode (and, as root, owner and group) carry over; a new file gets 0666 less the umask.
    if (!clitest::kWindowsTool) {
        TempDir dir;
        clitest::writeText(dir / "out.tga", "old");
        ::chmod((dir / "out.tga").c_str(), 0640);
        // Giving a file to another user takes root's rights, so owner and group are set and
        // checked only then; the mode is checked for any user.
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown((dir / "out.tga").c_str(), 1234, 5678), 0);
        }
        const Result r = zuntga({"encode", corpus("color.png"), dir / "out.tga"});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out.tga").c_str(), &st), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits. 0640
        // differs from the 0644 that a new file gets under the common umask 022, so a mode that
        // was not carried over would show.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        if (root) {
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 5678u);
        }
        // The old content was three bytes long, so the size shows that the file was really
        // replaced and did not just keep its mode.
        EXPECT_GT(st.st_size, 1000);
    }
    // --no-clobber: status 3, the file named and untouched; other outputs are still written.
    {
        TempDir dir;
        clitest::writeText(dir / "utc24.png", "precious");
        Result r = zuntga({"-n", "decode", in, dir / "utc24.png"});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(dir / "utc24.png: exists; not replaced (--no-clobber)"), std::string::npos) << r.err;
        EXPECT_EQ(text(clitest::readFile(dir / "utc24.png")), "precious");
        // One of the two output names is taken and the other is free: the batch must fail as a
        // whole with status 3 and yet write ubw8.png.
        r = zuntga({"--no-clobber", "convert", "-o", dir.path(), in, corpus("ubw8.tga")});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.out.find("converted 1 of 2 files, 1 failed"), std::string::npos) << r.out;
        EXPECT_EQ(text(clitest::readFile(dir / "utc24.png")), "precious");
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"ubw8.png", "utc24.png"}));
        // Through a dangling link the output is new: written at the link's target.
        if (clitest::kWindowsTool) return;
        ::symlink("made.png", (dir / "link.png").c_str());
        // link.png is there as a link, but made.png, its target, is not, so --no-clobber has
        // nothing to protect and the run must succeed.
        r = zuntga({"-n", "decode", in, dir / "link.png"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(clitest::exists(dir / "made.png"));
    }
}

// ---- Pipes -----------------------------------------------------------------------------

TEST(CliPipes, DashReadsStandardInputAndWritesStandardOutput) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    const std::string tga = text(clitest::readFile(corpus("ctc24.tga")));
    const std::string png = text(clitest::readFile(corpus("color.png")));
    // The references come from plain file-to-file runs, which the piped runs must match byte for
    // byte. They have to be made first, because the table below reads them while it is being
    // built.
    ASSERT_EQ(zuntga({"decode", corpus("ctc24.tga"), dir / "ref.pam"}).status, 0);
    ASSERT_EQ(zuntga({"encode", corpus("color.png"), dir / "ref.tga", "--rle"}).status, 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Points at `tga` or `png` above, which outlive the table, so the images are not copied
        // for each case.
        const std::string* input;
        int status;
        std::string out;   // expected stdout, or the start of it
        const char* file;  // a file that must equal `fileSame`, or null
        std::string fileSame;
    };
    const std::vector<Case> cases = {
        {"info from a pipe",
         {"info", "-"},
         &tga,
         0,
         "standard input: 128 x 128, RGB, 24 bits per pixel (24 stored)",
         nullptr,
         ""},
        {"decode pipe to stdout",
         {"decode", "-", "-", "--to", "pam"},
         &tga,
         0,
         text(clitest::readFile(dir / "ref.pam")),
         nullptr,
         ""},
        {"decode pipe to a file",
         {"decode", "-", dir / "a.pam"},
         &tga,
         0,
         "",
         "a.pam",
         text(clitest::readFile(dir / "ref.pam"))},
        {"decode /dev/stdin",
         {"decode", "/dev/stdin", dir / "b.pam"},
         &tga,
         0,
         "",
         "b.pam",
         text(clitest::readFile(dir / "ref.pam"))},
        {"encode pipe to stdout",
         {"encode", "-", "-", "--rle"},
         &png,
         0,
         text(clitest::readFile(dir / "ref.tga")),
         nullptr,
         ""},
        {"check from a pipe", {"check", "-"}, &tga, 0, "standard input: ok\n", nullptr, ""},
        {"decode to stdout needs --to", {"decode", "-", "-"}, &tga, 1, "", nullptr, ""},
        {"a PNG is not TGA", {"decode", "-", "-", "--to", "png"}, &png, 2, "", nullptr, ""},
    };
    for (const Case& c : cases) {
        if (clitest::kWindowsTool && c.args[1] == "/dev/stdin") continue;  // a POSIX name
        SCOPED_TRACE(c.what);
        const Result r = clitest::zuntgaWithInput(c.args, *c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_TRUE(r.err.empty()) << r.err;
            // Compares only as many characters as are expected. An empty `out` therefore matches
            // any output, so cases that write to a file do not check standard output here.
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
            // An expected text of over 100 characters is a whole image and not the start of a
            // message. Equal sizes together with the equal start then make the comparison exact.
            if (c.out.size() > 100) {
                EXPECT_EQ(r.out.size(), c.out.size());
            }
        } else {
            // A failed run must leave standard output empty, so that the next program in a pipe
            // does not get part of an image. The message must name a standard stream, as there is
            // no file name to give.
            EXPECT_TRUE(r.out.empty());
            EXPECT_EQ(r.err.rfind("zuntga: standard", 0), 0u) << r.err;
        }
        if (c.file != nullptr) {
            EXPECT_EQ(text(clitest::readFile(dir / c.file)), c.fileSame);
        }
    }
    // --help says that standard output is not atomic.
    EXPECT_NE(zuntga({"decode", "--help"}).out.find("not atomic"), std::string::npos);
}

// ---- Batch input -----------------------------------------------------------------------

void makeSmallTga(const std::string& path, uint8_t value) {
    TgaFields f;
    // Type 3 is uncompressed greyscale. At 8 bits a pixel, 3 x 2 pixels take six bytes, the length
    // of the vector below; change them together.
    f.imageType = 3;
    f.pixelDepth = 8;
    f.width = 3;
    f.height = 2;
    clitest::writeFile(path, zuntest::makeTga(f, {}, std::vector<uint8_t>(6, value)));
}

TEST(CliBatch, TreesListsAndDuplicates) {
    TempDir src, out;
    ::mkdir((src / "b").c_str(), 0755);
    ::mkdir((src / "b/deep").c_str(), 0755);
    // The tree has three images at three depths, one with its ending in capitals, and two files
    // that a walk must pass over: a hidden image and a text file. Hence "3 of 3" further down.
    makeSmallTga(src / "a.tga", 1);
    makeSmallTga(src / "b/c.tga", 2);
    makeSmallTga(src / "b/deep/d.TGA", 3);
    makeSmallTga(src / ".hidden.tga", 4);
    clitest::writeText(src / "b/notes.txt", "not an image");
    // Without -r a directory is refused, and the files given still convert.
    Result r = zuntga({"convert", "-o", out.path(), src.path(), src / "a.tga"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(src.path() + ": is a directory (-r"), std::string::npos) << r.err;
    // -r mirrors the tree under -o.
    TempDir mirrored;
    // The slash added to the folder's path is deliberate: joined carelessly it would give "//" in
    // the paths, which the check on the messages below looks for.
    r = zuntga({"convert", "-r", "-o", mirrored.path(), src.path() + "/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("converted 3 of 3 files"), std::string::npos) << r.out;
    EXPECT_EQ(mirrored.list(), (std::vector<std::string>{"a.png", "b"}));
    EXPECT_EQ(clitest::listDirectory(mirrored / "b"), (std::vector<std::string>{"c.png", "deep"}));
    EXPECT_EQ(clitest::listDirectory(mirrored / "b/deep"), (std::vector<std::string>{"d.png"}));
    EXPECT_EQ(r.err.find("//"), std::string::npos) << r.err;
    // --files-from, NUL-separated from standard input; a path given twice (however it is spelt) once.
    TempDir listed;
    // The zero bytes are added as single characters, since a zero inside a string literal would
    // end it. The division joins each path before the additions run.
    const std::string names =
        src / "a.tga" + '\0' + src / "b/c.tga" + '\0' + src / "b/../a.tga" + '\0' + src / "a.tga" + '\0';
    // Four listed paths and one argument make five, but they name two files: a.tga three times,
    // once by way of "b/..", and b/c.tga twice. Hence "2 of 2".
    r = clitest::zuntgaWithInput({"convert", "--files-from", "-", "-0", "-o", listed.path(), src / "b/c.tga"}, names);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("converted 2 of 2 files"), std::string::npos) << r.out;
    EXPECT_EQ(listed.list(), (std::vector<std::string>{"a.png", "c.png"}));
    // A newline-separated list file.
    clitest::writeText(src / "list", src / "a.tga\n" + src / "b/c.tga\n\n");
    TempDir fromFile;
    // The list ends with an empty line, which must not be taken for a path: the run has to succeed
    // with two outputs.
    r = zuntga({"convert", "--files-from", src / "list", "-o", fromFile.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fromFile.list(), (std::vector<std::string>{"a.png", "c.png"}));
    // Shards are numbered from 1 to their count: 0/3 and 4/3 lie outside, 1/0 has no shards at
    // all, and the last two are not a pair of numbers. Each must end with status 1.
    for (const char* bad : {"0/3", "4/3", "1/0", "x", "1/2/3"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(zuntga({"convert", "--shard", bad, src / "a.tga"}).status, 1);
    }
}

// A set, so that the order in which the folder is read does not matter when names are compared or
// merged.
std::set<std::string> namesIn(const std::string& dir) {
    const std::vector<std::string> v = clitest::listDirectory(dir);
    return std::set<std::string>(v.begin(), v.end());
}

// Runs the three shards one after another on the same 40 files. `total` counts each output as
// often as it was made and `seen` counts it once: a file taken by two shards would give 41 against
// 40, and a file left out would be absent from `seen`.
TEST(CliBatch, ShardsAreDisjointAndComplete) {
    TempDir src;
    std::set<std::string> all;
    for (int i = 0; i < 40; ++i) {
        makeSmallTga(src / ("f" + std::to_string(i) + ".tga"), static_cast<uint8_t>(i));
        all.insert("f" + std::to_string(i) + ".png");
    }
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) files.push_back(src / ("f" + std::to_string(i) + ".tga"));
    std::set<std::string> seen;
    size_t total = 0;
    for (int k = 1; k <= 3; ++k) {
        // A new folder for each shard. In a shared one, a file converted twice would replace its
        // first output and the overlap would go unnoticed.
        TempDir out;
        std::vector<std::string> args = {"convert", "--shard", std::to_string(k) + "/3", "-o", out.path()};
        args.insert(args.end(), files.begin(), files.end());
        const Result r = zuntga(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::set<std::string> got = namesIn(out.path());
        // Without this, a split that gave all the files to one shard would pass the two sums
        // below.
        EXPECT_FALSE(got.empty()) << "shard " << k;
        total += got.size();
        seen.insert(got.begin(), got.end());
    }
    EXPECT_EQ(total, all.size());  // disjoint
    EXPECT_EQ(seen, all);          // complete
}

TEST(CliBatch, GnuParallelRecipeFromTheReadme) {
    SKIP_FOR_WINDOWS_TOOL("a shell recipe");
    // `command -v` gives a status other than zero when the shell finds no such program.
    if (clitest::run("/bin/sh", {"-c", "command -v parallel"}).status != 0)
        GTEST_SKIP() << "GNU parallel is not installed";
    TempDir src, out;
    std::set<std::string> all;
    for (int i = 0; i < 24; ++i) {
        makeSmallTga(src / ("g" + std::to_string(i) + ".tga"), static_cast<uint8_t>(i));
        all.insert("g" + std::to_string(i) + ".png");
    }
    // Each job a machine of its own (locally here; --sshlogin spreads them): one shard each, logs kept apart.
    const std::string recipe = "cd '" + src.path() + "' && ls *.tga > list && parallel --will-cite -j 4 '" +
                               std::string(ZUNTGA_TOOL_PATH) + " --plugin " + ZUNTGA_MODULE_PATH +
                               " convert --files-from list --shard {}/4 -o " + out.path() + "/{} > " + out.path() +
                               "/log{}' ::: 1 2 3 4";
    // The recipe goes to sh as one argument. parallel puts 1 to 4 in place of {}, so job 2 runs
    // --shard 2/4, writes into folder 2 and logs to log2. The inner single quotes leave that
    // redirection to each job's shell; outside them, the outer shell would send everything to one
    // file.
    const Result r = clitest::run("/bin/sh", {"-c", recipe});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::set<std::string> seen;
    size_t total = 0;
    for (int k = 1; k <= 4; ++k) {
        // Reads just the four numbered folders, so the logs lying beside them are not counted as
        // outputs.
        const std::set<std::string> got = namesIn(out / std::to_string(k));
        total += got.size();
        seen.insert(got.begin(), got.end());
    }
    // As in the shard test above, the sum and the union together show that each of the 24 files
    // was converted by exactly one job.
    EXPECT_EQ(total, all.size());
    EXPECT_EQ(seen, all);
}

}  // namespace
