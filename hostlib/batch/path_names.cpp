/*
 * Cuts paths into stems, joins folder and name, and brings differing spellings of a folder to one
 * form, so that paths can be compared as text.
 */
#include "zunhost/path_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "zunhost/file_system.h"

namespace zunhost {

std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of(zunhost::kPathSeparators);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A dot in first place starts a hidden name, not an extension: "out/a.b.tga" gives "a.b",
    // while ".tga" stays ".tga".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return zunhost::isPathSeparator(dir.back()) ? dir + name : dir + "/" + name;
}

std::string normalPath(const std::string& path) {
    namespace fs = std::filesystem;
    if (path == "-" || path.empty()) return path;
    std::error_code ec;
    fs::path p = fs::absolute(fs::u8path(path), ec);
    if (ec) p = fs::u8path(path);
    // Only the folder is resolved through links, so a link named as the file keeps its own name.
    // "." and ".." name folders themselves and are resolved whole.
    const fs::path name = p.filename();
    if (!name.empty() && name != "." && name != "..") {
        // The folder as the system finds it (so "link/../a.tga" is where the system looks).
        const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
        p = ec ? p.lexically_normal() : folder / name;
    } else {
        const fs::path whole = fs::weakly_canonical(p, ec);
        p = ec ? p.lexically_normal() : whole;
    }
    std::string text = p.generic_u8string();
#if defined(_WIN32)
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
#endif
    return text;
}

}  // namespace zunhost
