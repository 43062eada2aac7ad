/*
 * Carries out info, decode, encode, convert and check, with the helpers they share. decode and
 * encode each fill one Conversion and convert fills one per input; convertOne reads the input,
 * checks the memory the copy will need and writes the output. convert and check spread their files
 * over threads with runParallel: convert's workers leave finished outputs in temporary files for
 * BatchCommit, and check's workers print in argument order under a mutex. Errors are reported
 * where they occur and become exit statuses, of which a run over several files returns the
 * highest.
 */
#include "tools/zuntga/commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "tools/hostlib/file_system.h"
#include "tools/zuntga/batch_commit.h"
#include "tools/zuntga/file_list.h"
#include "tools/zuntga/image_files.h"
#include "tools/zuntga/input_file.h"
#include "tools/zuntga/memory_limits.h"
#include "tools/zuntga/module_locator.h"
#include "tools/zuntga/tga_codec.h"
#include "tools/zuntga/tool_error.h"

namespace zuntool {

namespace {

// The version of the records `info --json` and `check --json` write (docs/json.md).
constexpr int kJsonSchema = 2;
// Files smaller than this decode too fast for a bar of their own.
constexpr uint64_t kOwnBarBytes = uint64_t{16} << 20;
// Finished outputs of a batch made durable together.
constexpr size_t kCommitGroup = 64;

// Null means the error is already reported; callers return kExitUsage without another message.
// Exceptions other than ToolError pass through.
std::unique_ptr<zunhost::PluginModule> moduleOrReport(const GlobalOptions& global, Reporter& reporter) {
    try {
        return loadModule(global.plugin);
    } catch (const ToolError& e) {
        reporter.error("", e.what());
        return nullptr;
    }
}

void reportWarnings(Reporter& reporter, const std::string& subject, const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) reporter.warning(subject, w);
}

// One line without indentation, as a record per line needs. The replace handler puts U+FFFD in
// place of bytes that are not UTF-8, which a TGA text field may hold; the default handler would
// throw.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The run-length encoded types are the plain ones plus 8: 2 is true-colour, 10 its RLE form.
const char* imageTypeName(uint8_t type) {
    switch (type) {
        case 1: return "colour-mapped";
        case 2: return "true-colour";
        case 3: return "grey";
        case 9: return "RLE colour-mapped";
        case 10: return "RLE true-colour";
        case 11: return "RLE grey";
        default: return "unknown";
    }
}

std::string orientationText(const TgaFacts& f) {
    return std::string(orientationName(f.orientation)) + (f.layout.rightToLeft() ? ", right-to-left" : "");
}

// The version is held times 100: 213 with letter b gives 2.13b, and 105 gives 1.05. A space or
// zero letter is written as a NUL, which ends the string early, so nothing follows the digits.
std::string versionText(const TgaExtension& e) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u%c", e.softwareVersion / 100u, e.softwareVersion % 100u,
                  e.softwareLetter == ' ' || e.softwareLetter == 0 ? '\0' : e.softwareLetter);
    return text;
}

// All six fields zero means no date, returned as an empty string, which infoText leaves out. One
// non-zero field is enough for the whole date to be written.
std::string dateText(const TgaExtension& e) {
    if (e.year == 0 && e.month == 0 && e.day == 0 && e.hour == 0 && e.minute == 0 && e.second == 0) return "";
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", e.year, e.month, e.day, e.hour, e.minute,
                  e.second);
    return text;
}

