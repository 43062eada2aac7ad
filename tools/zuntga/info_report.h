// What `info` prints of a TGA file: the text form and the JSON record.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/zuntga/tga_codec.h"

namespace zuntool {

std::string infoText(const std::string& file, const TgaFacts& facts);
nlohmann::json infoJson(const std::string& file, const TgaFacts& facts);

}  // namespace zuntool
