// Every output the tools write goes through here: one entry point (OutputFile: open, write
// to file(), commit) for files, devices and standard streams alike.
//
// - Standard output ("-") and, on POSIX systems, /dev/stdout, /dev/stderr and /dev/fd/N are
//   written to that descriptor as it is: no temporary file, no rename, so ">>" appends and
//   pipes work. An existing output that is not a regular file (a character or block device,
//   a FIFO, a socket) is opened and written as it is, never replaced. A directory is refused.
// - A regular file is written to a temporary file beside it (through symbolic links, which
//   stay links) and takes its place only when complete. On Linux the temporary file has no
//   name until then (O_TMPFILE), so a kill or a crash leaves nothing behind; where the file
//   system refuses that, it is a hidden ".NAME.XXXXXX". A replaced file's mode (and, for the
//   superuser, owner and group) carry over.
// - An existing file the caller may not write is refused ("Permission denied"), as cp does.
//   A file with more than one hard link keeps its identity: once the data is complete it is
//   copied into the existing file, truncated first (every link sees the new content; that
//   write is not atomic). So is a file the caller may write in a folder it may not.
// - With `sync`, each output's data is flushed to the disk by the thread that wrote it before
//   its name appears, and syncOutputFolders() then flushes each folder that got one. Without
//   it nothing is flushed (as cp does); no call here ever flushes a whole file system.
// - An interrupted run (installInterruptHandling) commits every output whose data is complete
//   and drops the unfinished ones before it exits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zunhost {

struct OutputOptions {
    bool noClobber = false;  // never replace an existing output
    bool sync = false;       // durable before its name appears
};

// True for the names written to a descriptor as they are ("-", /dev/stdout ...).
bool isDescriptorOutput(const std::string& target);

// What refuses `target` before any work is done for it: a directory, an existing output
// under noClobber (*exists set), an existing file the caller may not write. Empty when none.
std::string outputRefusal(const std::string& target, const OutputOptions& options, bool* exists = nullptr);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the output `target`. On failure returns false with the reason in *error (*exists
    // true when the refusal is an existing target under noClobber).
    bool open(const std::string& target, const OutputOptions& options, std::string* error, bool* exists = nullptr);
    // Where the bytes go, buffered; valid until commit() or abandon().
    std::FILE* file() const { return file_; }

    // The data is complete: flushes it (to the disk too, with sync) and puts the file in
    // place. On failure the temporary file goes and an existing target stays as it was.
    bool commit(std::string* error, bool* exists = nullptr);
    // Drops an unfinished output (nothing happens after a commit).
    void abandon();
    // The system's error number of the last failure of open() or commit() (EEXIST for an
    // existing target under noClobber), 0 where the system gave none.
    int errorNumber() const { return errorNumber_; }

    enum class Way { None, Descriptor, InPlace, Replace, CopyInto };

private:
    friend struct OutputRegistry;
    friend void commitCompleteOutputsAndFreeze();
    // Under the registry's lock: the complete data takes the target's place.
    bool placeLocked(std::string* error, bool* exists);
    void discardLocked();
    void giveBuffer();

    Way way_ = Way::None;
    std::string target_;     // the file replaced or made (links followed)
    std::string temporary_;  // the temporary file's name; empty while it has none
    std::FILE* file_ = nullptr;
    // The stream's buffer, kept for the life of the stream (the C library takes the size asked
    // for only with a buffer given).
    std::unique_ptr<char[]> buffer_;
    int fd_ = -1;
    bool ownsFile_ = true;
    int errorNumber_ = 0;
    bool complete_ = false;
    bool registered_ = false;
    OutputOptions options_;
};

// Writes `bytes` to `target` through an OutputFile.
bool writeWholeFile(const std::string& target, const std::vector<uint8_t>& bytes, const OutputOptions& options,
                    std::string* error);

// Under sync: flushes each folder an output was renamed into since the last call. Returns the
// folders that could not be flushed, each with the reason.
std::vector<std::pair<std::string, std::string>> syncOutputFolders();

// Call once, before any other thread starts. On SIGINT, SIGTERM or SIGHUP (Ctrl-C, Ctrl-Break
// and the console's closing on Windows) every output whose data is complete is committed and
// every unfinished one dropped; then `beforeExit` runs and the process ends with 128 + the
// signal number. SIGXFSZ is ignored: a write past the file size limit is an ordinary error.
void installInterruptHandling(void (*beforeExit)());

}  // namespace zunhost
