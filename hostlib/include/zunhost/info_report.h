// What `info` prints of a TGA file: the text form and the JSON record.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "zunhost/tga_codec.h"

namespace zunhost {

std::string infoText(const std::string& file, const TgaFacts& facts);
nlohmann::json infoJson(const std::string& file, const TgaFacts& facts);

}  // namespace zunhost
