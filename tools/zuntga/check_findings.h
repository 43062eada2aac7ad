// What `check` reports about a decoded TGA file: each finding a kind (for JSON) and a sentence.
#pragma once

#include <string>
#include <vector>

#include "tools/zuntga/tga_codec.h"

namespace zuntool {

struct Finding {
    std::string kind, message;
};

std::vector<Finding> findingsOf(const DecodedTga& d);

}  // namespace zuntool
