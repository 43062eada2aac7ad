// The loaded zunTga.fll as Python holds it: one per path, shared by every thread (the module
// keeps no state but its instances', so calls through it run side by side).
#pragma once

#include <memory>
#include <string>

#include "zunhost/plugin_loader.h"

namespace zunpy {

struct LoadedModule {
    std::unique_ptr<zunhost::PluginModule> module;
    const zunhost::PluginModule& get() const { return *module; }
};

// Loads the module at `path`; raises ModuleError with the loader's reason.
std::shared_ptr<LoadedModule> loadModule(const std::string& path);

}  // namespace zunpy
