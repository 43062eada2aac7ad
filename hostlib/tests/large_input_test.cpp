// An input larger than a 32-bit build maps is read where it lies, a stream call at a time: its
// rows cost a band of memory, not the file's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hostlib/tests/support/temp_dir.h"
#include "tests/support/module.h"
#include "tests/support/small_forms.h"
#include "tests/support/tga_builder.h"
#include "zunhost/input_file.h"
#include "zunhost/memory_limits.h"
#include "zunhost/tga_codec.h"

namespace {

// The most memory this process has held since the last reset (Linux: VmHWM), in KiB; -1 where
// the system does not say.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Makes the peak the memory held now (Linux: clear_refs 5). False where it cannot.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

TEST(HostLargeInput, AFileLargerThanThe32BitBuildMapsIsReadWhereItLies) {
    if (!zunhost::kNarrowAddresses) GTEST_SKIP() << "a 64-bit build maps files of any size";
    if (peakKiB() < 0 || !resetPeak()) GTEST_SKIP() << "the system does not report the peak memory";
    // 30000 x 20000 grey pixels: 600 MB of pixel data, more than the 512 MiB a 32-bit build
    // maps, in a sparse file that takes no room on the disk.
    hosttest::TempDir dir;
    const std::string path = dir / "large.tga";
    hosttest::writeFile(path, zuntest::tgaHeaderBytes(zuntest::fields(3, 8, 30000, 20000)));
    const uint64_t size = 18 + uint64_t{30000} * 20000;
    ASSERT_GT(size, zunhost::kLargestMapping);
    std::filesystem::resize_file(std::filesystem::u8path(path), size);

    const long before = peakKiB();
    zunhost::InputFile in;
    in.open(path, zunhost::kDefaultMaxMemory);
    EXPECT_EQ(in.size(), size);
    // Every row read, as check reads them: through one band.
    zunhost::DecodeOptions options;
    options.maxMemory = zunhost::kDefaultMaxMemory;
    options.holdImage = false;
    options.rowByRow = true;
    const zunhost::DecodedTga d = zunhost::decodeTga(zuntest::module(), in.tgaSource(), options);
    EXPECT_FALSE(d.truncated);
    EXPECT_EQ(d.rowsHeld, 20000u);
    const long grew = peakKiB() - before;
    EXPECT_LT(grew, 16 * 1024) << "reading a file of " << size << " bytes raised the peak by " << grew << " KiB";
}

}  // namespace
