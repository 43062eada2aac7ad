// The plan of a convert run, made before any file is written: an input that already has the
// type is left alone, no output lands on an input of the run (by its path, another spelling
// of it, or another name of its file), and of two inputs with one output only the first is
// converted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hostlib/tests/support/temp_dir.h"
#include "tests/support/tga_builder.h"
#include "zunhost/convert_plan.h"
#include "zunhost/file_list.h"

namespace {

namespace fs = std::filesystem;
using hosttest::TempDir;
using zunhost::ErrorCode;
using zunhost::ErrorKind;
using zunhost::FileKind;
using zunhost::Verdict;

// A function rather than a constant, so the builder runs when a test asks for the bytes and not
// during static initialization.
std::vector<uint8_t> tgaBytes() { return zuntest::makeTga(zuntest::TgaFields{}, {}, {1, 2, 3}); }
// Only the opening of a PAM header, with no pixels behind it. The cases still expect it to be
// known as PAM, so a plan has to come from the first bytes and not from a decode.
const std::vector<uint8_t> kPam = {'P', '7', '\n', 'W', 'I', 'D', 'T', 'H', ' ', '1', '\n'};
// The eight-byte PNG signature and the length 13 that opens the IHDR chunk, cut off there: enough
// to be told as PNG, too little to decode.
const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};

// How a file is made before the plan.
enum class Make { Tga, Pam, Png, HardLink, SymLink };
// Entries are made in list order, so the target of a link has to stand before the link; a hard
// link cannot be made to a file that does not exist yet.
struct Made {
    const char* name;
    Make how;
    const char* target = "";  // of a link, in the folder
};

// What the plan must say of one input. Code and saying are compared only when the verdict is not
// Convert, and an empty output is not compared at all.
struct Expected {
    Verdict verdict;
    ErrorCode code;  // for Skip and Refuse
    const char* output;
    const char* saying = "";  // in the message
};

// One run in a folder of its own. Files may list more than inputs does: an existing output, or a
// file that is there only so that its folder exists.
struct PlanCase {
    const char* what;
    std::vector<Made> files;
    std::vector<std::string> inputs;  // as given, in the folder
    FileKind to;
    std::vector<Expected> expected;  // one per input
};

// Returns false only when a link could not be made, which the caller takes as a reason to skip the
// case. Other failures throw, from create_directories or from writeFile, and so fail the test.
bool makeFiles(const TempDir& dir, const std::vector<Made>& files) {
    for (const Made& m : files) {
        const std::string path = dir / m.name;
        fs::create_directories(fs::u8path(path).parent_path());
        std::error_code ec;
        switch (m.how) {
            case Make::Tga: hosttest::writeFile(path, tgaBytes()); break;
            case Make::Pam: hosttest::writeFile(path, kPam); break;
            case Make::Png: hosttest::writeFile(path, kPng); break;
            // The error_code overload turns a refusal into a false return instead of an exception.
            // The target is joined to the folder, so a symbolic link holds an absolute path and
            // resolves the same wherever the link itself lies.
            case Make::HardLink: fs::create_hard_link(fs::u8path(dir / m.target), fs::u8path(path), ec); break;
            case Make::SymLink: fs::create_symlink(fs::u8path(dir / m.target), fs::u8path(path), ec); break;
        }
        if (ec) return false;  // links this system does not make
    }
    return true;
}

