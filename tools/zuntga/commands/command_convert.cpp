#include "tools/zuntga/commands/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>

#include "zunhost/file_system.h"
#include "tools/zuntga/commands/command_common.h"
#include "zunhost/conversion.h"
#include "zunhost/convert_plan.h"
#include "zunhost/file_list.h"
#include "zunhost/parallel_runner.h"
#include "zunhost/path_names.h"
#include "zunhost/errors.h"
#include "zunhost/names.h"

namespace zuntool {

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
    if (args.inPlace && !args.outputDir.empty()) {
        reporter.error("", "--in-place writes over the inputs; -o names another folder: give one of them");
        return kExitUsage;
    }
    const FileKind toKind = args.to.empty() ? FileKind::Png : kindFromType(args.to);
    if (toKind != FileKind::Tga && (args.rle || args.depthGiven || !args.type.empty()))
        reporter.warning("", std::string(args.rle          ? "--rle"
                                         : args.depthGiven ? "--depth"
                                                           : "--type") +
                                 " applies to TGA outputs; --to " + kindExtension(toKind) + " writes none");

    if (!args.outputDir.empty()) {
        // The output directory is made when missing, as the user named it for the outputs.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(args.outputDir), ec);
        if (ec || !zunhost::examine(args.outputDir).isDirectory) {
            reporter.error(args.outputDir, ec ? ec.message() : "not a directory");
            return kExitOutput;
        }
    }
    std::vector<std::string> problems, notRegular;
    std::vector<BatchInput> inputs;
    try {
        inputs = buildFileList(args.files, listOptions, &problems, &notRegular);
    } catch (const Error& e) {
        // The list file named by --files-from.
        reporter.error(subjectOf(e, "standard input"), messageOf(e) + " (--files-from)");
        return statusOf(e);
    }
    int status = kExitSuccess;
    for (const std::string& path : notRegular) reporter.note(path, "not a regular file; skipped (-r takes only those)");
    for (const std::string& p : problems) {
        reporter.error("", p);
        status = std::max(status, static_cast<int>(kExitBadInput));
    }
    // A list with no name in it (an empty --files-from list, a tree with no image under it)
    // converts nothing: said, and not a success.
    if (inputs.empty() && problems.empty()) {
        reporter.error("", "no input files");
        return kExitUsage;
    }

    struct Job {
        Conversion conversion;
        uint64_t bytes = 0;
        int status = kExitSuccess;
    };
    std::vector<Job> jobs;
    size_t refused = problems.size(), skipped = notRegular.size();
    PlanOptions plan;
    plan.to = toKind;
    plan.outputDir = args.outputDir;
    plan.inPlace = args.inPlace;
    for (PlannedInput& p : planConversions(std::move(inputs), plan)) {
        if (p.verdict == Verdict::Skip) {
            reporter.note(p.input.path, p.message);
            ++skipped;
            continue;
        }
        if (p.verdict == Verdict::Refuse) {
            // An input of the type: the options that would convert it.
            std::string why = p.message;
            if (p.code == ErrorCode::SameType)
                why = std::string("already a ") + outputTypeDisplay(toKind) + " file, the type this run writes (--to " +
                      kindExtension(toKind) + "); not converted (--in-place re-encodes it)";
            // An output left by an earlier run, found again by -r (or listed): how to update it.
            if (p.code == ErrorCode::SameAsInput && !p.otherNamed && p.other != p.input.path)
                why += " (to update it, name the files to convert, or write the outputs to another folder with -o DIR)";
            reporter.error(p.input.path, why);
            status = std::max(status, static_cast<int>(exitStatusOf(p.errorKind)));
            ++refused;
            continue;
        }
        Job job;
        job.conversion.input = p.input.path;
        job.conversion.output = outputTarget(global, p.output, p.kind);
        job.conversion.inPlace = p.inPlace;
        job.conversion.decode = decodeOptions(global, args.partial);
        job.conversion.decode.moduleValues = args.moduleValues;
        job.conversion.encode.depth = args.depth;
        job.conversion.encode.depthGiven = args.depthGiven;
        job.conversion.encode.rle = args.rle;
        job.conversion.encode.type = args.type;
        job.bytes = std::max<uint64_t>(p.input.bytes, 1);
        jobs.push_back(std::move(job));
    }

    const unsigned threads = threadCount(args.jobs, jobs.size());
    // Threads the workers leave over go to decoding each file in bands.
    for (Job& j : jobs) j.conversion.decode.threads = bandsPerFile(args.jobs, threads);
    const auto start = std::chrono::steady_clock::now();
    uint64_t totalBytes = 0;
    for (const Job& j : jobs) totalBytes += j.bytes;
    reporter.startProgress(totalBytes, jobs.size());
    std::set<std::string> madeDirs;
    std::mutex dirsMutex;
    runParallel(jobs.size(), threads, [&](size_t i) {
        // Each file gets its own module instance (inside convertOne); instances share nothing.
        Job& job = jobs[i];
        const std::string dir = zunhost::directoryOf(job.conversion.output.path);
        {
            std::lock_guard<std::mutex> lock(dirsMutex);
            if (madeDirs.insert(dir).second) {
                std::error_code ec;
                std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
            }
        }
        // Each output is in place (and under --sync on the disk) when its worker is done with it.
        job.status = convertReported(*module, job.conversion, reporter, Progress::Batch, job.bytes);
    });
    // Under --sync, each folder that got outputs is flushed once, at the end.
    status = finishOutputs(reporter, status);
    reporter.finishProgress();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t failed = 0;
    for (const Job& j : jobs) {
        if (j.status != kExitSuccess) ++failed;
        status = std::max(status, j.status);
    }
    // Every input is counted once: converted, failed (refused ones too) or skipped.
    const size_t total = jobs.size() + refused + skipped;
    char summary[240];
    std::snprintf(summary, sizeof summary,
                  "converted %zu of %zu files, %zu failed, %zu skipped, in %.2f s on %u thread%s", jobs.size() - failed,
                  total, failed + refused, skipped, seconds, threads, threads == 1 ? "" : "s");
    std::cout << summary << std::endl;
    return status;
}

}  // namespace zuntool
