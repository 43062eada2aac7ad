/*
 * Gives each test a new folder under the system's temporary folder and reads and writes whole
 * files there. The folder lives as long as its TempDir object, and paths pass through as UTF-8
 * strings.
 */
#include "hostlib/tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hosttest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // Shared by all objects in the process and atomic, so two folders made at the same clock tick
    // still get different names.
    static std::atomic<unsigned> made{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = fs::temp_directory_path() / ("zuntga_host_test_" + std::to_string(stamp) + "_" +
                                                        std::to_string(made++) + "_" + std::to_string(attempt));
        std::error_code ec;
        // False also when the folder exists already, so a name taken by another process leads to
        // the next attempt instead of a shared folder.
        if (fs::create_directory(p, ec)) {
            // canonical needs an existing path, hence after the creation. It resolves symbolic
            // links in the temporary path.
            path_ = fs::canonical(p).generic_u8string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    // The overload that reports through ec does not throw for a file that cannot be removed, which
    // matters in a destructor.
    std::error_code ec;
    fs::remove_all(fs::u8path(path_), ec);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(fs::u8path(path).parent_path(), ec);
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace hosttest
