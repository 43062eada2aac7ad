// What output_file.cpp asks of the system, one file per system: output_posix.cpp and
// output_windows.cpp. Paths are UTF-8; descriptors are the C library's.
#pragma once

#include <cstdio>
#include <string>

#include "zunhost/file_system.h"
#include "zunhost/output_file.h"

namespace zunhost {
namespace outsys {

// The descriptor a name writes to as it is ("-" is 1; on POSIX systems also /dev/stdout,
// /dev/stderr, /dev/fd/N and /proc/self/fd/N), or -1 for a name of a file.
int descriptorNamed(const std::string& target);
// A buffered stream writing to descriptor `fd` (which stays open when *owned comes back
// false). Null with the reason in *error when the descriptor is not open for writing.
std::FILE* streamOnDescriptor(int fd, bool* owned, std::string* error);
// Opens an existing file that is not a regular one (a device, a FIFO, a socket) for writing
// as it is. Null with the reason in *error.
std::FILE* openAsItIs(const std::string& path, std::string* error);
// Why the caller may not write the existing file `path` (as the system says it), or empty.
std::string writeRefusal(const std::string& path, const ExistingFile& existing);
// Why an existing file could not be opened for writing, the open having failed just now with
// `errorNumber` (on Windows, a file another program holds open is said to be in use).
std::string openRefusal(int errorNumber);

// Creates and opens, for reading and writing, the temporary file that becomes `target`, in
// its folder. *temporary is its name, or empty while it has none. Returns the descriptor, or
// -1 with the reason in *error.
int makeTemporary(const std::string& target, std::string* temporary, std::string* error);
// Gives the open file the mode of `existing` (and, for the superuser, its owner and group),
// or the mode a plain new file gets when there is none.
void applyAttributes(int fd, const ExistingFile& existing);
// A buffered stream reading and writing the descriptor.
std::FILE* streamOn(int fd);
// Sends what the descriptor's file holds to the disk. False with the reason in *error.
bool syncData(int fd, std::string* error);
// Gives the complete temporary file (descriptor `fd`, name `temporary` when it has one) the
// place of `target`, atomically; with noClobber only where no file is. False with the reason
// in *error (*existed when the refusal is an existing target); the temporary file is then gone,
// except where the target cannot be renamed over (errno EBUSY: a file bind-mounted onto its
// name), where it stays as it was for its data to be copied in.
bool placeTemporary(int fd, const std::string& temporary, const std::string& target, const OutputOptions& options,
                    std::string* error, bool* existed);
// Removes a temporary file that has a name.
void removeTemporary(const std::string& temporary);
// Makes the folder's entries durable. False with the reason in *error.
bool syncFolder(const std::string& folder, std::string* error);

// The name of an output's temporary file in its folder: "." + the output's name + "." +
// `letters` (six of them), the output's name cut so that the whole is never longer than it,
// in bytes and in UTF-16 units, for names of 8 characters or more (so a name at the file
// system's limit still has a temporary file).
std::string temporaryName(const std::string& folder, const std::string& baseName, const std::string& letters);
// preferNamedTemporaryFiles() was asked for.
bool namedTemporaryFilesPreferred();
// From now on InterruptedRun::kept counts the outputs placed (installInterruptHandling).
void startCountingOutputs();
// Runs the test hook at `step`; false when it makes the step fail (errno is then EIO).
bool stepPasses(OutputStep step, const std::string& path);

}  // namespace outsys

// Run on the way out of an interrupted run, outside any signal handler: commits every output
// whose data is complete, drops the others, flushes the folders under sync, and keeps every
// output from being made or placed from then on. Returns what became of the outputs.
InterruptedRun commitCompleteOutputsAndFreeze();

}  // namespace zunhost
