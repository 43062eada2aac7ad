#include "zunhost/file_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <utility>

#include "zunhost/whole_file.h"
#include "zunhost/file_system.h"
#include "zunhost/path_names.h"
#include "zunhost/errors.h"

namespace zunhost {

namespace fs = std::filesystem;

namespace {

// The image files a directory walk takes, by name; everything else under the tree is left alone.
bool takenByWalk(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;  // hidden files (and the tool's own temporary files)
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "tga" || ext == "png" || ext == "pam" || ext == "ppm" || ext == "pgm" || ext == "pnm" || ext == "pbm";
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return zunhost::isPathSeparator(dir.back()) ? dir + name : dir + "/" + name;
}

void walk(const std::string& root, const std::string& below, std::vector<BatchInput>* out,
          std::vector<std::string>* problems, std::vector<std::string>* notRegular) {
    const std::string dir = below.empty() ? root : join(root, below);
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(dir), ec);
    if (ec) {
        problems->push_back(dir + ": " + ec.message());
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a directory (not through a link)
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().u8string();
        std::error_code e2;
        const bool isDir = it->is_directory(e2) && !it->is_symlink(e2);
        entries.emplace_back(name, isDir);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isDir] : entries) {
        const std::string rel = below.empty() ? name : below + "/" + name;
        if (isDir) {
            if (name[0] != '.') walk(root, rel, out, problems, notRegular);
        } else if (takenByWalk(name)) {
            // Only regular files (through links), as find -type f: a FIFO would block the run
            // and a device never end.
            const std::string path = join(root, rel);
            if (!zunhost::examine(path).isRegular) {
                if (notRegular != nullptr) notRegular->push_back(path);
                continue;
            }
            BatchInput in;
            in.path = path;
            in.relative = rel;
            out->push_back(std::move(in));
        }
    }
}

std::vector<std::string> readList(const std::string& from, bool nul) {
    std::string text;
    std::vector<uint8_t> bytes;
    if (from == "-") {
        zunhost::readWholeStream(stdin, UINT64_MAX, &bytes);
    } else {
        std::FILE* in = zunhost::openFile(from, "rb");
        if (in == nullptr) throw systemError(ErrorKind::Input, errno, from);
        try {
            zunhost::readWholeStream(in, UINT64_MAX, &bytes);
        } catch (const Error& e) {
            std::fclose(in);
            throw e.about(from);
        }
        std::fclose(in);
    }
    text.assign(bytes.begin(), bytes.end());
    std::vector<std::string> names;
    const char sep = nul ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        if (!nul && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}

}  // namespace

bool parseShard(const std::string& text, uint32_t* index, uint32_t* count) {
    unsigned long k = 0, n = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%lu/%lu%c", &k, &n, &extra) != 2) return false;
    if (n == 0 || k == 0 || k > n || n > 1000000) return false;
    *index = static_cast<uint32_t>(k);
    *count = static_cast<uint32_t>(n);
    return true;
}

uint32_t shardOf(const std::string& path, uint32_t count) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return static_cast<uint32_t>(h % count);
}

std::vector<BatchInput> buildFileList(const std::vector<std::string>& arguments, const FileListOptions& options,
                                      std::vector<std::string>* problems, std::vector<std::string>* notRegular) {
    std::vector<std::string> names = arguments;
    if (!options.filesFrom.empty()) {
        const std::vector<std::string> listed = readList(options.filesFrom, options.nulSeparated);
        names.insert(names.end(), listed.begin(), listed.end());
    }
    std::vector<BatchInput> all;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (zunhost::examine(name).isDirectory) {
            if (!options.recursive) {
                problems->push_back(name + ": is a directory (-r converts the files under it)");
                continue;
            }
            walk(name, "", &all, problems, notRegular);
        } else {
            BatchInput in;
            in.path = name;
            in.named = i < arguments.size();
            all.push_back(std::move(in));
        }
    }
    // Each path once; a link is a name of its own, as with mogrify.
    std::set<std::string> seen;
    std::vector<BatchInput> once;
    for (BatchInput& in : all) {
        in.key = normalPath(in.path);
        if (!seen.insert(in.key).second) continue;
        const zunhost::ExistingFile st = zunhost::examine(in.path);
        in.describe(st);
        once.push_back(std::move(in));
    }
    if (options.shardCount == 0) return once;
    // The share goes by the path below a directory argument when there is one, so that
    // machines that mount the tree at different places still agree. The rest stay in the
    // list, marked, as inputs of the run that no output may land on.
    for (BatchInput& in : once)
        in.inShare = shardOf(in.relative.empty() ? in.path : in.relative, options.shardCount) == options.shardIndex - 1;
    return once;
}

}  // namespace zunhost
