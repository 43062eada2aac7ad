/*
 * Settles on one path for the module and loads it, or throws. A path from the option or the
 * environment is final, while the default places are tried in order until one exists. Both ways
 * end in loadAt, so a missing file and a failed load are told apart and reported with where the
 * path came from.
 */
#include "tools/zuntga/module_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tools/zuntga/tool_error.h"

namespace zuntool {

namespace {

std::string executableDirectory() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", &buffer[0], buffer.size() - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so its count alone gives the path's length.
    buffer.resize(static_cast<size_t>(n));
    const size_t slash = buffer.find_last_of('/');
    // A program directly in the root gives an empty string; the "/" that defaultModulePaths adds
    // then makes the path absolute again.
    return slash == std::string::npos ? "." : buffer.substr(0, slash);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::unique_ptr<zunhost::PluginModule> loadAt(const std::string& path, const char* origin) {
    if (!exists(path)) throw ToolError(kExitUsage, path + ": module not found (" + origin + ")");
    std::string why;
    auto module = zunhost::PluginModule::load(path, &why);
    if (!module) throw ToolError(kExitUsage, path + ": cannot load the module (" + origin + "): " + why);
    return module;
}

}  // namespace

std::vector<std::string> defaultModulePaths() {
    // The tool's directory comes with every link resolved, so dropping "bin/.." from the
    // paths is exact: messages show the folder the module lies in.
    const std::string dir = executableDirectory();
    return {std::filesystem::path(dir + "/" + ZUNTGA_INSTALLED_MODULE_RELATIVE).lexically_normal().string(),
            std::filesystem::path(dir + "/" + ZUNTGA_BUILD_MODULE_RELATIVE).lexically_normal().string()};
}

std::unique_ptr<zunhost::PluginModule> loadModule(const std::string& pluginOption) {
    if (!pluginOption.empty()) return loadAt(pluginOption, "--plugin");
    const char* env = std::getenv("ZUNTGA_PLUGIN");
    // A variable set to nothing counts as unset.
    if (env != nullptr && *env != '\0') return loadAt(env, "ZUNTGA_PLUGIN");
    std::string tried;
    for (const std::string& path : defaultModulePaths()) {
        // The first file that exists decides: if it fails to load, loadAt throws and no later
        // place is tried.
        if (exists(path)) return loadAt(path, "found beside the tool");
        tried += (tried.empty() ? "" : ", ") + path;
    }
    throw ToolError(kExitUsage, "cannot find the module zunTga.fll (looked at " + tried +
                                    "); name it with --plugin PATH or ZUNTGA_PLUGIN");
}

}  // namespace zuntool