// Builds the text from the module's facts and the file's own header and trailer. Each line ends
// with a newline, so the caller adds none.
std::string infoText(const std::string& file, const TgaFacts& f) {
    const TgaLayout& l = f.layout;
    const zuntga::TgaHeader& h = l.header;
    std::string palette =
        f.colorType == ColorTypePalette ? std::to_string(f.paletteEntries) + " palette entries" : "no palette";
    std::string text = file + ": " + std::to_string(f.width) + " x " + std::to_string(f.height) + ", " +
                       colorTypeName(f.colorType) + ", " + std::to_string(f.bitsPerPixel) + " bits per pixel (" +
                       std::to_string(f.storedBits) + " stored), " + (f.alpha ? "alpha" : "no alpha") + ", " +
                       orientationText(f) + ", " + palette + ", " + (f.rle ? "RLE" : "uncompressed") + "\n";
    // A colour map is passed over only when both its type and its length are 0. A map of type 0
    // with 5 entries is still listed, as (type 0), because any type but 1 is named.
    text +=
        "  image type " + std::to_string(h.imageType) + " (" + imageTypeName(h.imageType) + "), origin " +
        std::to_string(h.xOrigin) + ", " + std::to_string(h.yOrigin) + ", attribute bits " +
        std::to_string(l.attributeBits()) + ", " +
        (h.colorMapType == 0 && h.colorMapLength == 0
             ? std::string("no colour map")
             : "colour map" + (h.colorMapType == 1 ? std::string() : " (type " + std::to_string(h.colorMapType) + ")") +
                   ": first entry " + std::to_string(h.colorMapFirst) + ", " + std::to_string(h.colorMapLength) +
                   " entries of " + std::to_string(h.colorMapEntryBits) + " bits") +
        "\n";
    if (!l.imageId.empty()) {
        bool isText = false;
        const std::string id = imageIdText(l.imageId, &isText);
        text += "  image ID: " + (isText ? "\"" + id + "\"" : "hex " + id) + "\n";
    }
    if (l.hasFooter) {
        text += "  TGA 2.0 footer: extension area " +
                (l.hasExtension ? "at " + std::to_string(l.extensionOffset) : std::string("none")) +
                ", developer area " +
                (l.developerOffset != 0 ? "at " + std::to_string(l.developerOffset) : std::string("none")) + "\n";
    }
    if (l.hasExtension) {
        const TgaExtension& e = l.extension;
        // A field that is empty gets no line, so dateText's empty result hides the date.
        auto add = [&text](const char* name, const std::string& value) {
            if (!value.empty()) text += std::string("  ") + name + ": " + value + "\n";
        };
        add("author", e.author);
        std::string comments = e.comments;
        // Line breaks become slashes, to keep the comments on one output line. The step of 3 is
        // the length of the replacement, so the search resumes just after it.
        for (size_t at = 0; (at = comments.find('\n', at)) != std::string::npos; at += 3)
            comments.replace(at, 1, " / ");
        add("comments", comments);
        add("date", dateText(e));
        add("job", e.jobName);
        if (e.jobHours != 0 || e.jobMinutes != 0 || e.jobSeconds != 0) {
            char t[40];
            std::snprintf(t, sizeof t, "%u:%02u:%02u", e.jobHours, e.jobMinutes, e.jobSeconds);
            add("job time", t);
        }
        add("software", e.software + (e.softwareVersion != 0 ? " " + versionText(e) : ""));
        char more[200];
        std::snprintf(more, sizeof more, "key colour 0x%08x, pixel aspect %u:%u, gamma %u/%u, attributes type %u",
                      e.keyColor, e.aspectNumerator, e.aspectDenominator, e.gammaNumerator, e.gammaDenominator,
                      e.attributesType);
        text += std::string("  ") + more + "\n";
        text += std::string("  postage stamp: ") + (e.postageStampOffset != 0 ? "yes" : "no") +
                ", scan-line table: " + (e.scanLineOffset != 0 ? "yes" : "no") +
                ", colour-correction table: " + (e.colorCorrectionOffset != 0 ? "yes" : "no") + "\n";
    }
    return text;
}

// Starts every JSON record. A name that is not valid UTF-8 cannot go into JSON unchanged:
// jsonSafeName escapes its bad bytes in "file", and "fileHex" gives all its bytes exactly. For the
// two bytes 61 ff, file is a\xff and fileHex is 61ff.
nlohmann::json fileRecord(const std::string& file) {
    nlohmann::json j;
    j["schema"] = kJsonSchema;
    bool valid = true;
    j["file"] = jsonSafeName(file, &valid);
    if (!valid) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : file) {
            hex.push_back(digits[c >> 4]);
            hex.push_back(digits[c & 15]);
        }
        j["fileHex"] = hex;
    }
    return j;
}

