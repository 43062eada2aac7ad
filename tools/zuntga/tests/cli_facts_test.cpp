// What zuntga tells about a TGA file and does with it: right-to-left rows, the facts `info`
// reads from the file (image ID, origin, descriptor, colour map, the TGA 2.0 extension area),
// JSON records for every file, `check`, and the conversions of encode --type and decode --alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/tga_builder.h"
#include "zunhost/png_io.h"
#include "zunhost/pnm_io.h"
#include "tools/zuntga/tests/cli_runner.h"
#include "tests/support/corpus.h"

namespace {

using clitest::Result;
using clitest::TempDir;
using clitest::zuntga;
using zunhost::PixelLayout;
using zunhost::RasterImage;
using zuntest::TgaFields;

using zuntest::corpus;
// The size limit passed to the decoders: 2^40 bytes, far above the images used here, so it never
// decides a result.
constexpr uint64_t kNoLimit = uint64_t{1} << 40;

// One record for each line. parse throws on a blank line or one that is not JSON, so stray output
// between the records fails the test.
std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
    return records;
}

// Stores the low byte first, as TGA does: 495 (0x01EF) becomes EF 01. The buffer must already
// reach to at + 1, since nothing is grown here.
void put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Little-endian too: 0xFF102030 is stored as 30 20 10 FF.
void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes the characters without a terminator. The end of the text comes from zeros already in the
// buffer, so text written over a longer one would keep the old one's tail.
void putText(std::vector<uint8_t>* b, size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), b->begin() + static_cast<long>(at));
}

// Appends a TGA 2.0 extension area and footer.
void addExtension(std::vector<uint8_t>* file, uint32_t postageStampOffset = 0) {
    // Taken before anything is appended, so it is the offset of the extension area that the footer
    // must point to.
    const uint32_t at = static_cast<uint32_t>(file->size());
    // All 495 bytes start as zero, so fields that are not set below read as absent and each text
    // is terminated.
    std::vector<uint8_t> ext(495, 0);
    put16(&ext, 0, 495);
    putText(&ext, 2, "Ann Author");
    putText(&ext, 43, "first line");
    // The comment field consists of lines of 81 bytes each, so the second line starts at 43 + 81 =
    // 124.
    putText(&ext, 43 + 81, "second line");
    // Stored as month, day, year, hour, minute, second; the tool must reorder them to "2024-12-31
    // 23:59:58".
    for (uint16_t i = 0; i < 6; ++i) put16(&ext, 367 + 2 * i, std::vector<uint16_t>{12, 31, 2024, 23, 59, 58}[i]);
    putText(&ext, 379, "The Job");
    // The job time in hours, minutes and seconds, shown as 5:06:07 in the text form.
    put16(&ext, 420, 5);
    put16(&ext, 422, 6);
    put16(&ext, 424, 7);
    putText(&ext, 426, "Painter");
    // The software version times 100: 412 and the letter in the next byte make "4.12b".
    put16(&ext, 467, 412);
    ext[469] = 'b';
    put32(&ext, 470, 0xFF102030);
    // Two ratios follow, each as numerator and denominator: the pixel aspect 3:2 and the gamma
    // 22/10.
    put16(&ext, 474, 3);
    put16(&ext, 476, 2);
    put16(&ext, 478, 22);
    put16(&ext, 480, 10);
    // An offset of 0 means no postage stamp. The next offset, for the scan line table, is left at
    // 0, which is why info reports none.
    put32(&ext, 486, postageStampOffset);
    ext[494] = 3;
    file->insert(file->end(), ext.begin(), ext.end());
    // The footer takes 26 bytes: two 4-byte offsets, the signature with its full stop at 8 to 24,
    // and a final zero byte that is already there.
    std::vector<uint8_t> footer(26, 0);
    put32(&footer, 0, at);
    putText(&footer, 8, "TRUEVISION-XFILE.");
    file->insert(file->end(), footer.begin(), footer.end());
}

// A 5 x 3 24-bit image, pixel (x, y) = (x, y, x ^ y) in blue, green, red, stored bottom-up,
// with its columns right to left when asked.
std::vector<uint8_t> picture(bool rightToLeft, bool rle) {
    TgaFields f;
    f.width = 5;
    f.height = 3;
    f.imageType = rle ? 10 : 2;
    // Bit 0x10 reverses the columns. Bit 0x20 stays clear, so the bottom row comes first and the
    // loop below runs y downwards.
    f.descriptor = rightToLeft ? 0x10 : 0;
    std::vector<uint8_t> data;
    for (int y = 2; y >= 0; --y) {
        if (rle) data.push_back(4);  // one raw packet of 5 pixels per row
        for (int i = 0; i < 5; ++i) {
            // The stored order is reversed along with the flag, so both variants describe the same
            // picture and must decode alike.
            const int x = rightToLeft ? 4 - i : i;
            data.insert(data.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y)});
        }
    }
    return zuntest::makeTga(f, {}, data);
}

