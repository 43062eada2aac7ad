/*
 * Loads the plugin module on the first call and returns that same object from then on.
 */
#include "tests/support/module.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace zuntest {

const zunhost::PluginModule& module() {
    // The initializer of a local static runs once, even with concurrent first calls.
    static std::unique_ptr<zunhost::PluginModule> loaded = [] {
        std::string error;
        auto m = zunhost::PluginModule::load(ZUNTGA_MODULE_PATH, &error);
        if (!m) {
            std::fprintf(stderr, "cannot load %s: %s\n", ZUNTGA_MODULE_PATH, error.c_str());
            std::abort();
        }
        return m;
    }();
    return *loaded;
}

}  // namespace zuntest