nlohmann::json infoJson(const std::string& file, const TgaFacts& f) {
    const TgaLayout& l = f.layout;
    const zuntga::TgaHeader& h = l.header;
    nlohmann::json j = fileRecord(file);
    j["width"] = f.width;
    j["height"] = f.height;
    j["colorType"] = f.colorType == ColorTypeRgb       ? "rgb"
                     : f.colorType == ColorTypePalette ? "palette"
                     : f.colorType == ColorTypeGray    ? "grey"
                                                       : "unknown";
    j["bitsPerPixel"] = f.bitsPerPixel;
    j["storedBitsPerPixel"] = f.storedBits;
    j["alpha"] = f.alpha;
    j["rowOrder"] = orientationName(f.orientation);
    j["columnOrder"] = l.rightToLeft() ? "right-to-left" : "left-to-right";
    j["paletteEntries"] = f.paletteEntries;
    j["rle"] = f.rle;
    j["lineBytes"] = f.lineBytes;
    j["imageType"] = h.imageType;
    bool isText = false;
    const std::string id = imageIdText(l.imageId, &isText);
    j["imageId"] = id;
    j["imageIdEncoding"] = isText ? "text" : "hex";
    j["xOrigin"] = h.xOrigin;
    j["yOrigin"] = h.yOrigin;
    j["descriptor"] = h.descriptor;
    j["attributeBits"] = l.attributeBits();
    j["colorMap"] = {{"type", h.colorMapType},
                     {"first", h.colorMapFirst},
                     {"length", h.colorMapLength},
                     {"entryBits", h.colorMapEntryBits}};
    // Written as null when there is none, so that the key is present for each file; extension
    // below follows the same rule.
    if (l.hasFooter) {
        j["footer"] = {{"extensionOffset", l.extensionOffset}, {"developerOffset", l.developerOffset}};
    } else {
        j["footer"] = nullptr;
    }
    if (l.hasExtension) {
        const TgaExtension& e = l.extension;
        nlohmann::json x;
        x["size"] = e.size;
        x["author"] = e.author;
        x["comments"] = e.comments;
        x["date"] = dateText(e);
        x["jobName"] = e.jobName;
        x["jobTime"] = {e.jobHours, e.jobMinutes, e.jobSeconds};
        x["software"] = e.software;
        // Version 0 counts as not set and gives an empty string rather than 0.00.
        x["softwareVersion"] = e.softwareVersion != 0 ? versionText(e) : "";
        x["keyColor"] = e.keyColor;
        x["pixelAspect"] = {e.aspectNumerator, e.aspectDenominator};
        x["gamma"] = {e.gammaNumerator, e.gammaDenominator};
        x["attributesType"] = e.attributesType;
        x["postageStamp"] = e.postageStampOffset != 0;
        x["scanLineTable"] = e.scanLineOffset != 0;
        x["colorCorrectionTable"] = e.colorCorrectionOffset != 0;
        j["extension"] = x;
    } else {
        j["extension"] = nullptr;
    }
    return j;
}

// A failed file's record: the file keys as in any other, with error and status in place of the
// facts.
nlohmann::json errorJson(const std::string& file, const ToolError& e) {
    nlohmann::json j = fileRecord(file);
    j["error"] = e.what();
    j["status"] = e.status();
    return j;
}

DecodeOptions decodeOptions(const GlobalOptions& global, bool partial) {
    DecodeOptions o;
    o.partial = partial;
    o.maxMemory = global.maxMemory;
    return o;
}

// Bytes of the converted copy that writing `kind` makes of a decoded image (the host image
// the module takes, a 16-bit reduction, an image without its alpha).
uint64_t copyBytes(uint64_t pixels, zunhost::PixelLayout layout, uint32_t bitDepth, FileKind kind,
                   const std::string& type, bool dropAlpha) {
    using zunhost::PixelLayout;
    // For TGA the host copy takes 3 bytes a pixel from a colour source, else 1. 1000 RGB pixels
    // need 3000 bytes; with type grey, another 3000 for the conversion, 6000 in all.
    if (kind == FileKind::Tga) {
        const bool rgbSource = layout == PixelLayout::Rgb || layout == PixelLayout::Rgba;
        uint64_t host = pixels * (rgbSource ? 3 : 1);
        // The nested choice names the source's own kind; asking for that kind again needs no
        // conversion and adds nothing.
        if (!type.empty() && type != (rgbSource ? "rgb" : layout == PixelLayout::Palette ? "palette" : "grey"))
            host += pixels * 3;  // the blue, green, red form the conversion goes through
        return host + (bitDepth == 16 ? pixels * zunhost::samplesPerPixel(layout) : 0);
    }
    // Outside TGA at most one copy is counted, and for 16-bit sources it is the reduction, whether
    // or not alpha is dropped.
    if (bitDepth == 16) return pixels * zunhost::samplesPerPixel(layout);
    return dropAlpha ? pixels * 3 : 0;
}

// Takes an RGBA image with one byte a sample; the caller checks the layout. Pixel 2 is read from
// bytes 8 to 10 and written to bytes 6 to 8, and byte 11, its alpha, is left behind.
zunhost::RasterImage withoutAlpha(const zunhost::RasterImage& image) {
    zunhost::RasterImage out;
    out.width = image.width;
    out.height = image.height;
    out.layout = zunhost::PixelLayout::Rgb;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    out.pixels.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) out.pixels[3 * i + c] = image.pixels[4 * i + c];
    return out;
}

// All that one conversion needs, filled by the run functions before convertOne sees it. The
// defaults suit encode and convert, which take any input and keep alpha; decode changes both.
struct Conversion {
    std::string input;
    OutputTarget output;
    EncodeOptions encode;
    DecodeOptions decode;
    InputsTaken taken = InputsTaken::Any;
    bool dropAlpha = false;
};

