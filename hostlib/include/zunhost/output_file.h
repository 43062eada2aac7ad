// Every output the tools write goes through here: one entry point (OutputFile: open, write
// to file(), commit) for files, devices and standard streams alike.
//
// - Standard output ("-") and, on POSIX systems, /dev/stdout, /dev/stderr and /dev/fd/N are
//   written to that descriptor as it is: no temporary file, no rename, so ">>" appends and
//   pipes work. An existing output that is not a regular file (a character or block device,
//   a FIFO, a socket) is opened and written as it is, never replaced. A directory is refused.
// - A regular file is written to a temporary file beside it (through symbolic links, which
//   stay links; a loop of links is refused) and takes its place only when complete. On Linux
//   the temporary file has no name until the moment before the rename that puts it in place
//   (O_TMPFILE), so a kill or a crash leaves nothing behind; where the file system refuses
//   that, it is a hidden ".NAME.XXXXXX", never longer than the output's own name (for names
//   of 8 characters and more). A replaced file's mode (and, for the superuser, owner and
//   group) carry over; a new file gets 0666 less the umask.
// - A file that cannot be renamed over (a single file bind-mounted onto its name: EBUSY) is
//   written in place once the data is complete, as a hard-linked one is.
// - An existing file the caller may not write is refused ("Permission denied"), as cp does.
//   A file with more than one hard link keeps its identity: once the data is complete it is
//   copied into the existing file, truncated first (every link sees the new content; that
//   write is not atomic). So is a file the caller may write in a folder it may not.
// - With `sync`, each output's data is flushed to the disk by the thread that wrote it before
//   its name appears, and syncOutputFolders() then flushes each folder that got one. Without
//   it nothing is flushed (as cp does); no call here ever flushes a whole file system.
// - An interrupted run (installInterruptHandling) commits every output whose data is complete
//   and drops the unfinished ones before it ends by the signal that stopped it.
#pragma once

#include <cstddef>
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
    friend struct InterruptedRun commitCompleteOutputsAndFreeze();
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

// What an interrupted run did with its outputs.
struct InterruptedRun {
    int signal = 0;
    size_t kept = 0;     // outputs put in place during the run (those completed at the signal too)
    size_t removed = 0;  // unfinished outputs dropped at the signal
};

// Call once, before any other thread starts. On SIGINT, SIGTERM or SIGHUP (Ctrl-C, Ctrl-Break
// and the console's closing on Windows) every output whose data is complete is committed and
// every unfinished one dropped; then `beforeExit` runs and the process ends by the signal
// itself, its default action restored (so that a shell loop around the tool stops too); on
// Windows with 128 + the signal number. SIGXFSZ is ignored: a write past the file size limit
// is an ordinary error.
void installInterruptHandling(void (*beforeExit)(const InterruptedRun& run));
// Ends the process as an interrupted run does, as if `signal` had come (the Windows tool on a
// pipe whose reader has gone, where POSIX systems have SIGPIPE).
[[noreturn]] void endAsInterrupted(int signal);

// ---- The seam of the tests -----------------------------------------------------------------
// The steps of making and placing an output, where a test stops a run (or signals it, or
// makes the step fail) every time rather than by chance.
enum class OutputStep {
    Opened,          // the temporary file made, nothing written to it
    Complete,        // commit(): every byte written and marked complete, not yet flushed or placed
    Syncing,         // under sync, right before the data is flushed to the disk
    Placing,         // right before the complete file takes the output's name (registry locked)
    SyncingFolders,  // syncOutputFolders(), right before the folders are flushed
};
const char* outputStepName(OutputStep step);  // "opened", "complete", "syncing" ...
// Called at every step with the output's path (the folder's, for SyncingFolders); a hook that
// returns false makes the step fail as a failed system call would (EIO). Null: none.
using OutputStepHook = bool (*)(OutputStep step, const std::string& path);
void setOutputStepHook(OutputStepHook hook);
// True once an interrupted run has begun to commit what is complete (its hooks no longer run).
bool interruptedRunStarted();
// Call before the process ends of itself: when an interrupted run has begun, waits for it to
// end the process by its signal (else a signal that came as the work ended would be lost, the
// run ending with status 0 while the interrupted run still waits for the outputs' lock).
void awaitInterruptedRun();
// Named temporary files (the fallback of file systems without unnamed ones) everywhere.
void preferNamedTemporaryFiles(bool named);

}  // namespace zunhost
