// Names of outputs made from names of inputs.
#pragma once

#include <string>

namespace zuntool {

// The file name without its folder and its last extension ("a/b.x.tga" gives "b.x").
std::string stemOf(const std::string& path);
// `name` in `dir` ("." or empty: `name` itself).
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace zuntool
