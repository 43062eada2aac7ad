// What `check` reports about a decoded TGA file: each finding a kind (for JSON) and a sentence.
#pragma once

#include <string>
#include <vector>

#include "zunhost/input_file.h"
#include "zunhost/plugin_loader.h"
#include "zunhost/tga_codec.h"

namespace zunhost {

// Each finding is of one of two sorts: damage (the file is not what its header says: cut short,
// stray bytes after the image, palette indices outside the colour map, colour-map entries of no
// size the format has, a last packet past the image's end), or a file the module only shows
// otherwise than the file means it (ignored descriptor bits, alpha it drops or that is 0
// throughout, a file it reads as something else).
struct Finding {
    std::string kind, message;
    bool damage = false;
};

// Whether a finding of `kind` is damage.
bool isDamage(const std::string& kind);

std::vector<Finding> findingsOf(const DecodedTga& d);
// What the RLE packets' structure shows (read from the file through `read`): a last packet that
// runs past the image's end.
std::vector<Finding> packetFindingsOf(const DecodedTga& d, const ByteReader& read);

// A file as `check` reads it: every row through the module, one row held at a time.
struct CheckedFile {
    DecodedTga decoded;  // the facts and what the rows held; no pixels
    std::vector<Finding> findings;
    bool damaged() const;
};
// Checks a TGA input (already open). `options` gives the memory limit and the progress; the
// rest is check's own. Throws Error for an input that is no TGA file or cannot be read.
CheckedFile checkTgaInput(const PluginModule& module, InputFile& input, DecodeOptions options);

// The text report's lines of a file, its name escaped for a terminal: "NAME: ok", one
// "NAME: finding" each, or, for a file that cannot be read, "NAME: why".
std::string checkReportLines(const std::string& name, const std::vector<Finding>& findings);
std::string checkFailureLine(const std::string& name, const std::string& why);

}  // namespace zunhost
