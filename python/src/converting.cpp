/*
 * Runs single conversions for Python and plans batches of them. A conversion fills in the
 * library's request, runs it with the GIL released and turns the result into a JSON record.
 * Planning writes no output: it gives each path an output, the index of an earlier path with the
 * same key, or a refusal record of the same shape. An unknown output type is reported in the
 * record by the first and raised as ValueError by the second.
 */
#include "python/src/converting.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <vector>

#include "zunhost/file_system.h"
#include "zunhost/conversion.h"
#include "zunhost/convert_plan.h"
#include "zunhost/file_list.h"
#include "python/src/failures.h"
#include "zunhost/json_records.h"
#include "zunhost/names.h"
#include "zunhost/path_names.h"
#include "zunhost/errors.h"

namespace zunpy {

namespace {

// The caller's check before each output is put in place.
class CommitCheck : public zunhost::ConversionObserver {
public:
    // The check is borrowed and must outlive the observer; convertFile declares it first for that
    // reason.
    explicit CommitCheck(PythonCheck* check) : check_(check) {}
    // Reached from convertOne, while convertFile has the GIL released.
    bool beforeCommit(const zunhost::Warnings& warnings) override { return (*check_)(warnings); }

private:
    PythonCheck* check_;
};

}  // namespace

std::string convertFile(const LoadedModule& module, const std::string& input, const std::string& output,
                        const ConvertOptions& options, const pybind11::object& beforeCommit) {
    using zunhost::FileKind;
    zunhost::Conversion c;
    c.input = input;
    c.output.path = output;
    // An unknown type passes through here and is turned into a Usage error before anything is
    // converted.
    c.output.kind = zunhost::kindFromType(options.to);
    c.output.options.noClobber = options.noClobber;
    c.output.options.sync = options.sync;
    c.encode.depth = options.depth;
    c.encode.rle = options.rle;
    c.decode.partial = options.partial;
    c.decode.maxMemory = options.maxMemory;
    c.decode.moduleValues = options.moduleValues;
    c.taken = zunhost::InputsTaken::Any;

    nlohmann::json record = zunhost::fileRecord(input);
    record["output"] = output;
    zunhost::ConversionResult result;
    // Built with the GIL held, and kept outside the released scope because its raised text is read
    // afterwards.
    PythonCheck check(beforeCommit);
    CommitCheck observer(&check);
    {
        // The GIL is held again when this scope ends, before the record is completed.
        pybind11::gil_scoped_release released;
        if (c.output.kind == FileKind::Unknown)
            result.error =
                zunhost::Error(zunhost::ErrorKind::Usage, zunhost::ErrorCode::UnknownOutputType,
                               "no such output type '" + options.to + "' (" + zunhost::outputTypeList() + ")");
        else
            result = zunhost::convertOne(module.get(), c, beforeCommit.is_none() ? nullptr : &observer);
    }
    std::vector<std::string> warnings;
    for (const zunhost::Warning& w : result.warnings) warnings.push_back(warningText(w));
    // Zero means success; a failure carries the exit status of its error kind.
    record["status"] = result.error ? static_cast<int>(zunhost::exitStatusOf(result.error->kind())) : 0;
    record["warnings"] = warnings;
    if (result.error) {
        record["output"] = nlohmann::json();  // nothing was written
        // Said of the input, the message alone (as the tool's records give it); of the output, named.
        const zunhost::Error& e = *result.error;
        std::string why = messageOf(e);
        // A check that raised adds its exception text; one that merely declined leaves the plain
        // message.
        if (e.code() == zunhost::ErrorCode::Stopped && check.raised()) why += ": " + check.raisedText();
        // An error on another path, say out.png, reads "out.png: " and then the message.
        record["error"] = e.path().empty() || e.path() == input ? why : e.path() + ": " + why;
        record["code"] = zunhost::errorCodeName(e.code());
    }
    return zunhost::dump(record);
}

std::vector<PlannedFile> planFiles(const std::vector<std::string>& paths, const std::string& to,
                                   const std::string& outputDir) {
    using namespace zunhost;
    // Tested before any path is examined, so a bad type fails the whole call.
    const FileKind kind = kindFromType(to);
    if (kind == FileKind::Unknown)
        throw pybind11::value_error("no such output type '" + to + "' (" + outputTypeList() + ")");
    // Parallel to paths: every outcome is stored at the index the caller used.
    std::vector<PlannedFile> planned(paths.size());
    auto refuse = [&](size_t i, int status, const std::string& why) {
        nlohmann::json record = fileRecord(paths[i]);
        record["output"] = nlohmann::json();  // nothing is written for it
        record["status"] = status;
        record["warnings"] = nlohmann::json::array();
        record["error"] = why;
        planned[i].refusal = dump(record);
    };

    // The inputs as the tool's file list has them for names on its command line: each path
    // once, however it is spelt (a link is a name of its own).
    std::vector<BatchInput> inputs;
    // Maps a position in the plan back to one in paths, as directories and repeats never reach the
    // plan. For {directory, a.tga, b.tga} it holds {1, 2}.
    std::vector<size_t> pathOf;
    std::map<std::string, size_t> byKey;
    for (size_t i = 0; i < paths.size(); ++i) {
        const zunhost::ExistingFile st = zunhost::examine(paths[i]);
        if (st.isDirectory) {
            refuse(i, kExitBadInput, "is a directory");
            continue;
        }
        BatchInput in;
        in.path = paths[i];
        in.named = true;
        in.key = normalPath(paths[i]);
        // emplace keeps the first index for a key, so a later path with an equal key points to the
        // earliest one and is not planned again.
        const auto seen = byKey.emplace(in.key, i);
        if (!seen.second) {
            planned[i].sameAs = static_cast<int64_t>(seen.first->second);
            continue;
        }
        in.describe(st);
        // Stays set even if the plan refuses this input later.
        planned[i].bytes = st.size;
        inputs.push_back(std::move(in));
        pathOf.push_back(i);
    }
    PlanOptions options;
    options.to = kind;
    options.outputDir = outputDir;
    const std::vector<PlannedInput> plan = planConversions(std::move(inputs), options);

    // Who gets each output, by its path and by its file, to name it to the inputs refused it.
    std::map<std::string, size_t> outputKeys;
    // Device and file id recognise one existing file under two different output paths, which the
    // path keys would miss.
    std::map<std::pair<uint64_t, uint64_t>, size_t> outputFiles;
    // All accepted outputs are gathered before any refusal is worded, so a refused input can name
    // a winner that comes after it in the list.
    for (size_t k = 0; k < plan.size(); ++k) {
        if (plan[k].verdict != Verdict::Convert) continue;
        planned[pathOf[k]].output = plan[k].output;
        outputKeys.emplace(normalPath(plan[k].output), pathOf[k]);
        const zunhost::ExistingFile st = zunhost::examine(plan[k].output);
        // An output that does not exist yet has no file identity and is found by path alone.
        if (st.exists) outputFiles.emplace(std::make_pair(st.device, st.fileId), pathOf[k]);
    }
    const std::string typeName = outputTypeDisplay(kind);
    for (size_t k = 0; k < plan.size(); ++k) {
        const PlannedInput& p = plan[k];
        if (p.verdict == Verdict::Convert) continue;
        // The plan's own message stands unless one of the cases below replaces it.
        std::string why = p.message;
        // The tool's words name its options; here they name the arguments, and the input
        // that has the output.
        if (p.code == ErrorCode::SameType) {
            why = "already a " + typeName + " file, the type this conversion writes (to=\"" + kindExtension(kind) +
                  "\"); not converted";
        } else if (p.code == ErrorCode::DuplicateOutput) {
            auto first = outputKeys.find(normalPath(p.output));
            const zunhost::ExistingFile st = zunhost::examine(p.output);
            // The file is consulted only when the path is not a known output. If x/a.png is the
            // same file as y/a.png, given to path 3, outputFiles yields 3 and that path's own
            // output leads back to its entry in outputKeys.
            if (first == outputKeys.end() && st.exists) {
                const auto byFile = outputFiles.find(std::make_pair(st.device, st.fileId));
                if (byFile != outputFiles.end()) first = outputKeys.find(normalPath(planned[byFile->second].output));
            }
            // When neither lookup finds the winner, the plan's message is kept.
            if (first != outputKeys.end())
                why = "its output " + p.output + " is also the output of " + paths[first->second] +
                      ", which is converted; not converted";
        }
        refuse(pathOf[k], exitStatusOf(p.errorKind), why);
    }
    return planned;
}

}  // namespace zunpy
