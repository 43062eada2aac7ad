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

#include "tools/zuntga/image_files.h"
#include "tools/zuntga/module_locator.h"
#include "tools/zuntga/tga_codec.h"
#include "tools/zuntga/tool_error.h"

namespace zuntool {

namespace {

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

std::string infoLine(const std::string& file, const TgaFacts& f) {
    std::string palette = f.colorType == ColorTypePalette ? std::to_string(f.paletteEntries) + " palette entries" : "no palette";
    return file + ": " + std::to_string(f.width) + " x " + std::to_string(f.height) + ", " + colorTypeName(f.colorType) +
           ", " + std::to_string(f.bitsPerPixel) + " bits per pixel (" + std::to_string(f.storedBits) + " stored), " +
           (f.alpha ? "alpha" : "no alpha") + ", " + orientationName(f.orientation) + ", " + palette + ", " +
           (f.rle ? "RLE" : "uncompressed");
}

nlohmann::json infoJson(const std::string& file, const TgaFacts& f) {
    nlohmann::json j;
    j["file"] = file;
    j["width"] = f.width;
    j["height"] = f.height;
    j["colorType"] = f.colorType == ColorTypeRgb ? "rgb" : f.colorType == ColorTypePalette ? "palette" : f.colorType == ColorTypeGray ? "grey" : "unknown";
    j["bitsPerPixel"] = f.bitsPerPixel;
    j["storedBitsPerPixel"] = f.storedBits;
    j["alpha"] = f.alpha;
    j["rowOrder"] = orientationName(f.orientation);
    j["paletteEntries"] = f.paletteEntries;
    j["rle"] = f.rle;
    j["lineBytes"] = f.lineBytes;
    return j;
}

DecodeOptions decodeOptions(const GlobalOptions& global, bool partial) {
    DecodeOptions o;
    o.partial = partial;
    o.maxMemory = global.maxMemory;
    return o;
}

// One conversion: read `input`, write `output` as `kind`. Errors are reported with the file
// they concern; the result is the exit status.
int convertOne(const zunhost::PluginModule& module, const std::string& input, const std::string& output, FileKind kind,
               const DecodeOptions& decode, const EncodeOptions& encode, Reporter& reporter) {
    try {
        refuseOverwritingInput(input, output);
    } catch (const ToolError& e) {
        reporter.error(output, e.what());
        return e.status();
    }
    zunhost::RasterImage image;
    std::vector<std::string> warnings;
    try {
        image = loadImage(module, input, decode, &warnings);
    } catch (const ToolError& e) {
        reporter.error(input, e.what());
        return e.status();
    }
    reportWarnings(reporter, input, warnings);
    warnings.clear();
    try {
        saveImage(module, output, kind, image, encode, &warnings);
    } catch (const ToolError& e) {
        reportWarnings(reporter, output, warnings);
        reporter.error(output, e.what());
        return e.status();
    }
    reportWarnings(reporter, output, warnings);
    return kExitSuccess;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int runInfo(const GlobalOptions& global, const InfoArgs& args, Reporter& reporter) {
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    int status = kExitSuccess;
    for (const std::string& file : args.files) {
        try {
            const TgaFacts facts = inspectTgaFile(*module, file);
            if (args.json)
                std::cout << infoJson(file, facts).dump() << '\n';
            else
                std::cout << infoLine(file, facts) << '\n';
        } catch (const ToolError& e) {
            reporter.error(file, e.what());
            status = std::max(status, e.status());
        }
    }
    std::cout.flush();
    return status;
}

int runDecode(const GlobalOptions& global, const DecodeArgs& args, Reporter& reporter) {
    const FileKind kind = kindFromName(args.output);
    if (kind == FileKind::Unknown || kind == FileKind::Tga) {
        reporter.error(args.output, "unknown output type; decode writes .png, .pam, .ppm or .pgm");
        return kExitUsage;
    }
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    try {
        refuseOverwritingInput(args.input, args.output);
    } catch (const ToolError& e) {
        reporter.error(args.output, e.what());
        return e.status();
    }
    DecodedTga decoded;
    try {
        decoded = decodeTgaFile(*module, args.input, decodeOptions(global, args.partial));
    } catch (const ToolError& e) {
        reporter.error(args.input, e.what());
        return e.status();
    }
    reportWarnings(reporter, args.input, decoded.warnings);
    std::vector<std::string> warnings;
    try {
        saveImage(*module, args.output, kind, decoded.image, EncodeOptions{}, &warnings);
    } catch (const ToolError& e) {
        reporter.error(args.output, e.what());
        return e.status();
    }
    reportWarnings(reporter, args.output, warnings);
    return kExitSuccess;
}

int runEncode(const GlobalOptions& global, const EncodeArgs& args, Reporter& reporter) {
    if (kindFromName(args.output) != FileKind::Tga) {
        reporter.error(args.output, "encode writes TGA files: the output's name must end in .tga");
        return kExitUsage;
    }
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    EncodeOptions encode;
    encode.depth = args.depth;
    encode.depthGiven = args.depthGiven;
    encode.rle = args.rle;
    return convertOne(*module, args.input, args.output, FileKind::Tga, decodeOptions(global, false), encode, reporter);
}

int runConvert(const GlobalOptions& global, const ConvertArgs& args, Reporter& reporter) {
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;

    struct Job {
        std::string input, output;
        FileKind kind;
        int status = kExitSuccess;
    };
    if (!args.outputDir.empty()) {
        // The output directory is made when missing, as the user named it for the outputs.
        std::error_code ec;
        std::filesystem::create_directories(args.outputDir, ec);
        if (ec || !std::filesystem::is_directory(args.outputDir)) {
            reporter.error(args.outputDir, ec ? ec.message() : "not a directory");
            return kExitOutput;
        }
    }
    std::vector<Job> jobs;
    std::set<std::string> outputs;
    int status = kExitSuccess;
    for (const std::string& input : args.files) {
        FileKind kind = args.to == "tga" ? FileKind::Tga : args.to == "png" ? FileKind::Png
                        : kindFromName(input) == FileKind::Tga ? FileKind::Png : FileKind::Tga;
        const std::string dir = args.outputDir.empty() ? directoryOf(input) : args.outputDir;
        std::string output = dir + "/" + stemOf(input) + "." + kindExtension(kind);
        if (!outputs.insert(output).second) {
            reporter.error(input, "its output " + output + " is also the output of another input; skipped");
            status = std::max(status, static_cast<int>(kExitUsage));
            continue;
        }
        jobs.push_back(Job{input, output, kind});
    }

    DecodeOptions decode = decodeOptions(global, args.partial);
    EncodeOptions encode;
    encode.depth = args.depth;
    encode.depthGiven = args.depthGiven;
    encode.rle = args.rle;

    unsigned threads = args.jobs != 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(jobs.size(), 1)));
    const auto start = std::chrono::steady_clock::now();
    reporter.startProgress(jobs.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // Each file gets its own module instance (inside convertOne); instances share nothing.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            jobs[i].status = convertOne(*module, jobs[i].input, jobs[i].output, jobs[i].kind, decode, encode, reporter);
            reporter.advance();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    reporter.finishProgress();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t failed = 0;
    for (const Job& j : jobs) {
        if (j.status != kExitSuccess) ++failed;
        status = std::max(status, j.status);
    }
    char summary[200];
    std::snprintf(summary, sizeof summary, "converted %zu of %zu files, %zu failed, in %.2f s on %u thread%s",
                  jobs.size() - failed, args.files.size(), failed + (args.files.size() - jobs.size()), seconds, threads,
                  threads == 1 ? "" : "s");
    std::cout << summary << std::endl;
    return status;
}

}  // namespace zuntool
