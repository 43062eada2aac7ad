// Finding and loading zunTga.fll: --plugin PATH, else $ZUNTGA_PLUGIN, else the installed
// location beside the tool, else the build tree beside the tool.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zunhost/plugin_loader.h"

namespace zuntool {

// The places looked at, in order, when neither --plugin nor ZUNTGA_PLUGIN names the module.
std::vector<std::string> defaultModulePaths();

// Loads the module; throws zunhost::Error (Module) naming the path (or every path tried).
std::unique_ptr<zunhost::PluginModule> loadModule(const std::string& pluginOption);

}  // namespace zuntool
