// What `check` reports about a decoded TGA file: each finding a kind (for JSON) and a sentence.
#pragma once

#include <string>
#include <vector>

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

}  // namespace zunhost