TEST(CliRightToLeft, RowsAreMirroredAndInfoSaysSo) {
    TempDir dir;
    for (bool rle : {false, true}) {
        SCOPED_TRACE(rle ? "RLE" : "uncompressed");
        clitest::writeFile(dir / "ltr.tga", picture(false, rle));
        clitest::writeFile(dir / "rtl.tga", picture(true, rle));
        ASSERT_EQ(zuntga({"decode", dir / "ltr.tga", dir / "ltr.pam"}).status, 0);
        const Result r = zuntga({"decode", dir / "rtl.tga", dir / "rtl.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Equal files show that the mirrored rows were turned back.
        EXPECT_EQ(clitest::readFile(dir / "rtl.pam"), clitest::readFile(dir / "ltr.pam"));
        const RasterImage image = zunhost::decodePnm(clitest::readFile(dir / "rtl.pam"), kNoLimit);
        // Two decodes could be equal and both be mirrored, so the corners are checked as well. The
        // decoded order is red, green, blue, hence + 2 for the blue sample that carries x.
        EXPECT_EQ(image.pixels[0 * 3 + 2], 0);  // top left: x 0, y 0 (blue)
        EXPECT_EQ(image.pixels[4 * 3 + 2], 4);  // top right: x 4
        const Result info = zuntga({"info", dir / "rtl.tga"});
        EXPECT_NE(info.out.find("bottom-up, right-to-left"), std::string::npos) << info.out;
        EXPECT_EQ(nlohmann::json::parse(zuntga({"info", "--json", dir / "rtl.tga"}).out)["columnOrder"],
                  "right-to-left");
    }
}

TEST(CliInfo, TheFactsTheFileHoldsBesidesThePixels) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    TgaFields f;
    f.imageType = 1;
    f.pixelDepth = 8;
    f.width = 2;
    f.height = 2;
    f.xOrigin = 7;
    f.yOrigin = 9;
    f.descriptor = 0x20;
    // The 3 bytes directly after the 18-byte header are the image ID, which is why indices 18 to
    // 20 are overwritten below.
    f.idLength = 3;
    f.colorMapType = 1;
    f.colorMapFirst = 0;
    f.colorMapLength = 2;
    f.colorMapEntryBits = 24;
    // Two palette entries of 3 bytes each, then the four palette indices of the 2 x 2 picture.
    std::vector<uint8_t> file = zuntest::makeTga(f, {1, 2, 3, 4, 5, 6}, {0, 1, 1, 0});
    // These bytes are not printable text, so info must give the ID in hexadecimal and name that
    // encoding.
    file[18] = 0x01;  // a binary image ID
    file[19] = 0xFF;
    file[20] = 0x00;
    // A non-zero offset is enough for info to report a postage stamp; no stamp is stored.
    addExtension(&file, 42);
    clitest::writeFile(dir / "x.tga", file);
    const Result r = zuntga({"info", "--json", dir / "x.tga"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["schema"], 2);
    EXPECT_EQ(j["imageType"], 1);
    EXPECT_EQ(j["imageId"], "01ff00");
    EXPECT_EQ(j["imageIdEncoding"], "hex");
    EXPECT_EQ(j["xOrigin"], 7);
    EXPECT_EQ(j["yOrigin"], 9);
    EXPECT_EQ(j["rowOrder"], "top-down");
    EXPECT_EQ(j["attributeBits"], 0);
    EXPECT_EQ(j["colorMap"], nlohmann::json({{"type", 1}, {"first", 0}, {"length", 2}, {"entryBits", 24}}));
    // The extension area and the footer are the last 495 + 26 bytes. The file has 31 + 495 + 26 =
    // 552 bytes, so the offset is 31.
    EXPECT_EQ(j["footer"]["extensionOffset"], file.size() - 26 - 495);
    const nlohmann::json& x = j["extension"];
    EXPECT_EQ(x["author"], "Ann Author");
    // JSON joins the comment lines with a newline; the text form below uses " / " to stay on one
    // line.
    EXPECT_EQ(x["comments"], "first line\nsecond line");
    EXPECT_EQ(x["date"], "2024-12-31 23:59:58");
    EXPECT_EQ(x["jobName"], "The Job");
    EXPECT_EQ(x["jobTime"], nlohmann::json({5, 6, 7}));
    EXPECT_EQ(x["software"], "Painter");
    EXPECT_EQ(x["softwareVersion"], "4.12b");
    EXPECT_EQ(x["keyColor"], 0xFF102030u);
    EXPECT_EQ(x["pixelAspect"], nlohmann::json({3, 2}));
    EXPECT_EQ(x["gamma"], nlohmann::json({22, 10}));
    EXPECT_EQ(x["attributesType"], 3);
    EXPECT_EQ(x["postageStamp"], true);
    EXPECT_EQ(x["scanLineTable"], false);
    // The text form shows the same.
    const Result t = zuntga({"info", dir / "x.tga"});
    for (const char* s :
         {"image type 1 (colour-mapped), origin 7, 9", "image ID: hex 01ff00", "author: Ann Author",
          "comments: first line / second line", "date: 2024-12-31 23:59:58", "job time: 5:06:07",
          "software: Painter 4.12b", "pixel aspect 3:2, gamma 22/10, attributes type 3", "postage stamp: yes"})
        EXPECT_NE(t.out.find(s), std::string::npos) << s << "\n" << t.out;
    // A printable ID is text; no footer means none.
    const nlohmann::json c = nlohmann::json::parse(zuntga({"info", "--json", corpus("utc24.tga")}).out);
    EXPECT_EQ(c["imageId"], "Truevision(R) Sample Image");
    EXPECT_EQ(c["imageIdEncoding"], "text");
    // This file ends with its pixels, without a footer, so the extension must be null and not an
    // object of empty fields.
    clitest::writeFile(dir / "plain.tga", picture(false, false));
    EXPECT_TRUE(nlohmann::json::parse(zuntga({"info", "--json", dir / "plain.tga"}).out)["extension"].is_null());
}

// Text fields are the file's bytes: the text form must not let them drive the terminal.
TEST(CliInfo, TextFromTheFileIsShownWithItsControlCharactersEscaped) {
    TempDir dir;
    std::vector<uint8_t> file = picture(false, false);
    addExtension(&file);
    // Found from the end, because the area and the footer were appended last.
    const size_t ext = file.size() - 26 - 495;
    const std::string author = "\x1b[31mred\x1b]0;title\x07";  // colour, then a window title
    const std::string comment = "shown\rhidden\x1b[2K";        // back to the line start, then erase it
    const std::string job =
        "caf\xc3\xa9 \xc2\x9b"
        "2J";  // UTF-8 kept; the C1 CSI as UTF-8 escaped
    const std::string software =
        "raw \x9b"
        "2J \x7f";  // CSI and DEL as single bytes
    // Clears the author and comment fields (offsets 2 to 366) before they are rewritten; otherwise
    // "second line" would remain. The job and software fields need no clearing, as the new texts
    // are longer than the old ones.
    std::fill(file.begin() + static_cast<long>(ext) + 2, file.begin() + static_cast<long>(ext) + 367, 0);
    putText(&file, ext + 2, author);
    putText(&file, ext + 43, comment);
    putText(&file, ext + 379, job);
    putText(&file, ext + 426, software);
    // The version letter is a single byte outside the text fields, so it has to be escaped on its
    // own.
    file[ext + 469] = 0x1b;  // the version letter
    clitest::writeFile(dir / "x.tga", file);

    const Result t = zuntga({"info", dir / "x.tga"});
    ASSERT_EQ(t.status, 0) << t.err;
    // Looks at all the output, not only the fields that were altered. Newline is the one control
    // character allowed, and 0x9b is refused because some terminals take it for the start of a
    // control sequence.
    for (size_t i = 0; i < t.out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t.out[i]);
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f && c != 0x9b)) << "byte " << int(c) << " at " << i;
    }
    for (const char* s : {"author: \\x1b[31mred\\x1b]0;title\\x07", "comments: shown\\x0dhidden\\x1b[2K",
                          "job: caf\xc3\xa9 \\xc2\\x9b2J", "software: raw \\x9b2J \\x7f 4.12\\x1b"})
        EXPECT_NE(t.out.find(s), std::string::npos) << s << "\n" << t.out;
    // JSON carries the text itself, escaped by JSON's own rules.
    const nlohmann::json j = nlohmann::json::parse(zuntga({"info", "--json", dir / "x.tga"}).out);
    // parse undoes the escaping, so the comparison is with the original text. The software field
    // is not compared: its single 0x9b byte is not valid UTF-8.
    EXPECT_EQ(j["extension"]["author"], author);
    EXPECT_EQ(j["extension"]["comments"], comment);
    EXPECT_EQ(j["extension"]["jobName"], job);
    // A file name is shown the same way (Windows names cannot hold control characters).
    if (!clitest::kWindowsTool) {
        const std::string name = dir / "a\x1b[2Jb.tga";
        clitest::writeFile(name, picture(false, false));
        const Result n = zuntga({"info", name});
        ASSERT_EQ(n.status, 0) << n.err;
        // Here the escape character is in the file name, which reaches the output by another way
        // than the file's own text.
        EXPECT_EQ(n.out.find('\x1b'), std::string::npos) << n.out;
        EXPECT_NE(n.out.find("a\\x1b[2Jb.tga: "), std::string::npos) << n.out;
        EXPECT_NE(zuntga({"check", name}).out.find("a\\x1b[2Jb.tga: "), std::string::npos);
    }
}

