// The plan of a convert run, in process: a refused input names the other input it clashes
// with, and says whether that one was named or found (so that a front end can say how to update
// an output an earlier run left).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tga_builder.h"
#include "zunhost/convert_plan.h"
#include "zunhost/file_list.h"

namespace {

namespace fs = std::filesystem;

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class ConvertPlan : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zuntga-plan-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<zunhost::PlannedInput> plan(const std::vector<std::string>& args, bool recursive) {
        zunhost::FileListOptions list;
        list.recursive = recursive;
        std::vector<std::string> problems;
        std::vector<zunhost::BatchInput> inputs = zunhost::buildFileList(args, list, &problems);
        EXPECT_TRUE(problems.empty());
        return zunhost::planConversions(std::move(inputs), zunhost::PlanOptions{});
    }
    fs::path dir_;
};

TEST_F(ConvertPlan, ARefusedInputNamesTheOtherInput) {
#if defined(_WIN32)
    GTEST_SKIP() << "the paths are compared as POSIX systems spell them";
#endif
    const std::vector<uint8_t> tga = zuntest::makeTga(zuntest::TgaFields{}, {}, {1, 2, 3});
    writeBytes(at("a.tga"), tga);
    writeBytes(at("a.pam"), {'P', '7', '\n'});
    // Two inputs with one output: the second names the first, and is refused (not skipped).
    std::vector<zunhost::PlannedInput> p = plan({at("a.tga"), at("a.pam")}, false);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].verdict, zunhost::Verdict::Convert);
    EXPECT_EQ(p[1].verdict, zunhost::Verdict::Refuse);
    EXPECT_EQ(p[1].code, zunhost::ErrorCode::DuplicateOutput);
    EXPECT_EQ(p[1].other, at("a.tga"));
    EXPECT_TRUE(p[1].otherNamed);
    EXPECT_EQ(p[1].message, "its output " + at("a.png") + " is also the output of " + at("a.tga") +
                                ", which is converted into it; not converted");
    // An output an earlier run left, found by -r: the other input was not named.
    writeBytes(at("a.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    fs::remove(at("a.pam"));
    p = plan({dir_.string()}, true);
    ASSERT_EQ(p.size(), 2u);
    const zunhost::PlannedInput& tgaInput = p[0].input.path == at("a.tga") ? p[0] : p[1];
    EXPECT_EQ(tgaInput.code, zunhost::ErrorCode::SameAsInput);
    EXPECT_EQ(tgaInput.other, at("a.png"));
    EXPECT_FALSE(tgaInput.otherNamed);
    // Named, it is named.
    p = plan({at("a.tga"), at("a.png")}, false);
    EXPECT_EQ(p[0].code, zunhost::ErrorCode::SameAsInput);
    EXPECT_TRUE(p[0].otherNamed);
}

}  // namespace