// One conversion: read the input, write the output. Errors are reported with the file they
// concern, warnings with the input; the result is the exit status.
int convertOne(const zunhost::PluginModule& module, const Conversion& c, Reporter& reporter,
               Commit commit = Commit::Now, zunhost::AtomicFile* pending = nullptr) {
    const std::string inName = displayName(c.input);
    const std::string outName = c.output.toStdout() ? "standard output" : c.output.path;
    try {
        // Both tests come before the input is read, so a refused output costs no decoding. They
        // are reported under the output's name, since that is what must change.
        refuseOverwritingInput(c.input, c.output.path);
        // Links are resolved first, so the test looks at the file that would be replaced.
        if (c.output.noClobber && !c.output.toStdout() && zunhost::examine(zunhost::resolveLinks(c.output.path)).exists)
            throw ToolError(kExitOutput, "exists; not replaced (--no-clobber)");
    } catch (const ToolError& e) {
        reporter.error(outName, e.what());
        return e.status();
    }
    InputFile in;
    zunhost::RasterImage image;
    std::vector<std::string> warnings;
    try {
        in.open(c.input, c.decode.maxMemory);
        DecodeOptions decode = c.decode;
        // Bytes of the input already in memory count against the same limit as the decoded image.
        decode.heldBytes = in.heldBytes();
        const FileKind kind = c.output.kind;
        const std::string type = c.encode.type;
        const bool dropAlpha = c.dropAlpha;
        // Gives the decoder the size of the copy that writing will make, worked out from the
        // file's facts. The values are captured by copy, so the callback does not depend on these
        // locals.
        decode.alsoNeeds = [kind, type, dropAlpha](const TgaFacts& f) {
            const zunhost::PixelLayout layout = f.colorType == ColorTypePalette ? zunhost::PixelLayout::Palette
                                                : f.colorType == ColorTypeGray  ? zunhost::PixelLayout::Gray
                                                : f.bitsPerPixel == 32          ? zunhost::PixelLayout::Rgba
                                                                                : zunhost::PixelLayout::Rgb;
            // One factor is widened first: 70000 x 70000 is 4900000000, more than 32 bits hold.
            return copyBytes(uint64_t{f.width} * f.height, layout, 8, kind, type, dropAlpha && f.bitsPerPixel == 32);
        };
        // A single conversion gets its own bar only on a terminal, and only for input held in
        // memory or of 16 MiB and more. With `pending` set it is part of a batch, whose bar is
        // already running.
        if (reporter.onTerminal() && (in.inMemory() || in.size() >= kOwnBarBytes) && !pending) {
            reporter.startProgress(1, 0);
            // Reading fills the first half: at done == total the bar stands at total of 2 * total.
            // For TGA outputs, writing continues from there to the end.
            decode.progress = [&reporter](uint64_t done, uint64_t total) { reporter.setProgress(done, 2 * total); };
        }
        bool isTga = false;
        image = loadImage(module, in, c.taken, decode, &warnings, nullptr, &isTga);
        if (!isTga) {
            in.releaseBytes();
            const uint64_t copy = copyBytes(uint64_t{image.width} * image.height, image.layout, image.bitDepth, kind,
                                            type, dropAlpha && image.hasAlpha());
            // An input that is not TGA has its size checked here, once the image is loaded and its
            // layout and bit depth are known.
            if (decode.heldBytes + image.byteSize() + copy > usableMemory(decode.maxMemory))
                throw ToolError(kExitBadInput,
                                memoryNeedMessage(image.width, image.height, decode.heldBytes, image.byteSize(), copy,
                                                  usableMemory(decode.maxMemory)));
        }
    } catch (const ToolError& e) {
        reporter.finishProgress();
        reportWarnings(reporter, inName, warnings);
        reporter.error(inName, e.what());
        return e.status();
    } catch (const std::exception& e) {
        reporter.finishProgress();
        reporter.error(inName, allocationFailureMessage(e));
        return kExitBadInput;
    }
    try {
        // Only RGBA images have the four samples a pixel that withoutAlpha relies on; others pass
        // unchanged. Assigning over `image` leaves only the smaller one for the encoder.
        if (c.dropAlpha && image.layout == zunhost::PixelLayout::Rgba) image = withoutAlpha(image);
    } catch (const std::exception& e) {
        reporter.error(inName, allocationFailureMessage(e));
        return kExitBadInput;
    }
    reportWarnings(reporter, inName, warnings);
    warnings.clear();
    EncodeOptions encode = c.encode;
    if (reporter.onTerminal() && (in.inMemory() || in.size() >= kOwnBarBytes) && !pending &&
        c.output.kind == FileKind::Tga)
        encode.progress = [&reporter](uint64_t done, uint64_t total) { reporter.setProgress(total + done, 2 * total); };
    try {
        saveImage(module, c.output, image, encode, &warnings, commit, pending);
    } catch (const ToolError& e) {
        reporter.finishProgress();
        reportWarnings(reporter, inName, warnings);
        // saveImage can fail because of either file: a bad-input status blames the input, any
        // other the output.
        reporter.error(e.status() == kExitBadInput ? inName : outName, e.what());
        return e.status();
    } catch (const std::exception& e) {
        reporter.finishProgress();
        reporter.error(inName, allocationFailureMessage(e));
        return kExitBadInput;
    }
    reporter.finishProgress();
    reportWarnings(reporter, inName, warnings);
    return kExitSuccess;
}

