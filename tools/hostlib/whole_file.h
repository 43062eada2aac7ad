// Whole inputs read at once: a regular file, or what a stream delivers; and whether two
// paths name one file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zunhost {

// Reads a whole regular file. Returns false with the reason in *error (a missing file, a
// directory, a read error). Refuses files larger than `maxBytes` before reading them.
bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);
// Reads what an open stream delivers until its end (a pipe, standard input), at most
// `maxBytes`. Returns false with the reason in *error.
bool readWholeStream(std::FILE* in, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);

// True when both paths name the same existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace zunhost