TEST(HostPlan, OutputsNeverLandOnInputsOrOnEachOther) {
    // Short names keep each expected row of the table on one line.
    const Verdict C = Verdict::Convert, R = Verdict::Refuse;
    // Fills the code column of rows that convert; the loop does not compare it there.
    const ErrorCode none = ErrorCode::Failed;
    // In the spelling cases d/e/x.tga and e/a.tga are not inputs. They make the folders d/e and e,
    // without which a path through d/e/.. or e/.. would not resolve on a POSIX system. Both orders
    // matter too: of two inputs with one output, the earlier in the inputs list is the one
    // expected to convert.
    const std::vector<PlanCase> cases = {
        {"an input that has the type already",
         {{"a.png", Make::Png}, {"b.tga", Make::Tga}},
         {"a.png", "b.tga"},
         FileKind::Png,
         {{R, ErrorCode::SameType, "", "already a PNG file"}, {C, none, "b.png"}}},
        {"a TGA file named .png: the output of another input, and its own",
         {{"x.tga", Make::Tga}, {"x.png", Make::Tga}},
         {"x.tga", "x.png"},
         FileKind::Png,
         {{R, ErrorCode::SameAsInput, "x.png", "is another input of this run"},
          {R, ErrorCode::SameAsInput, "x.png", "is this input itself"}}},
        {"an output that is another spelling of an input (d/e/../x.png)",
         {{"d/x.tga", Make::Tga}, {"d/e/x.tga", Make::Tga}, {"d/x.png", Make::Tga}},
         {"d/x.tga", "d/e/../x.png"},
         FileKind::Png,
         {{R, ErrorCode::SameAsInput, "d/x.png", "is another input of this run"},
          {R, ErrorCode::SameAsInput, "d/e/../x.png", "is this input itself"}}},
        {"an output that is a hard link to an input",
         {{"a.tga", Make::Tga}, {"c.tga", Make::Tga}, {"a.png", Make::HardLink, "c.tga"}},
         {"a.tga", "c.tga"},
         FileKind::Png,
         {{R, ErrorCode::SameAsInput, "a.png", "is the same file as the input"}, {C, none, "c.png"}}},
        {"an output that is a symbolic link to an input",
         {{"a.tga", Make::Tga}, {"c.tga", Make::Tga}, {"a.png", Make::SymLink, "c.tga"}},
         {"a.tga", "c.tga"},
         FileKind::Png,
         {{R, ErrorCode::SameAsInput, "a.png", "is the same file as the input"}, {C, none, "c.png"}}},
        {"two inputs with one output",
         {{"a.tga", Make::Tga}, {"a.pam", Make::Pam}},
         {"a.tga", "a.pam"},
         FileKind::Png,
         {{C, none, "a.png"}, {R, ErrorCode::DuplicateOutput, "a.png", "is also the output of another input"}}},
        {"two outputs that are two spellings (e/../a.png) of one existing file",
         {{"a.tga", Make::Tga}, {"e/a.tga", Make::Tga}, {"e/../a.pam", Make::Pam}, {"a.png", Make::Png}},
         {"a.tga", "e/../a.pam"},
         FileKind::Png,
         {{C, none, "a.png"}, {R, ErrorCode::DuplicateOutput, "e/../a.png"}}},
        {"two outputs that are hard links to one existing file",
         {{"a.tga", Make::Tga}, {"b.tga", Make::Tga}, {"a.png", Make::Png}, {"b.png", Make::HardLink, "a.png"}},
         {"a.tga", "b.tga"},
         FileKind::Png,
         {{C, none, "a.png"}, {R, ErrorCode::DuplicateOutput, "b.png"}}},
        {"two outputs, one a symbolic link to the other",
         {{"a.tga", Make::Tga}, {"b.tga", Make::Tga}, {"a.png", Make::Png}, {"b.png", Make::SymLink, "a.png"}},
         {"a.tga", "b.tga"},
         FileKind::Png,
         {{C, none, "a.png"}, {R, ErrorCode::DuplicateOutput, "b.png"}}},
        {"PNM takes PPM and PGM as its own type",
         {{"a.pam", Make::Pam}, {"b.tga", Make::Tga}},
         {"a.pam", "b.tga"},
         FileKind::Pam,
         {{R, ErrorCode::SameType, "", "already a PAM file"}, {C, none, "b.pam"}}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, since the cases reuse names such as a.tga and a.png and a
        // leftover would change the verdicts.
        TempDir dir;
        if (!makeFiles(dir, c.files)) {
            // Printed and passed over rather than marked with GTEST_SKIP, which would return from
            // the test and drop the cases that follow.
            std::printf("skipped (links not made here): %s\n", c.what);
            continue;
        }
        std::vector<std::string> args;
        // Joining only puts the folder in front, so d/e/../x.png keeps its dots and reaches the
        // plan as a second spelling of d/x.png.
        for (const std::string& in : c.inputs) args.push_back(dir / in);
        std::vector<std::string> problems;
        std::vector<zunhost::BatchInput> inputs = zunhost::buildFileList(args, {}, &problems);
        ASSERT_TRUE(problems.empty());
        // The checks below pair inputs, expected rows and plan entries by index, so an input lost
        // or merged here must stop the test before it reads the wrong row.
        ASSERT_EQ(inputs.size(), c.inputs.size());
        zunhost::PlanOptions options;
        options.to = c.to;
        const std::vector<zunhost::PlannedInput> plan = zunhost::planConversions(inputs, options);
        ASSERT_EQ(plan.size(), c.expected.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            SCOPED_TRACE(c.inputs[i]);
            const Expected& e = c.expected[i];
            EXPECT_EQ(plan[i].input.path, dir / c.inputs[i]);
            // Compared as integers so that a mismatch prints numbers; the message of the plan then
            // says why it chose that verdict.
            EXPECT_EQ(static_cast<int>(plan[i].verdict), static_cast<int>(e.verdict)) << plan[i].message;
            if (e.verdict != Verdict::Convert) {
                // One side is made a std::string, so the comparison is of the text of the names
                // and not of pointers.
                EXPECT_EQ(zunhost::errorCodeName(plan[i].code), std::string(zunhost::errorCodeName(e.code)));
                // A row without a saying holds an empty string, which find reports at position 0,
                // so the check passes for it.
                EXPECT_NE(plan[i].message.find(e.saying), std::string::npos) << plan[i].message;
                // A message with a double dash, as one naming a command-line flag would have,
                // fails here.
                EXPECT_EQ(plan[i].message.find("--"), std::string::npos) << plan[i].message;
            }
            // The rows refused as SameType give no output to compare; rows refused for a collision
            // do, so the plan must name the output it refused.
            if (*e.output != '\0') {
                EXPECT_EQ(plan[i].output, dir / e.output);
            }
        }
    }
}

// Found by -r, an input of the type is skipped with a note rather than refused; an input
// outside the run's share is still one that no output may land on.
TEST(HostPlan, WalkedInputsOfTheTypeAreSkippedAndInputsOutsideTheShareStillCount) {
    TempDir dir;
    hosttest::writeFile(dir / "t/a.png", kPng);
    hosttest::writeFile(dir / "t/x.tga", tgaBytes());
    hosttest::writeFile(dir / "t/x.png", tgaBytes());  // a TGA file named .png
    zunhost::FileListOptions walk;
    walk.recursive = true;
    std::vector<std::string> problems;
    std::vector<zunhost::BatchInput> inputs = zunhost::buildFileList({dir / "t"}, walk, &problems);
    // Stops before the fixed indexes below are used on a shorter list.
    ASSERT_EQ(inputs.size(), 3u);
    // Pins the order a.png, x.png, x.tga, on which the indexes below rest.
    ASSERT_EQ(inputs[1].relative, "x.png");
    inputs[1].inShare = false;  // x.png is another machine's
    // The default options have to aim at PNG for the results below: a.png already has the type,
    // and x.tga would become t/x.png.
    const std::vector<zunhost::PlannedInput> plan = zunhost::planConversions(inputs, {});
    // With x.png left out, plan[1] is x.tga, which is inputs[2]; the two lists no longer share
    // their indexes.
    ASSERT_EQ(plan.size(), 2u);  // only the share's
    EXPECT_EQ(plan[0].input.relative, "a.png");
    EXPECT_EQ(static_cast<int>(plan[0].verdict), static_cast<int>(Verdict::Skip));
    EXPECT_EQ(plan[0].code, ErrorCode::SameType);
    EXPECT_EQ(plan[1].input.relative, "x.tga");
    EXPECT_EQ(static_cast<int>(plan[1].verdict), static_cast<int>(Verdict::Refuse));
    // The output t/x.png is the path of the input outside the share, so that input must still be
    // known to the plan although it gets no entry.
    EXPECT_EQ(plan[1].code, ErrorCode::SameAsInput);
    EXPECT_EQ(plan[1].errorKind, ErrorKind::Output);

    // Under -o the tree is mirrored, where x.png and x.tga have one output; in place, an input
    // of the type becomes its own output.
    zunhost::PlanOptions under;
    // A folder beside t, so no output can meet an input and only collisions between outputs
    // remain.
    under.outputDir = dir / "out";
    // Back in the share, x.png stands before x.tga and takes out/x.png first; x.tga is then the
    // duplicate.
    inputs[1].inShare = true;
    std::vector<zunhost::PlannedInput> mirrored = zunhost::planConversions(inputs, under);
    ASSERT_EQ(mirrored.size(), 3u);
    // The path under the output folder is the one relative to the walked folder: out/x.png, not
    // out/t/x.png.
    EXPECT_EQ(mirrored[1].output, dir / "out/x.png");
    EXPECT_EQ(static_cast<int>(mirrored[1].verdict), static_cast<int>(Verdict::Convert));
    EXPECT_EQ(static_cast<int>(mirrored[2].verdict), static_cast<int>(Verdict::Refuse));
    EXPECT_EQ(mirrored[2].code, ErrorCode::DuplicateOutput);
    zunhost::PlanOptions inPlace;
    inPlace.inPlace = true;
    mirrored = zunhost::planConversions(inputs, inPlace);
    EXPECT_TRUE(mirrored[0].inPlace);
    EXPECT_EQ(mirrored[0].output, dir / "t/a.png");
    // The same a.png that was skipped in the first plan now converts, onto its own path.
    EXPECT_EQ(static_cast<int>(mirrored[0].verdict), static_cast<int>(Verdict::Convert));
}

}  // namespace
