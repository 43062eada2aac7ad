// How the host library fails: each failure a caller may act on has its kind, its code, the
// file it concerns and the system's error number, and a message that states the fact without
// naming an option of a front end (the tool and the package add their own hints by the code).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hostlib/tests/support/temp_dir.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"
#include "zunhost/conversion.h"
#include "zunhost/errors.h"
#include "zunhost/input_file.h"
#include "zunhost/memory_limits.h"
#include "zunhost/names.h"
#include "zunhost/whole_file.h"

namespace {

using hosttest::TempDir;
using zunhost::ErrorCode;
using zunhost::ErrorKind;
using zunhost::FileKind;

// A 4 x 4 24-bit file.
std::vector<uint8_t> rgbFile() {
    // With the 18-byte header this makes 66 bytes, 48 of them pixel data. The limits and the cut
    // used in the tests below are chosen against these sizes.
    zuntest::TgaFields f;
    f.width = 4;
    f.height = 4;
    return zuntest::makeTga(f, {}, std::vector<uint8_t>(4 * 4 * 3, 0x5A));
}

// One way to fail and everything the error must say of it.
struct Failure {
    const char* what;
    // A function rather than a ready conversion, because the paths depend on the temporary folder,
    // which exists only once the test runs.
    std::function<zunhost::Conversion(const TempDir&)> conversion;
    ErrorKind kind;
    ErrorCode code;
    // At 0 or above the number is compared, so 0 demands that the error carries no system error.
    int systemError;   // -1: any
    const char* path;  // the file the error names, in the test's folder
};

// The plain conversion the table's rows start from: both names are taken below the test's folder,
// and a row changes only the field its failure needs.
zunhost::Conversion converting(const TempDir& dir, const std::string& input, const std::string& output) {
    zunhost::Conversion c;
    c.input = dir / input;
    c.output.path = dir / output;
    // The output's kind follows from its name, so a row picks the format by the extension it
    // gives.
    c.output.kind = zunhost::kindFromName(output);
    c.taken = zunhost::InputsTaken::TgaOnly;
    c.decode.maxMemory = zunhost::kDefaultMaxMemory;
    return c;
}

TEST(HostErrors, EachFailureHasItsKindCodePathAndSystemErrorAndNamesNoOption) {
    // Each input and obstacle is made once, before the loop, and shared by all rows; this works
    // because no conversion here may change the folder.
    TempDir dir;
    hosttest::writeFile(dir / "a.tga", rgbFile());
    std::vector<uint8_t> cut = rgbFile();
    // Keeps the header and 20 of the 48 pixel bytes: six whole pixels and two bytes of the
    // seventh.
    cut.resize(18 + 20);
    hosttest::writeFile(dir / "cut.tga", cut);
    std::vector<uint8_t> notTga = rgbFile();
    notTga[2] = 77;  // an image type there is none of
    hosttest::writeFile(dir / "other.tga", notTga);
    hosttest::writeFile(dir / "empty.tga", {});
    // Only its being there matters to the row that keeps an existing output.
    hosttest::writeFile(dir / "there.png", {1, 2, 3});
    // Directories with the names of files, one met as an input and one as an output.
    std::filesystem::create_directory(std::filesystem::u8path(dir / "folder.tga"));
    std::filesystem::create_directory(std::filesystem::u8path(dir / "out.png"));

    const std::vector<Failure> failures = {
        {"a missing input", [](const TempDir& d) { return converting(d, "missing.tga", "m.png"); }, ErrorKind::Input,
         ErrorCode::NotFound, ENOENT, "missing.tga"},
        {"a directory as input", [](const TempDir& d) { return converting(d, "folder.tga", "f.png"); },
         ErrorKind::Input, ErrorCode::IsDirectory, EISDIR, "folder.tga"},
        {"a truncated input", [](const TempDir& d) { return converting(d, "cut.tga", "c.png"); }, ErrorKind::Input,
         ErrorCode::Truncated, 0, "cut.tga"},
        {"not a TGA file", [](const TempDir& d) { return converting(d, "other.tga", "o.png"); }, ErrorKind::Input,
         ErrorCode::NotTga, 0, "other.tga"},
        {"an empty input", [](const TempDir& d) { return converting(d, "empty.tga", "e.png"); }, ErrorKind::Input,
         ErrorCode::Empty, 0, "empty.tga"},
        {"over the memory limit",
         [](const TempDir& d) {
             zunhost::Conversion c = converting(d, "a.tga", "l.png");
             // One byte below what the image needs, so the limit is tested right at its edge.
             c.decode.maxMemory = 47;  // 4 x 4 x 3 bytes is 48
             return c;
         },
         ErrorKind::Memory, ErrorCode::OverMemoryLimit, 0, "a.tga"},
        {"an existing output kept",
         [](const TempDir& d) {
             zunhost::Conversion c = converting(d, "a.tga", "there.png");
             // Set for this row alone, since the refusal is asked for by this option.
             c.output.options.noClobber = true;
             return c;
         },
         ErrorKind::Output, ErrorCode::Exists, EEXIST, "there.png"},
        {"a directory as output", [](const TempDir& d) { return converting(d, "a.tga", "out.png"); }, ErrorKind::Output,
         ErrorCode::IsDirectory, EISDIR, "out.png"},
        {"an output in a folder there is none of",
         [](const TempDir& d) { return converting(d, "a.tga", "none/x.png"); }, ErrorKind::Output, ErrorCode::NotFound,
         ENOENT, "none/x.png"},
        {"the output is the input", [](const TempDir& d) { return converting(d, "a.tga", "a.tga"); }, ErrorKind::Usage,
         ErrorCode::SameAsInput, 0, "a.tga"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // convertOne hands the failure back in its result instead of throwing, so one loop can go
        // through all rows.
        const zunhost::ConversionResult r = zunhost::convertOne(zuntest::module(), f.conversion(dir));
        // Stops the test before the error is dereferenced below, which needs one to be there.
        ASSERT_FALSE(r.ok());
        const zunhost::Error& e = *r.error;
        // Names are compared instead of enum values, so a mismatch prints words. The std::string
        // on one side makes it a comparison of text.
        EXPECT_EQ(zunhost::errorKindName(e.kind()), std::string(zunhost::errorKindName(f.kind))) << e.what();
        EXPECT_EQ(zunhost::errorCodeName(e.code()), std::string(zunhost::errorCodeName(f.code))) << e.what();
        if (f.systemError >= 0) {
            EXPECT_EQ(e.systemError(), f.systemError) << e.what();
        }
        // The error gives the whole path as the conversion got it, not just the file's name.
        EXPECT_EQ(e.path(), dir / f.path);
        EXPECT_FALSE(std::string(e.what()).empty());
        // Two hyphens would mean that the message names a command-line option.
        EXPECT_EQ(std::string(e.what()).find("--"), std::string::npos) << e.what();
        EXPECT_TRUE(r.outputs.empty());
    }
    // Nothing was written for any of them: the folder holds what the test put there.
    std::set<std::string> names;
    // Looked at after all rows have run, so an output or temporary file left by any of them shows
    // up as an extra name.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir.path())))
        names.insert(entry.path().filename().u8string());
    EXPECT_EQ(names, (std::set<std::string>{"a.tga", "cut.tga", "empty.tga", "folder.tga", "other.tga", "out.png",
                                            "there.png"}));
}

// The same facts where a caller opens and reads files itself.
TEST(HostErrors, OpeningAndReadingSayTheSame) {
    TempDir dir;
    hosttest::writeFile(dir / "a.tga", rgbFile());
    // Runs a call that should throw and returns its error by value, so the checks can stand
    // outside the handler. Exceptions of other types pass through and fail the test.
    auto failureOf = [](const std::function<void()>& call) -> zunhost::Error {
        try {
            call();
        } catch (const zunhost::Error& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        // The lambda has to return something after noting the failure; the code Failed matches
        // none of the codes expected below.
        return zunhost::Error(ErrorKind::Usage, ErrorCode::Failed, "");
    };
    zunhost::Error e = failureOf([&] {
        // The file object lives inside the call, so it is gone before the error is looked at.
        zunhost::InputFile in;
        in.open(dir / "missing.tga", zunhost::kDefaultMaxMemory);
    });
    EXPECT_EQ(e.code(), ErrorCode::NotFound);
    EXPECT_EQ(e.systemError(), ENOENT);
    EXPECT_EQ(e.path(), dir / "missing.tga");
    EXPECT_EQ(zunhost::exitStatusOf(e.kind()), zunhost::kExitBadInput);

    // The test's folder itself serves as the directory given for a file.
    e = failureOf([&] { zunhost::decodeTgaFile(zuntest::module(), dir.path(), {}); });
    EXPECT_EQ(e.code(), ErrorCode::IsDirectory);
    EXPECT_EQ(e.systemError(), EISDIR);
    EXPECT_EQ(e.path(), dir.path());

    std::vector<uint8_t> bytes;
    // The limit of 10 bytes is well below the file's 66.
    e = failureOf([&] { zunhost::readWholeFile(dir / "a.tga", 10, &bytes); });
    EXPECT_EQ(e.kind(), ErrorKind::Memory);
    EXPECT_EQ(e.code(), ErrorCode::OverMemoryLimit);
    EXPECT_EQ(e.path(), dir / "a.tga");
    EXPECT_TRUE(bytes.empty());  // refused before it is read
    // Running over the memory limit ends with the same status as a bad input, though its kind is
    // Memory.
    EXPECT_EQ(zunhost::exitStatusOf(e.kind()), zunhost::kExitBadInput);
}

// Records and front ends spell codes by name: every code its own name.
TEST(HostErrors, EveryCodeHasANameOfItsOwn) {
    std::set<std::string> names;
    // Walks the enum by number, which relies on its values being consecutive from Failed to
    // BadArgument. A code added after BadArgument is not covered until this bound moves.
    for (int c = static_cast<int>(ErrorCode::Failed); c <= static_cast<int>(ErrorCode::BadArgument); ++c) {
        const std::string name = zunhost::errorCodeName(static_cast<ErrorCode>(c));
        EXPECT_FALSE(name.empty()) << c;
        // Lower-case letters and hyphens only: no spaces, digits or underscores.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << name;
        // insert reports false when an earlier code already had the name.
        EXPECT_TRUE(names.insert(name).second) << name << " names two codes";
    }
    // A sample of the mapping from system errors to codes.
    EXPECT_EQ(zunhost::errorCodeOfSystem(ENOENT), ErrorCode::NotFound);
    EXPECT_EQ(zunhost::errorCodeOfSystem(EACCES), ErrorCode::PermissionDenied);
    EXPECT_EQ(zunhost::errorCodeOfSystem(ENOSPC), ErrorCode::NoSpace);
}

}  // namespace
