#include "tools/zuntga/system/module_locator.h"

#include <cstdlib>
#include <filesystem>

#include "zunhost/file_system.h"
#include "tools/zuntga/system/console.h"
#include "zunhost/errors.h"

namespace zuntool {

namespace {

bool exists(const std::string& path) { return zunhost::examine(path).exists; }

std::unique_ptr<zunhost::PluginModule> loadAt(const std::string& path, const char* origin) {
    using zunhost::Error;
    using zunhost::ErrorCode;
    using zunhost::ErrorKind;
    if (!exists(path))
        throw Error(ErrorKind::Module, ErrorCode::ModuleNotLoaded, path + ": module not found (" + origin + ")");
    std::string why;
    auto module = zunhost::PluginModule::load(path, &why);
    if (!module)
        throw Error(ErrorKind::Module, ErrorCode::ModuleNotLoaded,
                    path + ": cannot load the module (" + origin + "): " + why);
    return module;
}

}  // namespace

std::vector<std::string> defaultModulePaths() {
    // The tool's directory comes with every link resolved, so dropping "bin/.." from the
    // paths is exact: messages show the folder the module lies in.
    const std::string dir = executableDirectory();
#if defined(_WIN32)
    // Beside the program, where a Windows host keeps its modules (the archive's layout, and
    // the build tree's, where zuntga.exe lies beside the DLLs).
    return {dir + "\\zunTga.fll"};
#else
    return {std::filesystem::path(dir + "/" + ZUNTGA_INSTALLED_MODULE_RELATIVE).lexically_normal().string(),
            std::filesystem::path(dir + "/" + ZUNTGA_BUILD_MODULE_RELATIVE).lexically_normal().string()};
#endif
}

std::unique_ptr<zunhost::PluginModule> loadModule(const std::string& pluginOption) {
    if (!pluginOption.empty()) return loadAt(pluginOption, "--plugin");
    const std::string env = environmentVariable("ZUNTGA_PLUGIN");
    if (!env.empty()) return loadAt(env, "ZUNTGA_PLUGIN");
    std::string tried;
    for (const std::string& path : defaultModulePaths()) {
        if (exists(path)) return loadAt(path, "found beside the tool");
        tried += (tried.empty() ? "" : ", ") + path;
    }
    throw zunhost::Error(
        zunhost::ErrorKind::Module, zunhost::ErrorCode::ModuleNotLoaded,
        "cannot find the module zunTga.fll (looked at " + tried + "); name it with --plugin PATH or ZUNTGA_PLUGIN");
}

}  // namespace zuntool
