// Text from files as the host library gives it: on a terminal every control character (C0, DEL,
// C1) and every byte that is not UTF-8 escaped, printable UTF-8 kept; in JSON records, bytes
// that are not UTF-8 replaced by U+FFFD, never dropped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hostlib/tests/support/in_memory.h"
#include "tests/support/tga_builder.h"
#include "zunhost/info_report.h"
#include "zunhost/json_records.h"
#include "zunhost/utf8_text.h"

namespace {

TEST(HostText, TerminalTextEscapesEveryControlAndEveryByteThatIsNotUtf8) {
    struct Case {
        const char* what;
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"printable ASCII, its ends", " az~", " az~"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"C0: tab, newline, carriage return, escape, unit separator", "\t\n\r\x1b\x1f", "\\x09\\x0a\\x0d\\x1b\\x1f"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1: U+0080, U+0085, U+009B (CSI), U+009F", "\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f",
         "\\xc2\\x80\\xc2\\x85\\xc2\\x9b\\xc2\\x9f"},
        {"U+00A0, just past C1, and U+00FF", "\xc2\xa0\xc3\xbf", "\xc2\xa0\xc3\xbf"},
        {"two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"C1 as single bytes (Latin-1)", "\x9b\x85", "\\x9b\\x85"},
        {"a lone continuation byte and 0xFF", "\x80\xff", "\\x80\\xff"},
        {"a sequence cut at the end", "a\xe2\x82", "a\\xe2\\x82"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"U+10FFFF itself", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases) EXPECT_EQ(zunhost::terminalSafeText(c.text), c.shown) << c.what;
}

// A file with a TGA 2.0 extension area whose author and software fields are `author` and
// `software`.
std::vector<uint8_t> withExtension(const std::string& author, const std::string& software) {
    std::vector<uint8_t> file = zuntest::makeTga(zuntest::TgaFields{}, {}, {1, 2, 3});
    const uint32_t at = static_cast<uint32_t>(file.size());
    std::vector<uint8_t> area(495, 0);
    area[0] = 495 & 0xFF;
    area[1] = 495 >> 8;
    std::copy(author.begin(), author.end(), area.begin() + 2);
    std::copy(software.begin(), software.end(), area.begin() + 426);
    file.insert(file.end(), area.begin(), area.end());
    std::vector<uint8_t> footer = {static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), 0, 0, 0, 0, 0, 0};
    const std::string signature = "TRUEVISION-XFILE.";
    footer.insert(footer.end(), signature.begin(), signature.end());
    footer.push_back(0);
    file.insert(file.end(), footer.begin(), footer.end());
    return file;
}

TEST(HostText, JsonRecordsReplaceWhatIsNotUtf8AndDropNothing) {
    const std::string replacement = "\xef\xbf\xbd";  // U+FFFD
    const zunhost::TgaFacts facts =
        hosttest::inspectBytes(withExtension("ab\xff"
                                             "cd \xc3\xa9",
                                             "x\xe2\x82"));
    ASSERT_TRUE(facts.layout.hasExtension);
    const nlohmann::json j = nlohmann::json::parse(zunhost::dump(zunhost::infoJson("a.tga", facts)));
    EXPECT_EQ(j["extension"]["author"], "ab" + replacement + "cd \xc3\xa9");
    EXPECT_EQ(j["extension"]["software"].get<std::string>().substr(0, 1), "x");
    EXPECT_NE(j["extension"]["software"].get<std::string>().find(replacement), std::string::npos)
        << j["extension"]["software"];
    // The text form escapes the same bytes.
    const std::string text = zunhost::infoText("a.tga", facts);
    EXPECT_NE(text.find("author: ab\\xffcd \xc3\xa9\n"), std::string::npos) << text;
    // A file name that is not UTF-8 is kept byte for byte: escaped, and whole in hex.
    const nlohmann::json named = nlohmann::json::parse(zunhost::dump(zunhost::fileRecord("caf\xe9.tga")));
    EXPECT_EQ(named["file"], "caf\\xe9.tga");
    EXPECT_EQ(named["fileHex"], "636166e92e746761");
    EXPECT_FALSE(nlohmann::json::parse(zunhost::dump(zunhost::fileRecord("caf\xc3\xa9.tga"))).contains("fileHex"));
}

}  // namespace
