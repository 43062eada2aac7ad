// The inputs of a batch: the arguments, directories walked with -r (their trees mirrored
// under -o), names from --files-from, each path once, and which of them fall in a --shard
// K/N share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zunhost/file_system.h"

namespace zunhost {

struct BatchInput {
    std::string path;      // as given, or joined from a directory argument and the names under it
    std::string relative;  // under a directory argument: the path below it ("b/c.tga"); else empty
    uint64_t bytes = 0;    // its size, the weight of its work in the progress
    bool named = false;    // a file argument, rather than found by -r or listed by --files-from
    std::string key;       // the path normalised (normalPath): equal keys name the same input
    // What the path names (links followed), when it exists.
    bool exists = false, isRegular = false;
    uint64_t device = 0, fileId = 0;
    // In this run's --shard share: only those are converted; the others are still inputs of
    // the list, which no output may land on.
    bool inShare = true;

    // Takes what `st` says of the file the path names.
    void describe(const zunhost::ExistingFile& st) {
        if (!st.exists) return;
        exists = true;
        isRegular = st.isRegular;
        device = st.device;
        fileId = st.fileId;
        bytes = st.size;
    }
};

struct FileListOptions {
    bool recursive = false;
    std::string filesFrom;  // a file of names ("-": standard input)
    bool nulSeparated = false;
    uint32_t shardIndex = 0, shardCount = 0;  // K of N (1-based); 0 of 0: everything
};

// Builds the list: a path given twice (however it is spelt) once, while other names of one
// file (hard or symbolic links) are inputs of their own. Problems with single arguments (a directory without -r, an
// unreadable directory) go to `problems` as "NAME: why"; a list file that cannot be read throws Error (of the list
// file). What a directory walk finds under an image's name that is not a regular file (a FIFO,
// a device, a socket, a dangling link) is left out, its path in `notRegular` when given; names
// given or listed are taken as they are.
std::vector<BatchInput> buildFileList(const std::vector<std::string>& arguments, const FileListOptions& options,
                                      std::vector<std::string>* problems,
                                      std::vector<std::string>* notRegular = nullptr);

// Parses "K/N" (1 <= K <= N). False when it is not that.
bool parseShard(const std::string& text, uint32_t* index, uint32_t* count);
// The shard (0-based) a path falls in: a hash of its bytes, so every machine agrees.
uint32_t shardOf(const std::string& path, uint32_t count);

}  // namespace zunhost