// Cuts the folder and the last extension: a/b.tar.gz gives b.tar. A name whose only dot comes
// first, such as .tga, is kept whole, or nothing would be left of it.
std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of(zunhost::kPathSeparators);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// For the current folder the name stands alone; a folder that already ends in a separator gets no
// second one: out/ and a.png give out/a.png.
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return zunhost::isPathSeparator(dir.back()) ? dir + name : dir + "/" + name;
}

// 0 asks for one thread per core; hardware_concurrency may itself return 0 when it cannot tell,
// hence the lower bound of 1. The result is at most the number of items and at least 1: 8 asked
// for 3 items gives 3, and no items give 1.
unsigned threadCount(unsigned asked, size_t items) {
    unsigned threads = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(items, 1)));
}

// Runs `work(i)` for every i below `count` on `threads` threads.
template <typename Work>
void runParallel(size_t count, unsigned threads, Work work) {
    // The one piece of shared state: each fetch-and-add hands an index to exactly one thread, so
    // the work spreads by itself when items differ in size.
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // `work` must not throw: an exception leaving a pool thread ends the program.
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker too: 4 threads are 3 here and the caller.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    // Nothing returns before the last item is done, which the callers rely on: their lambdas refer
    // to their local variables.
    for (std::thread& t : pool) t.join();
}

// Tells whether a well-formed UTF-8 character starts at `i`, which must be inside the string;
// *length is written only on success.
bool isValidUtf8Sequence(const std::string& s, size_t i, size_t* length) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 110 means 2 bytes, 1110 means 3, 11110 means 4. A
    // continuation byte or anything from 0xF8 up gives 0 and is refused.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The payload bits of the lead byte come first, then 6 from each following byte: c3 a9 gives
    // 3, then 3 x 64 + 41 = 233, U+00E9.
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 2) return false;
        cp = (cp << 6) | (d & 0x3Fu);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    *length = n;
    return true;
}

}  // namespace

// Copies valid characters whole and writes any other byte as \x and two hex digits. *valid tells
// the caller whether that happened, since the result alone cannot: a name may contain the
// characters \xff itself.
std::string jsonSafeName(const std::string& name, bool* valid) {
    *valid = true;
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < name.size();) {
        size_t n = 0;
        if (isValidUtf8Sequence(name, i, &n)) {
            out.append(name, i, n);
            i += n;
        } else {
            *valid = false;
            const unsigned char c = static_cast<unsigned char>(name[i]);
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
            // Only one byte is passed over, so a valid character right after a bad byte is still
            // recognised.
            ++i;
        }
    }
    return out;
}

int runInfo(const GlobalOptions& global, const InfoArgs& args, Reporter& reporter) {
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    int status = kExitSuccess;
    for (const std::string& file : args.files) {
        const std::string name = displayName(file);
        try {
            InputFile in;
            in.open(file, global.maxMemory);
            if (in.kind() != ContentKind::Tga) {
                const std::string what = in.kind() == ContentKind::Png   ? "PNG"
                                         : in.kind() == ContentKind::Pnm ? "PNM/PAM"
                                                                         : in.otherFormat();
                throw ToolError(kExitBadInput, "a " + what + " file, not TGA");
            }
            const TgaFacts facts = inspectTga(*module, in.tgaSource());
            if (args.json)
                std::cout << dump(infoJson(name, facts)) << '\n';
            else
                std::cout << infoText(name, facts);
        } catch (const ToolError& e) {
            reporter.error(name, e.what());
            if (args.json) std::cout << dump(errorJson(name, e)) << '\n';
            status = std::max(status, e.status());
        }
    }
    std::cout.flush();
    return status;
}

int runDecode(const GlobalOptions& global, const DecodeArgs& args, Reporter& reporter) {
    // --to wins over the output's name, so out.dat with --to png writes PNG.
    const FileKind kind = !args.to.empty() ? kindFromType(args.to) : kindFromName(args.output);
    if (kind == FileKind::Unknown || kind == FileKind::Tga) {
        reporter.error(args.output == "-" ? "standard output" : args.output,
                       args.output == "-" ? "name the output type with --to png|pam|ppm|pgm"
                                          : "unknown output type; decode writes .png, .pam, .ppm or .pgm (or --to)");
        return kExitUsage;
    }
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    Conversion c;
    c.input = args.input;
    c.output = OutputTarget{args.output, kind, global.noClobber};
    c.decode = decodeOptions(global, args.partial);
    c.taken = InputsTaken::TgaOnly;
    c.dropAlpha = args.alpha == "drop";
    return convertOne(*module, c, reporter);
}

