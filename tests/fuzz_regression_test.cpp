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

using TargetFn = std::string (*)(GetPlugStructFn, const uint8_t*, size_t);

size_t replayAll(const char* target, TargetFn run) {
    size_t files = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(ZUNTGA_SOURCE_DIR) / "fuzz" / kind / target;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(run(zuntest::module().getPlugStruct(), bytes.data(), bytes.size()), "")
                << entry.path().string();
            ++files;
        }
    }
    return files;
}

TEST(FuzzRegressions, ReadTargetInputs) { EXPECT_GT(replayAll("read", &zunfuzz::fuzzRead), 10u); }

TEST(FuzzRegressions, WriteTargetInputs) { EXPECT_GT(replayAll("write", &zunfuzz::fuzzWrite), 10u); }

}  // namespace
