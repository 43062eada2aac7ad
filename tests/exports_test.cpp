// The module's exports, its descriptor and what it needs at run time.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "tests/support/module.h"

namespace {

#if defined(__ELF__)
// The ELF module's symbol and dependency tables, as readelf prints them.
std::string run(const std::string& command) {
    std::string out;
    // The command goes through the shell and only its standard output is captured. A pipe that
    // cannot be opened gives an empty string, so callers check for content before relying on a
    // search that finds nothing.
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}
#endif

// Stops at the first zero or after count units, so a field filled to its end is not read past. The
// result is UTF-16, to compare with u literals whatever the width of wchar_t.
std::u16string field(const uint16_t* units, size_t count) {
    std::u16string s;
    for (size_t i = 0; i < count && units[i] != 0; ++i) s.push_back(static_cast<char16_t>(units[i]));
    return s;
}

// The record is ten 32-bit words and two fields of 260 UTF-16 units: 40 + 520 + 520 = 1080. The
// host states 2000 bytes but owns 1200, so a copy not capped at the record's own size would
// overrun it.
TEST(Descriptor, FullRecordGetsExactly1080Bytes) {
    std::array<uint8_t, 1200> host;
    host.fill(0xEE);
    int32_t stated = 2000;
    std::memcpy(host.data(), &stated, 4);
    EXPECT_EQ(zuntest::module().getPlugInfo()(reinterpret_cast<PlugInfo*>(host.data())), 1);
    PlugInfo info;
    std::memcpy(&info, host.data(), sizeof info);
    EXPECT_EQ(info.size, 1080);
    const uint32_t words[] = {1, 7, 0, 1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(reinterpret_cast<const uint32_t*>(&info)[i + 1], words[i]) << i;
    EXPECT_EQ(field(info.description, 260), u"Targa(*.TGA)");
    EXPECT_EQ(field(info.filter, 260), u"*.TGA");
    // The text is 12 units long, so the rest of its field must be zero, not leftover fill.
    for (size_t i = 12; i < 260; ++i) EXPECT_EQ(info.description[i], 0);
    for (size_t i = 5; i < 260; ++i) EXPECT_EQ(info.filter[i], 0);
    for (size_t i = 1080; i < host.size(); ++i) ASSERT_EQ(host[i], 0xEE) << i;
}

TEST(Descriptor, CopiesOnlyTheStatedSize) {
    struct Case {
        int32_t stated;
        size_t written;
    };
    for (Case c : {Case{40, 40}, Case{0, 0}, Case{-5, 0}, Case{3, 3}, Case{1080, 1080}}) {
        std::array<uint8_t, 1100> host;
        host.fill(0xEE);
        std::memcpy(host.data(), &c.stated, 4);
        EXPECT_EQ(zuntest::module().getPlugInfo()(reinterpret_cast<PlugInfo*>(host.data())), 1);
        // The first four bytes hold the stated size rather than fill, so the check starts at 4 at
        // the earliest. For a stated 3 it skips byte 3, which still belongs to that number.
        for (size_t i = std::max<size_t>(c.written, 4); i < host.size(); ++i) ASSERT_EQ(host[i], 0xEE) << c.stated;
        if (c.stated == 40) {
            // The size written back is the full 1080, not the 40 the host stated.
            const uint32_t expect[] = {1080, 1, 7, 0, 1, 1, 1, 1, 0, 0};
            EXPECT_EQ(std::memcmp(host.data(), expect, sizeof expect), 0);
        }
        if (c.written == 0) {
            int32_t after;
            std::memcpy(&after, host.data(), 4);
            EXPECT_EQ(after, c.stated);
        }
    }
}

#if defined(__ELF__)
// The Windows module's tables are checked by tests/pe_exports_test.cpp.
TEST(ModuleFile, ExportsExactlyTheTwoEntryPoints) {
    const std::string syms = run("readelf --wide --dyn-syms '" ZUNTGA_MODULE_PATH "'");
    ASSERT_FALSE(syms.empty()) << "readelf is needed";
    std::set<std::string> defined;
    size_t pos = 0;
    while (pos < syms.size()) {
        size_t end = syms.find('\n', pos);
        std::string line = syms.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? syms.size() : end + 1;
        // Num: Value Size Type Bind Vis Ndx Name
        char type[32], bind[32], vis[32], ndx[32], name[512];
        // Three columns are skipped, and the widths leave room for each terminator. Title and
        // blank lines yield fewer than five fields; the column heading yields five but is dropped
        // next, as its type reads Type.
        if (std::sscanf(line.c_str(), "%*s %*s %*s %31s %31s %31s %31s %511s", type, bind, vis, ndx, name) != 5)
            continue;
        if (std::strcmp(ndx, "UND") == 0 || (std::strcmp(type, "FUNC") != 0 && std::strcmp(type, "OBJECT") != 0))
            continue;
        if (std::strcmp(bind, "GLOBAL") != 0 && std::strcmp(bind, "WEAK") != 0) continue;
        std::string n = name;
        // A symbol version follows an @, so a name such as GetPlugInfo@@V1 is stored as
        // GetPlugInfo.
        if (n.find('@') != std::string::npos) n = n.substr(0, n.find('@'));
        defined.insert(n);
    }
#  if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizer runtimes add their own hooks; check only that ours are there.
    EXPECT_TRUE(defined.count("GetPlugInfo") && defined.count("GetPlugStruct"));
#  else
    EXPECT_EQ(defined, (std::set<std::string>{"GetPlugInfo", "GetPlugStruct"}));
#  endif
}

TEST(ModuleFile, NeedsNoCppRuntime) {
#  if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes bring the C++ runtime along; checked in the plain build";
#  endif
    const std::string dyn = run("readelf --wide -d '" ZUNTGA_MODULE_PATH "'");
    // Empty output would satisfy the absence checks below, so the listing must first prove it has
    // entries.
    ASSERT_NE(dyn.find("NEEDED"), std::string::npos);
    EXPECT_NE(dyn.find("[libzunPltfm.so]"), std::string::npos);
    EXPECT_EQ(dyn.find("libstdc++"), std::string::npos);
    EXPECT_EQ(dyn.find("libc++"), std::string::npos);
    EXPECT_EQ(dyn.find("libgcc_s"), std::string::npos);
}
#endif

}  // namespace