int runEncode(const GlobalOptions& global, const EncodeArgs& args, Reporter& reporter) {
    if (args.output != "-" && kindFromName(args.output) != FileKind::Tga) {
        reporter.error(args.output,
                       "encode writes TGA files: the output's name must end in .tga (or be - for standard output)");
        return kExitUsage;
    }
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    Conversion c;
    c.input = args.input;
    c.output = OutputTarget{args.output, FileKind::Tga, global.noClobber};
    c.decode = decodeOptions(global, false);
    c.encode.depth = args.depth;
    c.encode.depthGiven = args.depthGiven;
    c.encode.rle = args.rle;
    c.encode.type = args.type;
    return convertOne(*module, c, reporter);
}

int runConvert(const GlobalOptions& global, const ConvertArgs& args, Reporter& reporter) {
    FileListOptions listOptions;
    listOptions.recursive = args.recursive;
    listOptions.filesFrom = args.filesFrom;
    listOptions.nulSeparated = args.nulSeparated;
    if (!args.shard.empty() && !parseShard(args.shard, &listOptions.shardIndex, &listOptions.shardCount)) {
        reporter.error("", "--shard takes K/N with 1 <= K <= N, not " + args.shard);
        return kExitUsage;
    }
    if (args.files.empty() && args.filesFrom.empty()) {
        reporter.error("", "convert needs files (FILE... or --files-from LIST)");
        return kExitUsage;
    }
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    // Unknown is allowed here: it leaves the direction to each input, decided in the loop below. A
    // .tga name then becomes PNG and anything else TGA.
    const FileKind toKind = kindFromType(args.to);
    if (toKind != FileKind::Unknown && toKind != FileKind::Tga && (args.rle || args.depthGiven || !args.type.empty()))
        reporter.warning("", std::string(args.rle          ? "--rle"
                                         : args.depthGiven ? "--depth"
                                                           : "--type") +
                                 " applies to TGA outputs; --to " + args.to + " writes none");

    if (!args.outputDir.empty()) {
        // The output directory is made when missing, as the user named it for the outputs.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(args.outputDir), ec);
        if (ec || !zunhost::examine(args.outputDir).isDirectory) {
            reporter.error(args.outputDir, ec ? ec.message() : "not a directory");
            return kExitOutput;
        }
    }
    std::vector<std::string> problems;
    std::vector<BatchInput> inputs;
    try {
        inputs = buildFileList(args.files, listOptions, &problems);
    } catch (const ToolError& e) {
        reporter.error("", e.what());
        return e.status();
    }
    int status = kExitSuccess;
    for (const std::string& p : problems) {
        reporter.error("", p);
        status = std::max(status, static_cast<int>(kExitBadInput));
    }

    struct Job {
        Conversion conversion;
        uint64_t bytes = 0;
        int status = kExitSuccess;
    };
    std::vector<Job> jobs;
    std::set<std::string> outputs;
    size_t skipped = problems.size();
    for (const BatchInput& input : inputs) {
        const FileKind kind = toKind != FileKind::Unknown                 ? toKind
                              : kindFromName(input.path) == FileKind::Tga ? FileKind::Png
                                                                          : FileKind::Tga;
        std::string dir;
        if (args.outputDir.empty()) {
            dir = zunhost::directoryOf(input.path);
        } else {
            dir = args.outputDir;
            // Keeps the tree under the output folder: relative sub/a.tga with -o out gives
            // out/sub, and as PNG the output out/sub/a.png.
            const size_t slash = input.relative.find_last_of('/');
            if (slash != std::string::npos) dir = joinPath(dir, input.relative.substr(0, slash));
        }
        const std::string output = joinPath(dir, stemOf(input.path) + "." + kindExtension(kind));
        // Inputs that differ only in extension meet here: x.png and x.pam, both going to x.tga.
        // The first keeps the name; later ones are reported, or two workers would write the same
        // file.
        if (!outputs.insert(output).second) {
            reporter.error(input.path, "its output " + output + " is also the output of another input; skipped");
            status = std::max(status, static_cast<int>(kExitUsage));
            ++skipped;
            continue;
        }
        Job job;
        job.conversion.input = input.path;
        job.conversion.output = OutputTarget{output, kind, global.noClobber};
        job.conversion.decode = decodeOptions(global, args.partial);
        job.conversion.encode.depth = args.depth;
        job.conversion.encode.depthGiven = args.depthGiven;
        job.conversion.encode.rle = args.rle;
        job.conversion.encode.type = args.type;
        job.bytes = std::max<uint64_t>(input.bytes, 1);
        jobs.push_back(std::move(job));
    }

    const unsigned threads = threadCount(args.jobs, jobs.size());
    const auto start = std::chrono::steady_clock::now();
    uint64_t totalBytes = 0;
    for (const Job& j : jobs) totalBytes += j.bytes;
    reporter.startProgress(totalBytes, jobs.size());
    // The job's status may be changed to a failure here, after convertOne has succeeded, when the
    // commit reports an error. Jobs are found by index, so the vector must not be changed from now
    // on.
    BatchCommit commit(kCommitGroup, [&](size_t i, const std::string& error) {
        if (!error.empty()) {
            reporter.error(jobs[i].conversion.output.path, error);
            jobs[i].status = kExitOutput;
        }
    });
    std::set<std::string> madeDirs;
    std::mutex dirsMutex;
    runParallel(jobs.size(), threads, [&](size_t i) {
        // Each file gets its own module instance (inside convertOne); instances share nothing.
        Job& job = jobs[i];
        const std::string dir = zunhost::directoryOf(job.conversion.output.path);
        {
            // The lock is held while the folder is made, so another worker with the same folder
            // cannot go ahead before it exists.
            std::lock_guard<std::mutex> lock(dirsMutex);
            if (madeDirs.insert(dir).second) {
                std::error_code ec;
                std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
            }
        }
        zunhost::AtomicFile pending;
        job.status = convertOne(*module, job.conversion, reporter, Commit::Deferred, &pending);
        // A success without a temporary file has nothing left to commit. The rest move into
        // `commit`, which then owns them.
        if (job.status == kExitSuccess && !pending.temporaryPath().empty()) commit.add(i, std::move(pending));
        reporter.advance(job.bytes, 1);
    });
    // Outputs of an incomplete last group are committed here. It must come before the count below,
    // because a late error turns a job's status into a failure.
    commit.flush();
    reporter.finishProgress();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t failed = 0;
    for (const Job& j : jobs) {
        if (j.status != kExitSuccess) ++failed;
        status = std::max(status, j.status);
    }
    // With 10 jobs of which 2 fail and 1 input skipped, the line says converted 8 of 11 files, 3
    // failed.
    const size_t total = jobs.size() + skipped;
    char summary[200];
    std::snprintf(summary, sizeof summary, "converted %zu of %zu files, %zu failed, in %.2f s on %u thread%s",
                  jobs.size() - failed, total, failed + skipped, seconds, threads, threads == 1 ? "" : "s");
    std::cout << summary << std::endl;
    return status;
}