TEST(CliInfo, JsonHasARecordForEveryFileAndNoNameStopsTheBatch) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    // Latin-1, not UTF-8; Windows names are Unicode, so there the name is UTF-8 and comes back as it is.
    const std::string odd = dir / (clitest::kWindowsTool ? "caf\xC3\xA9.tga" : "caf\xE9.tga");
    clitest::writeFile(odd, clitest::readFile(corpus("ubw8.tga")));
    const Result r = zuntga(
        {"info", "--json", corpus("ctc16.tga"), dir / "missing.tga", odd, corpus("color.png"), corpus("ucm8.tga")});
    // Two of the five inputs fail, so the batch ends with status 2 although the good files were
    // handled.
    EXPECT_EQ(r.status, 2);
    const std::vector<nlohmann::json> records = jsonLines(r.out);
    // The records match the arguments by position, so the missing file must take up a place of its
    // own.
    ASSERT_EQ(records.size(), 5u) << r.out;
    EXPECT_EQ(records[0]["width"], 128);
    EXPECT_EQ(records[1]["error"], "No such file or directory");
    EXPECT_EQ(records[1]["status"], 2);
    if (clitest::kWindowsTool) {
        // The name is valid UTF-8 there, so it is passed on unchanged and needs no fileHex.
        EXPECT_EQ(records[2]["file"], odd);
        EXPECT_FALSE(records[2].contains("fileHex"));
    } else {
        // A JSON string cannot hold the lone byte E9, so the name shows it as the four characters
        // \xe9. fileHex keeps the real bytes: its last ten digits are that byte and ".tga".
        EXPECT_EQ(records[2]["file"], dir / "caf\\xe9.tga");
        EXPECT_EQ(records[2]["fileHex"].get<std::string>().substr(records[2]["fileHex"].get<std::string>().size() - 10),
                  "e92e746761");
    }
    EXPECT_EQ(records[2]["colorType"], "grey");
    // The format is recognised from the content, and the record gives the reason in place of the
    // image facts.
    EXPECT_EQ(records[3]["error"], "a PNG file, not TGA");
    EXPECT_EQ(records[4]["paletteEntries"], 256);
    // Error records carry the schema number too, so a reader can check it before anything else.
    for (const nlohmann::json& j : records) EXPECT_EQ(j["schema"], 2);
    EXPECT_NE(r.err.find("missing.tga: No such file"), std::string::npos) << r.err;
}

