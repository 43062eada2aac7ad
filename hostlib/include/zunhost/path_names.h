// Names of outputs made from names of inputs.
#pragma once

#include <string>

namespace zunhost {

// The file name without its folder and its last extension ("a/b.x.tga" gives "b.x").
std::string stemOf(const std::string& path);
// `name` in `dir` ("." or empty: `name` itself).
std::string joinPath(const std::string& dir, const std::string& name);
// One spelling of a path, for telling whether two paths are the same: absolute, with its
// folders resolved (".", "..", links to folders) but the last name kept as it is, since a
// link to a file is a name of its own; on Windows with one separator and one case.
// "-" stays "-".
std::string normalPath(const std::string& path);

}  // namespace zunhost
