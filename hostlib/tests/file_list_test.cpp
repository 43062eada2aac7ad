// The inputs of a batch: a --shard K/N share goes by the path below the directory argument,
// so that one tree named relatively or absolutely, or from another working folder, or
// mounted elsewhere, is split the same way; every file falls in exactly one share.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hostlib/tests/support/temp_dir.h"
#include "zunhost/file_list.h"

namespace {

namespace fs = std::filesystem;
using hosttest::TempDir;

// Changes the working folder for as long as it lives.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path) : before_(fs::current_path()) {
        fs::current_path(fs::u8path(path));
    }
    ~WorkingFolder() { fs::current_path(before_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path before_;
};

// The paths below the tree's root in share K (1-based) of N.
std::set<std::string> share(const std::string& argument, uint32_t k, uint32_t n) {
    zunhost::FileListOptions options;
    options.recursive = true;
    options.shardIndex = k;
    options.shardCount = n;
    std::vector<std::string> problems;
    std::set<std::string> in;
    for (const zunhost::BatchInput& input : zunhost::buildFileList({argument}, options, &problems))
        if (input.inShare) in.insert(input.relative);
    EXPECT_TRUE(problems.empty());
    return in;
}

TEST(HostFileList, AShardGoesByThePathBelowTheDirectoryArgument) {
    TempDir dir;
    std::set<std::string> all;
    for (int i = 0; i < 24; ++i) {
        const std::string rel = (i % 3 == 0 ? "" : i % 3 == 1 ? "sub/" : "sub/deeper/") + std::to_string(i) + ".tga";
        hosttest::writeFile(dir / ("tree/" + rel), {0});
        all.insert(rel);
    }
    // The same tree at another place, as another machine mounts it.
    fs::create_directories(fs::u8path(dir / "elsewhere"));
    fs::copy(fs::u8path(dir / "tree"), fs::u8path(dir / "elsewhere/mount"), fs::copy_options::recursive);
    const uint32_t n = 3;
    std::set<std::string> seen;
    for (uint32_t k = 1; k <= n; ++k) {
        SCOPED_TRACE("share " + std::to_string(k));
        const std::set<std::string> absolute = share(dir / "tree", k, n);
        EXPECT_FALSE(absolute.empty());
        for (const std::string& rel : absolute) EXPECT_TRUE(seen.insert(rel).second) << rel << " in two shares";
        EXPECT_EQ(share(dir / "tree/", k, n), absolute);
        EXPECT_EQ(share(dir / "elsewhere/mount", k, n), absolute);
        {
            WorkingFolder in(dir.path());
            EXPECT_EQ(share("tree", k, n), absolute);
            EXPECT_EQ(share("./tree", k, n), absolute);
        }
        {
            WorkingFolder in(dir / "tree");
            EXPECT_EQ(share(".", k, n), absolute);
        }
        {
            WorkingFolder in(dir / "elsewhere");
            EXPECT_EQ(share("mount", k, n), absolute);
        }
    }
    EXPECT_EQ(seen, all);
}

TEST(HostFileList, ShardsAreParsedAsKOfN) {
    uint32_t k = 0, n = 0;
    EXPECT_TRUE(zunhost::parseShard("1/1", &k, &n));
    EXPECT_TRUE(zunhost::parseShard("3/3", &k, &n));
    EXPECT_EQ(k, 3u);
    EXPECT_EQ(n, 3u);
    for (const char* bad : {"0/3", "4/3", "1/0", "1", "1/3x", "-1/3", "a/b", ""})
        EXPECT_FALSE(zunhost::parseShard(bad, &k, &n)) << bad;
}

}  // namespace