// ---- check -----------------------------------------------------------------------------

struct CheckCase {
    // One file and what check must say about it, in both forms: the kinds are compared with the
    // JSON record, the message with the text report.
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::string> kinds;  // the findings expected; none: clean
    // A fragment that the text report must contain.
    const char* message;
};

// Builds an 8-bit grey file. The pixels are the raw bytes after the header, so with type 11 the
// caller passes RLE packets instead.
std::vector<uint8_t> grey(uint16_t w, uint16_t h, std::vector<uint8_t> pixels, uint8_t descriptor = 0,
                          uint8_t type = 3) {
    TgaFields f;
    f.imageType = type;
    f.pixelDepth = 8;
    f.width = w;
    f.height = h;
    f.descriptor = descriptor;
    return zuntest::makeTga(f, {}, pixels);
}

TEST(CliCheck, ReportsWhatIsWrongWithEachFile) {
    SKIP_WITHOUT_CORPUS();
    std::vector<uint8_t> cut = grey(4, 10, std::vector<uint8_t>(40, 9));
    cut.resize(18 + 14);  // three whole rows and half of the fourth
    std::vector<uint8_t> junk = grey(4, 2, std::vector<uint8_t>(8, 9));
    // Seven bytes are too few for a 26-byte footer, so they can only be counted as unknown.
    junk.insert(junk.end(), {1, 2, 3, 4, 5, 6, 7});
    std::vector<uint8_t> extended = grey(4, 2, std::vector<uint8_t>(8, 9));
    addExtension(&extended);
    // Each packet repeats one value 4 times, which is one row. The three packets fill 3 of the 10
    // rows and the data ends exactly between packets.
    std::vector<uint8_t> rleCut = grey(4, 10, std::vector<uint8_t>{0x83, 1, 0x83, 2, 0x83, 3}, 0, 11);
    TgaFields pal;
    pal.imageType = 1;
    pal.pixelDepth = 8;
    pal.width = 2;
    pal.height = 1;
    pal.colorMapType = 1;
    pal.colorMapLength = 2;
    pal.colorMapEntryBits = 24;
    TgaFields map8 = pal;
    map8.colorMapEntryBits = 8;
    TgaFields rgba;
    rgba.pixelDepth = 32;
    // The low four bits of the descriptor give the attribute bits per pixel: 8 for a full alpha
    // byte here, 1 for the single alpha bit of 16-bit colour below.
    rgba.descriptor = 8;
    TgaFields rgb16;
    rgb16.pixelDepth = 16;
    rgb16.descriptor = 1;
    TgaFields rgb16x8 = rgb16;
    rgb16x8.descriptor = 8;
    TgaFields greyAlpha = rgb16x8;
    greyAlpha.imageType = 3;
    const std::vector<CheckCase> cases = {
        {"clean", grey(4, 2, std::vector<uint8_t>(8, 9)), {}, "ok"},
        {"clean with extension area", extended, {}, "ok"},
        {"truncated", cut, {"truncated"}, "it holds 3 of 10 rows"},
        {"truncated RLE", rleCut, {"truncated"}, "it holds 3 of 10 rows"},
        {"bytes after the data", junk, {"trailingBytes"}, "7 bytes after the image data that are not a TGA 2.0 footer"},
        {"indices past the map",
         zuntest::makeTga(pal, {1, 2, 3, 4, 5, 6}, {1, 5}),
         {"paletteIndices"},
         "palette indices up to 5, beyond the colour map's 2 entries"},
        {"8-bit map entries",
         zuntest::makeTga(map8, {10, 20}, {0, 1}),
         {"paletteIndices", "colorMapEntries"},
         "colour map of 2 entries of 8 bits, which the module does not convert"},
        {"alpha all 0", zuntest::makeTga(rgba, {}, {1, 2, 3, 0}), {"alphaAllZero"}, "alpha is 0 throughout"},
        {"right to left", grey(2, 1, {1, 2}, 0x10), {"descriptorBits"}, "rows stored right to left"},
        {"interleaved", grey(2, 1, {1, 2}, 0x40), {"descriptorBits"}, "interleaving bits 6-7 set (1)"},
        {"16-bit alpha bit",
         zuntest::makeTga(rgb16, {}, {1, 0x80}),
         {"descriptorBits"},
         "declares 1 attribute bit (alpha in bit 15"},
        {"16-bit colour, 8 attribute bits",
         zuntest::makeTga(rgb16x8, {}, {1, 0x80}),
         {"descriptorBits"},
         "declares 8 attribute bits, which 16-bit pixels cannot hold (they have one, bit 15)"},
        {"16-bit grey and alpha",
         zuntest::makeTga(greyAlpha, {}, {9, 255}),
         {"misread", "descriptorBits"},
         "declares 8 attribute bits: the alpha byte of grey-and-alpha pixels, which the module reads as colour"},
    };
    TempDir dir;
    // Three files are checked at a time, so the records can finish out of order; the test requires
    // them in the order of the arguments.
    std::vector<std::string> args = {"check", "-j", "3", "--json"};
    for (size_t i = 0; i < cases.size(); ++i) {
        clitest::writeFile(dir / ("c" + std::to_string(i) + ".tga"), cases[i].file);
        args.push_back(dir / ("c" + std::to_string(i) + ".tga"));
    }
    const Result r = zuntga(args);
    EXPECT_EQ(r.status, 2) << r.err;
    const std::vector<nlohmann::json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), cases.size()) << r.out;
    for (size_t i = 0; i < cases.size(); ++i) {
        const CheckCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const nlohmann::json& j = records[i];
        EXPECT_EQ(j["file"], dir / ("c" + std::to_string(i) + ".tga"));  // in the order given
        std::vector<std::string> kinds;
        for (const nlohmann::json& f : j["findings"]) kinds.push_back(f["kind"]);
        // Compares the order of the findings as well as their kinds.
        EXPECT_EQ(kinds, c.kinds) << j.dump();
        EXPECT_EQ(j["clean"], c.kinds.empty());
        // Damage (status 2), or a file the module only shows otherwise (status 0, 2 with --strict).
        const bool damaged = std::any_of(c.kinds.begin(), c.kinds.end(), [](const std::string& k) {
            return k == "truncated" || k == "trailingBytes" || k == "paletteIndices" || k == "colorMapEntries" ||
                   k == "packetPastEnd";
        });
        EXPECT_EQ(j["damaged"], damaged);
        for (const nlohmann::json& f : j["findings"]) EXPECT_EQ(f["damage"], damaged) << f.dump();
        // The text form: one line per finding, or "ok".
        const Result one = zuntga({"check", dir / ("c" + std::to_string(i) + ".tga")});
        // Without --strict, findings that are not damage still end with status 0; with it, any
        // finding gives 2.
        EXPECT_EQ(one.status, damaged ? 2 : 0) << one.err;
        EXPECT_NE(one.out.find(c.message), std::string::npos) << one.out;
        EXPECT_EQ(zuntga({"check", "--strict", dir / ("c" + std::to_string(i) + ".tga")}).status,
                  c.kinds.empty() ? 0 : 2);
    }
    // Index 2 is the case "truncated", so the order of the table matters here. 14 bytes of 4-byte
    // rows make 3 whole rows, and the half row does not count.
    EXPECT_EQ(records[2]["rowsHeld"], 3);
    // Nothing is written anywhere.
    EXPECT_EQ(dir.list().size(), cases.size());
    // A file that is no TGA at all is an error record, and the others still come.
    const Result mixed = zuntga({"check", "--json", corpus("color.png"), dir / "c0.tga"});
    EXPECT_EQ(mixed.status, 2);
    const std::vector<nlohmann::json> m = jsonLines(mixed.out);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]["error"], "a PNG file, not TGA");
    EXPECT_EQ(m[1]["clean"], true);
}

