// What `check` reports about a decoded TGA file: each finding a kind (for JSON) and a sentence.
#pragma once

#include <string>
#include <vector>

#include "zunhost/tga_codec.h"

namespace zunhost {

struct Finding {
    std::string kind, message;
};

std::vector<Finding> findingsOf(const DecodedTga& d);
// What the RLE packets' structure shows (read from the file through `read`): a last packet that
// runs past the image's end.
std::vector<Finding> packetFindingsOf(const DecodedTga& d, const ByteReader& read);

}  // namespace zunhost
