// libFuzzer entry of the zuntga decode target (fuzz/tool_decode_target.cpp). The
// module is the instrumented zunTga.fll of the fuzz build, loaded as the tool loads it.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_targets.h"
#include "zunhost/plugin_loader.h"

namespace {
std::unique_ptr<zunhost::PluginModule> loaded;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    loaded = zunhost::PluginModule::load(ZUNTGA_FUZZ_MODULE_PATH, &error);
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s: %s\n", ZUNTGA_FUZZ_MODULE_PATH, error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = zunfuzz::fuzzToolDecode(*loaded, data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "tool target: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