namespace {

struct Finding {
    std::string kind, message;
};

// An empty result means nothing to report. The tests are independent apart from the first pair, so
// a file can have several findings, up to three of them of kind descriptorBits.
std::vector<Finding> findingsOf(const DecodedTga& d) {
    std::vector<Finding> out;
    const TgaLayout& l = d.facts.layout;
    const zuntga::TgaHeader& h = l.header;
    // Bytes after the image are looked for only when it is whole. With the data ending at 988 and
    // the trailer starting at 1000, 12 bytes are reported; equal offsets report none.
    if (d.truncated) {
        out.push_back({"truncated", "file ends early (truncated): it holds " + std::to_string(d.rowsHeld) + " of " +
                                        std::to_string(d.facts.height) + " rows"});
    } else if (d.dataEnd < l.trailerStart) {
        out.push_back(
            {"trailingBytes", std::to_string(l.trailerStart - d.dataEnd) +
                                  " bytes after the image data that are not a TGA 2.0 footer or extension area"});
    }
    if (d.indicesBeyondMap)
        out.push_back({"paletteIndices", "palette indices up to " + std::to_string(d.highestIndex) +
                                             ", beyond the colour map's " + std::to_string(d.facts.paletteEntries) +
                                             " entries (shown black)"});
    const uint8_t bits = h.colorMapEntryBits;
    if (h.colorMapType == 1 && h.colorMapLength != 0 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        out.push_back({"colorMapEntries", "colour map of " + std::to_string(h.colorMapLength) + " entries of " +
                                              std::to_string(bits) + " bits, which the module does not convert"});
    if (d.alphaAllZero) out.push_back({"alphaAllZero", "32-bit file whose alpha is 0 throughout (fully transparent)"});
    if (l.rightToLeft())
        out.push_back({"descriptorBits",
                       "rows stored right to left (descriptor bit 4): the module delivers them as stored; zuntga "
                       "decode mirrors them"});
    if (l.interleave() != 0)
        out.push_back({"descriptorBits",
                       "interleaving bits 6-7 set (" + std::to_string(l.interleave()) + "), which the module ignores"});
    const uint8_t attr = l.attributeBits();
    // No attribute bits, or 8 at 32 bits per pixel, is the ordinary case and gives no finding.
    if (attr != 0 && !(h.pixelDepth == 32 && attr == 8)) {
        const std::string count = std::to_string(attr) + " attribute bit" + (attr == 1 ? "" : "s");
        // At 32 bits per pixel only the bit of value 8 decides the wording: a count of 4 is
        // described as no alpha, 9 as 8 bits of alpha.
        std::string what;
        if (h.pixelDepth == 16 || h.pixelDepth == 15)
            what = "declares " + count + " (alpha in bit 15 of each pixel), which the module ignores";
        else if (h.pixelDepth == 32)
            what = "declares " + count + "; the module reads " + ((attr & 8) != 0 ? "8 bits of alpha" : "no alpha");
        else
            what = "declares " + count + " at " + std::to_string(h.pixelDepth) +
                   " bits per pixel, which the module ignores";
        out.push_back({"descriptorBits", what});
    }
    return out;
}

}  // namespace

int runCheck(const GlobalOptions& global, const CheckArgs& args, Reporter& reporter) {
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    struct Result {
        std::string text;
        int status = kExitSuccess;
        uint64_t bytes = 1;
    };
    std::vector<Result> results(args.files.size());
    uint64_t totalBytes = 0;
    for (size_t i = 0; i < args.files.size(); ++i) {
        const zunhost::ExistingFile st =
            args.files[i] != "-" ? zunhost::examine(args.files[i]) : zunhost::ExistingFile{};
        if (st.exists) results[i].bytes = std::max<uint64_t>(1, st.size);
        totalBytes += results[i].bytes;
    }
    const unsigned threads = threadCount(args.jobs, args.files.size());
    reporter.startProgress(totalBytes, args.files.size());
    std::mutex outMutex;
    size_t nextToPrint = 0;
    std::vector<bool> ready(args.files.size(), false);
    runParallel(args.files.size(), threads, [&](size_t i) {
        const std::string name = displayName(args.files[i]);
        Result& r = results[i];
        try {
            InputFile in;
            in.open(args.files[i], global.maxMemory);
            if (in.kind() != ContentKind::Tga) {
                const std::string what = in.kind() == ContentKind::Png   ? "PNG"
                                         : in.kind() == ContentKind::Pnm ? "PNM/PAM"
                                                                         : in.otherFormat();
                throw ToolError(kExitBadInput, "a " + what + " file, not TGA");
            }
            // Partial decoding is on, so that a truncated file yields a finding with its row
            // counts rather than an error.
            DecodeOptions o = decodeOptions(global, true);
            o.rowByRow = true;
            // The rows are examined as they come and no whole image is kept, which limits memory
            // when many threads run.
            o.holdImage = false;
            o.heldBytes = in.heldBytes();
            const DecodedTga d = decodeTga(*module, in.tgaSource(), o);
            const std::vector<Finding> findings = findingsOf(d);
            r.status = findings.empty() ? kExitSuccess : kExitBadInput;
            if (args.json) {
                nlohmann::json j = fileRecord(name);
                j["clean"] = findings.empty();
                j["findings"] = nlohmann::json::array();
                for (const Finding& f : findings) j["findings"].push_back({{"kind", f.kind}, {"message", f.message}});
                if (d.truncated) {
                    j["rowsHeld"] = d.rowsHeld;
                    j["rows"] = d.facts.height;
                }
                r.text = dump(j) + "\n";
            } else if (findings.empty()) {
                r.text = name + ": ok\n";
            } else {
                for (const Finding& f : findings) r.text += name + ": " + f.message + "\n";
            }
        } catch (const ToolError& e) {
            reporter.error(name, e.what());
            r.status = e.status();
            if (args.json) r.text = dump(errorJson(name, e)) + "\n";
        } catch (const std::exception& e) {
            // Any other exception, such as a failed allocation, is turned into a ToolError so that
            // it is reported and recorded in the same way, and does not leave the worker thread.
            const ToolError failure(kExitBadInput, allocationFailureMessage(e));
            reporter.error(name, failure.what());
            r.status = failure.status();
            if (args.json) r.text = dump(errorJson(name, failure)) + "\n";
        }
        reporter.advance(r.bytes, 1);
        // Results in the order of the arguments, each as soon as those before it are out.
        std::lock_guard<std::mutex> lock(outMutex);
        // Set also for a failed file. If file 2 finishes first it waits in results; once 0 and 1
        // are ready, whoever finishes last prints all that are due.
        ready[i] = true;
        while (nextToPrint < results.size() && ready[nextToPrint]) std::cout << results[nextToPrint++].text;
        std::cout.flush();
    });
    reporter.finishProgress();
    int status = kExitSuccess;
    // Read after runParallel has joined its threads, so no lock is needed.
    for (const Result& r : results) status = std::max(status, r.status);
    return status;
}

}  // namespace zuntool
