// The installed tree: cmake --install into a fresh prefix, the installed tool finding its
// module on its own, the CMake package and pkg-config file, and the README's example host
// built as a separate project against the tree.
#include <gtest/gtest.h>

#include "tools/zuntga/tests/cli_runner.h"
#include "tests/support/corpus.h"

namespace {

using clitest::Result;
using clitest::TempDir;

Result shell(const std::string& command) { return clitest::run("/bin/sh", {"-c", command}); }

TEST(CliInstall, TheTreeWorksOnItsOwn) {
    SKIP_FOR_WINDOWS_TOOL("the installed tree is this build's (the Windows archive has a test of its own)");
    SKIP_WITHOUT_CORPUS();
    TempDir prefix;
    Result r = clitest::run(ZUNTGA_CMAKE_COMMAND, {"--install", ZUNTGA_BINARY_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* file :
         {"bin/zuntga", "lib/zunTga/zunTga.fll", "lib/zunTga/libzunPltfm.so", "include/zunTga.h",
          "lib/cmake/zunTga/zunTgaConfig.cmake", "lib/cmake/zunTga/zunTgaConfigVersion.cmake",
          "lib/pkgconfig/zunTga.pc", "share/man/man1/zuntga.1", "share/bash-completion/completions/zuntga"})
        EXPECT_TRUE(clitest::exists(prefix / file)) << file;

    // The installed tool finds the installed module beside it.
    r = clitest::run(prefix / "bin/zuntga", {"info", zuntest::corpus("ctc24.tga")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("128 x 128, RGB"), std::string::npos) << r.out;
    r = clitest::run(prefix / "bin/zuntga", {"demo", prefix / "demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(prefix / "lib/zunTga/zunTga.fll"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/../"), std::string::npos) << r.out;

    // pkg-config names the header folder and the module.
    r = shell("PKG_CONFIG_PATH='" + prefix / "lib/pkgconfig" + "' pkg-config --variable=module zunTga");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string module = r.out.substr(0, r.out.find('\n'));
    EXPECT_TRUE(clitest::exists(module)) << module;
    r = shell("PKG_CONFIG_PATH='" + prefix / "lib/pkgconfig" + "' pkg-config --cflags zunTga");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/include"), std::string::npos) << r.out;

    // The example host, configured and built as its own project with find_package(zunTga).
    TempDir build;
    std::vector<std::string> configure = {"-S",
                                          std::string(ZUNTGA_SOURCE_DIR) + "/examples/host_example",
                                          "-B",
                                          build.path(),
                                          "-G",
                                          ZUNTGA_EXAMPLE_GENERATOR,
                                          "-DCMAKE_PREFIX_PATH=" + prefix.path(),
                                          "-DCMAKE_C_COMPILER=" + std::string(ZUNTGA_C_COMPILER)};
    // A build for another target (32-bit x86) builds the example for it too.
    const std::string toolchain = ZUNTGA_EXAMPLE_TOOLCHAIN;
    if (!toolchain.empty()) configure.push_back("-DCMAKE_TOOLCHAIN_FILE=" + toolchain);
    const std::string sanitize = ZUNTGA_SANITIZE_FLAGS;
    if (!sanitize.empty()) {
        // A module built with sanitizers loads only into a host built with them.
        configure.push_back("-DCMAKE_C_FLAGS=" + sanitize);
        configure.push_back("-DCMAKE_EXE_LINKER_FLAGS=" + sanitize);
    }
    r = clitest::run(ZUNTGA_CMAKE_COMMAND, configure);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = clitest::run(ZUNTGA_CMAKE_COMMAND, {"--build", build.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = clitest::run(build / "host_example", {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(prefix / "lib/zunTga/zunTga.fll"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("read back 4 x 3, colour type 16: same pixels"), std::string::npos) << r.out;
}

}  // namespace
