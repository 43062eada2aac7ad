// The names users type and read, from one table each: the lists messages give, the types by
// name and extension, and the exit status of each kind of failure.
#include <gtest/gtest.h>

#include <string>

#include "zunhost/image_files.h"
#include "zunhost/names.h"

namespace {

TEST(HostNames, ListsTypesAndStatusesComeFromTheTables) {
    EXPECT_EQ(zunhost::outputTypeList(), "png, pam, ppm, pgm, pnm or tga");
    // With true the list leaves out tga, and the "or" moves to the new last name.
    EXPECT_EQ(zunhost::outputTypeList(true), "png, pam, ppm, pgm or pnm");
    EXPECT_EQ(zunhost::imageKindList(), "rgb, grey or palette");
    EXPECT_EQ(zunhost::imageKindListDescribed(), "rgb, grey (Rec. 601 luma) or palette (at most 256 colours)");
    // Every entry must be found again from its type name, its kind and its extension.
    for (const zunhost::OutputTypeName& t : zunhost::kOutputTypes) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(zunhost::kindFromType(t.name), t.kind);
        EXPECT_EQ(std::string(zunhost::kindExtension(t.kind)), t.name);
        // For png the path is "a/b.x.png": only the part after the last dot may count.
        EXPECT_EQ(zunhost::kindFromName(std::string("a/b.x.") + t.name), t.kind);
        EXPECT_EQ(std::string(zunhost::outputTypeDisplay(t.kind)), t.display);
    }
    EXPECT_EQ(zunhost::kindFromType("bmp"), zunhost::FileKind::Unknown);
    // Extensions are matched without regard to case.
    EXPECT_EQ(zunhost::kindFromName("A.PNG"), zunhost::FileKind::Png);
    using zunhost::ErrorKind;
    EXPECT_EQ(zunhost::exitStatusOf(ErrorKind::Input), zunhost::kExitBadInput);
    // Two kinds can share a status, so a status alone does not tell the kind.
    EXPECT_EQ(zunhost::exitStatusOf(ErrorKind::Memory), zunhost::kExitBadInput);
    EXPECT_EQ(zunhost::exitStatusOf(ErrorKind::Output), zunhost::kExitOutput);
    EXPECT_EQ(zunhost::exitStatusOf(ErrorKind::Module), zunhost::kExitUsage);
    EXPECT_EQ(zunhost::exitStatusOf(ErrorKind::Usage), zunhost::kExitUsage);
    int expected = 0;
    // The table has to list its statuses in order from 0 without a gap.
    for (const zunhost::ExitStatusName& s : zunhost::kExitStatuses) EXPECT_EQ(static_cast<int>(s.status), expected++);
}

}  // namespace
