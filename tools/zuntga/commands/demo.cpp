// zuntga demo: draws the chart, writes it in every form the module writes, reads each file
// back through the module, checks the pixels, writes a PNG preview of each, and prints a table.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "zunhost/output_file.h"
#include "zunhost/file_system.h"
#include "zunhost/memory_stream.h"
#include "tools/zuntga/commands/command_common.h"
#include "tools/zuntga/commands/commands.h"
#include "zunhost/image_files.h"
#include "tools/zuntga/system/module_locator.h"
#include "tools/zuntga/commands/test_chart.h"
#include "zunhost/errors.h"
#include "zunhost/utf8_text.h"

namespace zuntool {

namespace {

// A formatted line on standard output, through std::cout (whose writes are checked). MinGW's
// C++ library formats as the GNU C library does (%zu too).
#if defined(__MINGW32__)
#  define ZUNTGA_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#else
#  define ZUNTGA_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#endif
// Formats in two passes: the first vsnprintf, given no buffer, only measures, and the second fills
// a string of that length plus one for the terminating NUL, which pop_back then removes. The first
// pass uses up its va_list, so the second needs the copy taken before it. When formatting fails or
// yields nothing, an empty string is printed.
ZUNTGA_PRINTF_FORMAT void printOut(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.pop_back();
    std::cout << text;
}

using zunhost::PixelLayout;
using zunhost::RasterImage;

// At 640 x 400 each of the chart's four bands is 100 rows high, each colour bar is 80 pixels wide,
// and the picture holds 256,000 pixels.
constexpr uint32_t kChartWidth = 640;
constexpr uint32_t kChartHeight = 400;
// Each speed is the best of repeated runs over at least this long (and at least kMinRuns).
constexpr double kTimingSeconds = 0.05;
constexpr int kMinRuns = 3;
// A 16-bit file keeps five bits of each channel, so a written 255 is expected back as 248 (255 &
// 0xF8), with the low three bits zero.
constexpr uint8_t kFiveBitMask = 0xF8;

// Chooses both the image a form is written from and the rule by which matches() judges what comes
// back.
enum class Source { Palette, Grey, Rgb };

// One row of the printed table. The stem names two files in the output directory, the .tga and its
// .png preview, so it must be unique among the forms and must not be "chart", which the chart's
// own PNG takes.
struct Form {
    const char* name;
    const char* stem;
    Source source;
    int depth;
    bool rle;
};

// Each kind of pixel appears as a pair, raw then RLE, so the two speeds and sizes stand on
// neighbouring rows. A new row needs nothing else changed as long as matches() covers its source
// and depth; the closing message counts the array itself.
const Form kForms[] = {
    {"palette 8", "chart-palette8", Source::Palette, 8, false},
    {"palette 8 RLE", "chart-palette8-rle", Source::Palette, 8, true},
    {"grey 8", "chart-grey8", Source::Grey, 8, false},
    {"grey 8 RLE", "chart-grey8-rle", Source::Grey, 8, true},
    {"RGB 16", "chart-rgb16", Source::Rgb, 16, false},
    {"RGB 16 RLE", "chart-rgb16-rle", Source::Rgb, 16, true},
    {"RGB 24", "chart-rgb24", Source::Rgb, 24, false},
    {"RGB 24 RLE", "chart-rgb24-rle", Source::Rgb, 24, true},
    {"RGB 32", "chart-rgb32", Source::Rgb, 32, false},
    {"RGB 32 RLE", "chart-rgb32-rle", Source::Rgb, 32, true},
};

// Best megabytes per second of `bytes` processed by `run`.
double bestSpeed(uint64_t bytes, const std::function<void()>& run) {
    double best = 0, total = 0;
    // Both conditions must be met: a run of 1 ms is repeated until the total reaches 0.05 s, about
    // 50 times, while a run of 1 s still happens three times.
    for (int i = 0; i < kMinRuns || total < kTimingSeconds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += s;
        // A run too short for the clock to see is left out, which avoids a division by zero. A
        // megabyte here is 1,000,000 bytes.
        if (s > 0) best = std::max(best, static_cast<double>(bytes) / s / 1e6);
    }
    return best;
}

// What the module must give back for `form`: the same pixels, 16-bit channels on their top
// five bits, 32-bit files with opaque alpha.
bool matches(const Form& form, const RasterImage& written, const RasterImage& read) {
    // The sizes are compared first because the loops below index both images by the written one's
    // pixel count.
    if (read.width != written.width || read.height != written.height) return false;
    const size_t n = static_cast<size_t>(written.width) * written.height;
    switch (form.source) {
        case Source::Palette:
            if (read.layout != PixelLayout::Palette || read.pixels != written.pixels) return false;
            // The palette read back may be longer than the one written but not shorter, and the
            // entries' alpha is not compared. Indices must be identical, so a file whose palette
            // was reordered fails even if it looks the same.
            for (size_t i = 0; i < written.palette.size(); ++i) {
                if (i >= read.palette.size()) return false;
                const auto& a = written.palette[i];
                const auto& b = read.palette[i];
                if (a.red != b.red || a.green != b.green || a.blue != b.blue) return false;
            }
            return true;
        case Source::Grey: return read.layout == PixelLayout::Gray && read.pixels == written.pixels;
        case Source::Rgb: break;
    }
    const bool alpha = form.depth == 32;
    if (read.layout != (alpha ? PixelLayout::Rgba : PixelLayout::Rgb)) return false;
    // The written image has three bytes per pixel and the one read back has three or four, so the
    // two need separate strides: pixel 10 starts at byte 30 in one and at byte 40 in a 32-bit
    // result.
    const size_t spp = alpha ? 4 : 3;
    const uint8_t mask = form.depth == 16 ? kFiveBitMask : 0xFF;
    for (size_t i = 0; i < n; ++i) {
        for (size_t c = 0; c < 3; ++c)
            if (read.pixels[i * spp + c] != (written.pixels[i * 3 + c] & mask)) return false;
        if (alpha && read.pixels[i * spp + 3] != 255) return false;
    }
    return true;
}

// Commas are inserted from the right so that the positions still to come do not shift: 1234567
// becomes 1234,567 at position 4, then 1,234,567 at position 1. Numbers of up to three digits are
// left alone.
std::string withThousands(uint64_t v) {
    std::string s = std::to_string(v);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
    return s;
}

void makeDirectory(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
    if (ec) throw Error(ErrorKind::Output, ErrorCode::SystemError, ec.message(), dir, ec.value());
    // An existing directory is no error for create_directories, so the path is examined afterwards
    // to make sure that a directory is what stands there.
    if (!zunhost::examine(dir).isDirectory)
        throw Error(ErrorKind::Output, ErrorCode::NotADirectory, "not a directory", dir, ENOTDIR);
}

}  // namespace

int runDemo(const GlobalOptions& global, const DemoArgs& args, Reporter& reporter) {
    std::unique_ptr<zunhost::PluginModule> module;
    // The module is loaded first, so a failed load creates no directory. Failures here and in
    // saving chart.png end the demo, since no form can be tried without them.
    try {
        module = loadModule(global.plugin);
        makeDirectory(args.dir);
    } catch (const Error& e) {
        return reportFailure(reporter, e);
    }
    const RasterImage rgb = drawChartRgb(kChartWidth, kChartHeight);
    const RasterImage palette = chartOnPalette(rgb);
    const RasterImage grey = chartInGrey(rgb);
    Warnings warnings;
    try {
        saveImage(*module, outputTarget(global, args.dir + "/chart.png", FileKind::Png), rgb, EncodeOptions{},
                  &warnings);
    } catch (const Error& e) {
        return reportFailure(reporter, e, args.dir + "/chart.png");
    }

    printOut("zuntga demo: a %u x %u test chart through %s\n\n", kChartWidth, kChartHeight,
             terminalSafeText(module->path()).c_str());
    printOut("%-14s %-24s %10s %11s %11s  %s\n", "form", "file", "bytes", "write MB/s", "read MB/s", "round trip");
    // Holds the highest status met so far; a later form that succeeds cannot lower it.
    int status = kExitSuccess;
    for (const Form& form : kForms) {
        const RasterImage& source = form.source == Source::Palette ? palette : form.source == Source::Grey ? grey : rgb;
        const std::string file = std::string(form.stem) + ".tga";
        const std::string path = args.dir + "/" + file;
        // Each form has its own try block, so one that fails gets a FAILED row and the remaining
        // forms still run.
        try {
            EncodeOptions encode;
            encode.depth = form.depth;
            encode.rle = form.rle;
            warnings.clear();
            const HostImage host = toHostImage(source, encode, &warnings);
            // Write speed is counted in the pixel bytes handed to the module, not in file bytes,
            // so RLE and raw rows can be compared.
            const uint64_t hostBytes = host.pixels.size();

            zunhost::MemoryStream written;
            const double writeSpeed = bestSpeed(hostBytes, [&] {
                // Emptied before each run, so after the timing the stream holds exactly one
                // encoding, the last, and that is what goes to disk.
                written.clear();
                encodeTga(*module, written.host(), host, encode);
            });
            std::string why;
            if (!zunhost::writeWholeFile(path, written.bytes(), outputTarget(global, path, FileKind::Tga).options,
                                         &why))
                throw Error(ErrorKind::Output, ErrorCode::WriteFailed, why, path);

            const std::vector<uint8_t>& bytes = written.bytes();
            // Read speed is counted in decoded pixel bytes: a 32-bit form delivers 640 x 400 x 4 =
            // 1,024,000 of them, however small its RLE file is.
            const uint64_t deliveredBytes =
                static_cast<uint64_t>(host.width) * host.height * (form.depth == 32 ? 4 : host.bitsPerPixel / 8);
            DecodeOptions decode;
            decode.maxMemory = global.maxMemory;
            const double readSpeed = bestSpeed(deliveredBytes, [&] {
                // Every run gets a new stream that starts at the first byte. It is declared before
                // src, whose callback refers to it. The decoded image is dropped, as only the time
                // matters here.
                zunhost::MemoryStream in = zunhost::MemoryStream::view(bytes.data(), bytes.size());
                TgaSource src{in.host(), bytes.size(), [&in] { return in.shortRead(); }, {}};
                decodeTga(*module, src, decode);
            });

            // The check reads the file on disk, as any other host would.
            const DecodedTga back = decodeTgaFile(*module, path, decode);
            // Correct pixels are not enough: a file that draws a warning from the decoder also
            // counts as a mismatch.
            const bool ok = matches(form, source, back.image) && back.warnings.empty();
            warnings.clear();
            saveImage(*module, outputTarget(global, args.dir + "/" + form.stem + ".png", FileKind::Png), back.image,
                      EncodeOptions{}, &warnings);
            printOut("%-14s %-24s %10s %11.1f %11.1f  %s\n", form.name, file.c_str(),
                     withThousands(bytes.size()).c_str(), writeSpeed, readSpeed, ok ? "match" : "MISMATCH");
            // A mismatch still leaves the .tga and its preview on disk, where they can be looked
            // at.
            if (!ok) status = std::max(status, static_cast<int>(kExitBadInput));
        } catch (const Error& e) {
            printOut("%-14s %-24s %10s %11s %11s  %s\n", form.name, file.c_str(), "-", "-", "-", "FAILED");
            status = std::max(status, reportFailure(reporter, e, path));
        }
    }
    printOut("\n%s: %zu TGA files, a PNG preview of each as read back, and chart.png, the chart itself\n",
             terminalSafeText(args.dir).c_str(), sizeof(kForms) / sizeof(kForms[0]));
    // Flushed before finishOutputs settles the final status, so the table has left the stream's
    // buffer by then.
    std::cout.flush();
    return finishOutputs(reporter, status);
}

}  // namespace zuntool
