/*
 * Takes paths apart and joins them as plain text, without touching the disk.
 */
#include "tools/zuntga/path_names.h"

#include "tools/hostlib/file_system.h"

namespace zuntool {

std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of(zunhost::kPathSeparators);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot belongs to the name: ".tga" stays ".tga", while "a.tga" gives "a".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return zunhost::isPathSeparator(dir.back()) ? dir + name : dir + "/" + name;
}

}  // namespace zuntool
