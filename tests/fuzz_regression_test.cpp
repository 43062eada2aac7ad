// Replays the fuzz targets' seed corpora and every checked-in failing input
// (fuzz/corpus/<target>, fuzz/regressions/<target>) through the built module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "tests/support/module.h"

namespace {

namespace fs = std::filesystem;

// Feeds each file to `run`, which returns an empty string on success and otherwise a message that
// the failure prints with the path. A failing input does not stop the rest. Returns the number of
// files replayed.
template <typename Run>
size_t replayAll(const char* target, Run run) {
    size_t files = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(ZUNTGA_SOURCE_DIR) / "fuzz" / kind / target;
        // A target may lack either directory, so a missing one is skipped, not reported. Callers
        // must therefore check the count.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(run(bytes.data(), bytes.size()), "") << entry.path().string();
            ++files;
        }
    }
    return files;
}

TEST(FuzzRegressions, ReadTargetInputs) {
    auto run = [](const uint8_t* d, size_t n) { return zunfuzz::fuzzRead(zuntest::module().getPlugStruct(), d, n); };
    // At least 11 files must have run. Without this, a wrong source path would replay nothing and
    // still pass.
    EXPECT_GT(replayAll("read", run), 10u);
}

TEST(FuzzRegressions, WriteTargetInputs) {
    auto run = [](const uint8_t* d, size_t n) { return zunfuzz::fuzzWrite(zuntest::module().getPlugStruct(), d, n); };
    EXPECT_GT(replayAll("write", run), 10u);
}

#ifdef ZUNTGA_FUZZ_TOOL_TARGET
// Takes the whole module instead of its creation function, and is built only when the tool's fuzz
// target is.
TEST(FuzzRegressions, ToolDecodeTargetInputs) {
    auto run = [](const uint8_t* d, size_t n) { return zunfuzz::fuzzToolDecode(zuntest::module(), d, n); };
    EXPECT_GT(replayAll("tool", run), 10u);
}
#endif

}  // namespace