// The text report has a line for every file named, in the order given: those that cannot be
// read at all (missing, empty, cut inside the header, not TGA) too, where the others are.
TEST(CliCheck, EveryNamedFileGetsItsLineInTheOrderGiven) {
    TempDir dir;
    clitest::writeFile(dir / "good.tga", grey(2, 1, {1, 2}));
    clitest::writeFile(dir / "empty.tga", {});
    clitest::writeFile(dir / "short.tga", std::vector<uint8_t>(10, 0));
    clitest::writeText(dir / "text.tga", "P5 not a TGA file at all, but text");
    std::vector<uint8_t> junk = grey(2, 1, {1, 2});
    junk.insert(junk.end(), {7, 7, 7});
    clitest::writeFile(dir / "junk.tga", junk);
    // good.tga is named twice on purpose: each mention gets a line of its own, and a repeated name
    // is not merged.
    const std::vector<std::string> names = {"good.tga", "empty.tga", "missing.tga", "short.tga",
                                            "text.tga", "junk.tga",  "good.tga"};
    std::vector<std::string> args = {"check", "-j", "4"};
    for (const std::string& n : names) args.push_back(dir / n);
    const Result r = zuntga(args);
    EXPECT_EQ(r.status, 2);
    std::istringstream lines(r.out);
    std::string line;
    // Lives outside the loop so that the count can be compared afterwards. Too many lines stop at
    // the bound inside the loop, too few fail after it.
    size_t i = 0;
    for (; std::getline(lines, line); ++i) {
        ASSERT_LT(i, names.size()) << r.out;
        EXPECT_EQ(line.rfind(dir / names[i] + ": ", 0), 0u) << "line " << i << ": " << line;
    }
    EXPECT_EQ(i, names.size()) << r.out;
    EXPECT_NE(r.out.find(dir / "empty.tga: empty file\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(dir / "good.tga: ok\n"), std::string::npos) << r.out;
}

// Names are escaped in every line the tool prints, as check and info print them: a newline in a
// name cannot forge a line, an escape sequence cannot reach the terminal; in errors, warnings
// and notes alike.
TEST(CliMessages, NamesAreEscapedInEveryLine) {
    SKIP_FOR_WINDOWS_TOOL("Windows names cannot hold control characters");
    TempDir dir;
    // The escape sequence in this name would set the window title of a terminal that received it
    // raw.
    const std::string missing = dir / "nonexist\x1b]0;T\x07.tga";
    Result r = zuntga({"check", missing});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nonexist\\x1b]0;T\\x07.tga: No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    // A bad file whose name would end its line and forge an "ok" one.
    const std::string forged = dir / "bad.tga\nzuntga: good.tga: ok";
    // Ten bytes are shorter than a header, so converting this file must fail and its name must
    // appear in an error.
    clitest::writeFile(forged, std::vector<uint8_t>(10, 0));
    TgaFields rgba;
    rgba.pixelDepth = 32;
    rgba.descriptor = 8;
    const std::string warned = dir / "w\x1b[2J.tga";
    // A single pixel with alpha 0 and real colours: the file converts, but with a warning that
    // carries its name.
    clitest::writeFile(warned, zuntest::makeTga(rgba, {}, {1, 2, 3, 0}));
    // The PNG that this run writes for the second file is read again below as the content of the
    // file to be skipped.
    r = zuntga({"convert", "-j", "1", forged, warned});
    EXPECT_EQ(r.status, 2);
    for (const std::string& text : {r.err, r.out}) EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    // One newline for each message. Printed raw, the newline in the first name would make three.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;  // an error and a warning
    EXPECT_NE(r.err.find("bad.tga\\x0azuntga: good.tga: ok: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("w\\x1b[2J.tga: warning: "), std::string::npos) << r.err;
    // A note: a file -r skips.
    clitest::writeFile(dir / "sub\x1b[2J.png", clitest::readFile(dir / "w\x1b[2J.png"));
    // The status is not checked, because the directory still contains the file that cannot be
    // converted. Only the note about the skipped file matters here.
    r = zuntga({"convert", "-r", "--to", "png", dir.path()});
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sub\\x1b[2J.png: skipped"), std::string::npos) << r.err;
}

// ---- Conversions -----------------------------------------------------------------------

RasterImage rgbImage(uint32_t w, uint32_t h, bool greyOnly, uint32_t colours) {
    // Cycles through the given number of distinct colours. As 37 is odd, c * 37 takes 256
    // different values before red repeats. From then on the c >> 8 terms shift green and blue, so
    // c and c + 256 still differ. For grey, all three samples are equal, which allows at most 256
    // levels.
    RasterImage image;
    image.width = w;
    image.height = h;
    image.layout = PixelLayout::Rgb;
    image.pixels.resize(size_t{w} * h * 3);
    for (size_t i = 0; i < size_t{w} * h; ++i) {
        const uint32_t c = static_cast<uint32_t>(i % colours);
        image.pixels[3 * i] = static_cast<uint8_t>(c * 37);
        image.pixels[3 * i + 1] = greyOnly ? static_cast<uint8_t>(c * 37) : static_cast<uint8_t>(c * 11 + (c >> 8));
        image.pixels[3 * i + 2] = greyOnly ? static_cast<uint8_t>(c * 37) : static_cast<uint8_t>(c * 5 + 3 * (c >> 8));
    }
    return image;
}

TEST(CliConvertTypes, EncodeTypeAndDecodeAlpha) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    clitest::writeFile(dir / "rgb.png", zunhost::encodePng(rgbImage(16, 8, false, 6)));
    clitest::writeFile(dir / "greyish.png", zunhost::encodePng(rgbImage(16, 8, true, 6)));
    // 40 x 20 = 800 pixels, enough for all 700 colours to appear.
    clitest::writeFile(dir / "many.png", zunhost::encodePng(rgbImage(40, 20, false, 700)));
    struct Case {
        const char* what;
        const char* input;
        const char* type;
        int status;
        // What info must report for the output; left empty where the encode fails and there is no
        // output.
        const char* colorType;
        const char* message;  // in stderr; "" for none
    };
    const std::vector<Case> cases = {
        {"rgb to grey", "rgb.png", "grey", 0, "grey", "rgb.png: warning: colours converted to grey (Rec. 601 luma)"},
        {"grey-looking rgb to grey", "greyish.png", "grey", 0, "grey", ""},
        {"6 colours to palette", "rgb.png", "palette", 0, "palette", ""},
        {"700 colours to palette", "many.png", "palette", 2, "",
         "many.png: the image has 700 colours; a palette holds at most 256"},
        {"grey tga to rgb", "GREY", "rgb", 0, "rgb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "GREY" stands for the corpus file; other inputs are names in the temporary directory.
        const std::string in = std::string(c.input) == "GREY" ? corpus("ubw8.tga") : dir / c.input;
        // The cases share one output name, so the previous result is removed; otherwise a failed
        // encode would appear to have written it.
        std::remove((dir / "out.tga").c_str());
        const Result r = zuntga({"encode", in, dir / "out.tga", "--type", c.type});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.message != '\0') {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            // An empty message means silence: converting an image whose samples are already grey
            // must not warn about lost colour.
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
        if (c.status != 0) {
            EXPECT_FALSE(clitest::exists(dir / "out.tga"));
            continue;
        }
        EXPECT_EQ(nlohmann::json::parse(zuntga({"info", "--json", dir / "out.tga"}).out)["colorType"], c.colorType);
    }
    // The grey levels are Rec. 601 luma; the palette keeps every colour exactly.
    ASSERT_EQ(zuntga({"-q", "encode", dir / "rgb.png", dir / "g.tga", "--type", "grey"}).status, 0);
    ASSERT_EQ(zuntga({"decode", dir / "g.tga", dir / "g.pgm"}).status, 0);
    // The same arguments give the same pixels again, so the source need not be decoded from the
    // PNG.
    const RasterImage src = rgbImage(16, 8, false, 6);
    const RasterImage g = zunhost::decodePnm(clitest::readFile(dir / "g.pgm"), kNoLimit);
    // The first six pixels are the six colours. The + 500 rounds to the nearest level: colour 1 is
    // (37, 11, 5), so 11063 + 6457 + 570 = 18090, and 18590 / 1000 gives 18.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(g.pixels[i],
                  (299 * src.pixels[3 * i] + 587 * src.pixels[3 * i + 1] + 114 * src.pixels[3 * i + 2] + 500) / 1000)
            << i;
    ASSERT_EQ(zuntga({"encode", dir / "rgb.png", dir / "p.tga", "--type", "palette"}).status, 0);
    ASSERT_EQ(zuntga({"decode", dir / "p.tga", dir / "p.ppm"}).status, 0);
    // Compares all samples, so a palette that merged or rounded colours would fail.
    EXPECT_EQ(zunhost::decodePnm(clitest::readFile(dir / "p.ppm"), kNoLimit).pixels, src.pixels);
    // decode --alpha drop: no alpha in the output.
    ASSERT_EQ(zuntga({"-q", "decode", corpus("utc32.tga"), dir / "a.pam", "--alpha", "drop"}).status, 0);
    EXPECT_EQ(zunhost::decodePnm(clitest::readFile(dir / "a.pam"), kNoLimit).layout, PixelLayout::Rgb);
    // convert --to png with TGA-only options warns that they do not apply.
    const Result w = zuntga({"convert", "--to", "png", "--rle", "-o", dir.path(), corpus("ubw8.tga")});
    // Options without effect are a warning and not an error, so the conversion still succeeds.
    EXPECT_EQ(w.status, 0);
    EXPECT_NE(w.err.find("warning: --rle applies to TGA outputs"), std::string::npos) << w.err;
}

TEST(CliMemory, TheLimitCoversTheWholePeakForOneFile) {
    SKIP_WITHOUT_CORPUS();
    // 128 x 128 RGB: 49152 bytes decoded, and as many again for the copy the module takes.
    TempDir dir;
    Result r = zuntga({"--max-memory", "60000", "decode", corpus("utc24.tga"), dir / "a.png"});
    // Decoding keeps one image of 49152 bytes, which fits in 60000.
    EXPECT_EQ(r.status, 0) << r.err;
    r = zuntga({"--max-memory", "60000", "encode", corpus("utc24.tga"), dir / "a.tga"});
    // The same image under the same limit fails here, because encoding needs both copies at once:
    // 2 x 49152 = 98304.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("needs 98304 bytes (49152 for the decoded image, 49152 for its converted copy), more than the "
                         "limit of 60000"),
              std::string::npos)
        << r.err;
    // From standard input the whole file is held in memory and counts as well: 62007 + 49152 =
    // 111159, above the 100000 allowed. Read from disk, the same image passed with a limit of
    // 60000.
    r = clitest::zuntgaWithInput(
        {"--max-memory", "100000", "decode", "-", dir / "b.png"},
        std::string(reinterpret_cast<const char*>(clitest::readFile(corpus("utc24.tga")).data()),
                    clitest::readFile(corpus("utc24.tga")).size()));
    EXPECT_EQ(r.status, 2);
    // The message must split the total into its parts, which shows that the input was counted and
    // not just the decoded image.
    EXPECT_NE(r.err.find("(62007 for the input in memory, 49152 for the decoded image)"), std::string::npos) << r.err;
}

}  // namespace
