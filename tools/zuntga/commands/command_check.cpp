/*
 * Decodes each named TGA file on a pool of workers, writes no image, and prints one report per
 * file in argument order. The workers share the module, the reporter and the results vector, in
 * which each call fills only its own slot; a mutex guards the ready flags, the print position and
 * standard output. Failures become report text and a status too, so one bad file does not stop the
 * rest. The exit status is the highest that any file got.
 */
#include "tools/zuntga/commands/commands.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "zunhost/file_system.h"
#include "zunhost/check_findings.h"
#include "tools/zuntga/commands/command_common.h"
#include "zunhost/input_file.h"
#include "zunhost/json_records.h"
#include "zunhost/memory_limits.h"
#include "zunhost/parallel_runner.h"
#include "zunhost/errors.h"
#include "zunhost/names.h"
#include "zunhost/utf8_text.h"

namespace zuntool {

int runCheck(const GlobalOptions& global, const CheckArgs& args, Reporter& reporter) {
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    struct Result {
        std::string text;
        int status = kExitSuccess;
        // Weight on the progress bar, never zero: files of 0 and 300 bytes plus standard input
        // weigh 1 + 300 + 1 = 302.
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
        {
            // The bar hears of the rows read inside the file too.
            FileProgress share(reporter, r.bytes);
            try {
                InputFile in;
                in.open(args.files[i], global.maxMemory);
                // Partial decoding is on, so a file cut short can come back as a result marked
                // truncated, from which the rowsHeld record is filled.
                DecodeOptions o = decodeOptions(global, true);
                // The callback refers to share, which therefore has to outlive the options and the
                // decode.
                o.progress = [&share](uint64_t done, uint64_t total) { share.at(done, total); };
                const CheckedFile checked = checkTgaInput(*module, in, o);
                const DecodedTga& d = checked.decoded;
                const std::vector<Finding>& findings = checked.findings;
                // Damage is status 2; what the module only shows otherwise, under --strict.
                const bool damaged = checked.damaged();
                r.status = damaged || (args.strict && !findings.empty()) ? kExitBadInput : kExitSuccess;
                if (args.json) {
                    nlohmann::json j = fileRecord(name);
                    j["clean"] = findings.empty();
                    j["damaged"] = damaged;
                    j["findings"] = nlohmann::json::array();
                    for (const Finding& f : findings)
                        j["findings"].push_back({{"kind", f.kind}, {"message", f.message}, {"damage", f.damage}});
                    if (d.truncated) {
                        j["rowsHeld"] = d.rowsHeld;
                        j["rows"] = d.facts.height;
                    }
                    r.text = dump(j) + "\n";
                } else {
                    r.text = checkReportLines(name, findings);
                }
            } catch (const Error& e) {
                // Every file named gets its line in the report, in its place, those that
                // cannot be read at all too.
                reporter.error(name, messageOf(e));
                r.status = statusOf(e);
                r.text =
                    args.json ? dump(errorJson(name, e, messageOf(e))) + "\n" : checkFailureLine(name, messageOf(e));
            } catch (const std::exception& e) {
                // Other standard exceptions are recast as an Error, so that they carry a status
                // and a message like the rest.
                const Error failure = outOfMemory(allocationFailureMessage(e));
                reporter.error(name, failure.what());
                r.status = statusOf(failure);
                r.text = args.json ? dump(errorJson(name, failure)) + "\n" : checkFailureLine(name, failure.what());
            }
        }
        // Results in the order of the arguments, each as soon as those before it are out.
        std::lock_guard<std::mutex> lock(outMutex);
        // With three files, if the third ends first nothing prints; the first then prints alone,
        // and the second brings out itself and the third. vector<bool> packs its flags into shared
        // words, so even flags of different files may be set only under the lock.
        ready[i] = true;
        while (nextToPrint < results.size() && ready[nextToPrint]) std::cout << results[nextToPrint++].text;
        std::cout.flush();
    });
    // The bar's end and the loop below rely on runParallel returning only once every worker is
    // done.
    reporter.finishProgress();
    int status = kExitSuccess;
    for (const Result& r : results) status = std::max(status, r.status);
    return status;
}

}  // namespace zuntool
