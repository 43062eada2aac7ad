// Whole inputs read at once: a regular file, or what a stream delivers; and whether two
// paths name one file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zunhost {

// Reads a whole regular file. Throws Error: the system's (a missing file, a directory, a read
// error), or OverMemoryLimit for a file larger than `maxBytes`, refused before it is read.
void readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes);
// Reads what an open stream delivers until its end (a pipe, standard input), at most
// `maxBytes`. Throws Error as readWholeFile does.
void readWholeStream(std::FILE* in, uint64_t maxBytes, std::vector<uint8_t>* bytes);

// True when both paths name the same existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace zunhost
