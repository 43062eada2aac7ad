/*
 * Runs the tool's conversions for Python. planFiles decides, without converting anything, what
 * happens to each path: it gets an output, a refusal record or the index of an earlier path that
 * is the same file name. convertFile converts one file and returns its result as JSON text. Both
 * use the same record fields, so a refusal reads like a finished conversion. An unknown output
 * type raises ValueError in planFiles but becomes an error record in convertFile.
 */
#include "python/src/converting.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <vector>

#include "tools/hostlib/file_system.h"
#include "tools/zuntga/conversion.h"
#include "tools/zuntga/convert_plan.h"
#include "tools/zuntga/file_list.h"
#include "tools/zuntga/json_records.h"
#include "tools/zuntga/path_names.h"
#include "tools/zuntga/reporter.h"
#include "tools/zuntga/tool_error.h"

namespace zunpy {

std::string convertFile(const LoadedModule& module, const std::string& input, const std::string& output,
                        const ConvertOptions& options) {
    using zuntool::FileKind;
    zuntool::Conversion c;
    c.input = input;
    c.output.path = output;
    c.output.kind = zuntool::kindFromType(options.to);
    c.output.options.noClobber = options.noClobber;
    c.output.options.sync = options.sync;
    c.encode.depth = options.depth;
    c.encode.rle = options.rle;
    c.decode.partial = options.partial;
    c.decode.maxMemory = options.maxMemory;
    c.decode.moduleValues = options.moduleValues;
    c.taken = zuntool::InputsTaken::Any;

    nlohmann::json record = zuntool::fileRecord(input);
    record["output"] = output;
    // Declared outside the block below because the reporter's callback fills them by reference and
    // they are read after the reporter is gone.
    std::vector<std::string> warnings, errors;
    int status = 0;
    {
        // Lets other Python threads run during the conversion, so nothing in this block may touch
        // a Python object. The GIL is taken back at the closing brace, also when an exception
        // passes through.
        pybind11::gil_scoped_release released;
        zuntool::Reporter reporter(false);
        reporter.captureTo([&](zuntool::Reporter::Kind kind, const std::string& subject, const std::string& what) {
            // Said of the input, the message alone (as the tool's records give it); of the
            // output, named.
            const std::string text = subject.empty() || subject == input ? what : subject + ": " + what;
            (kind == zuntool::Reporter::Kind::Error ? errors : warnings).push_back(text);
        });
        if (c.output.kind == FileKind::Unknown) {
            errors.push_back("no such output type '" + options.to + "' (png, pam, ppm, pgm, pnm or tga)");
            status = zuntool::kExitUsage;
        } else {
            status = zuntool::convertOne(module.get(), c, reporter, zuntool::Progress::Batch);
        }
    }
    record["status"] = status;
    record["warnings"] = warnings;
    // The error field exists only if an error was reported, whatever the status; the messages "a"
    // and "b" become "a; b".
    if (!errors.empty()) {
        std::string all;
        for (const std::string& e : errors) all += (all.empty() ? "" : "; ") + e;
        record["error"] = all;
    }
    return zuntool::dump(record);
}

std::vector<PlannedFile> planFiles(const std::vector<std::string>& paths, const std::string& to,
                                   const std::string& outputDir) {
    using namespace zuntool;
    const FileKind kind = kindFromType(to);
    if (kind == FileKind::Unknown)
        throw pybind11::value_error("no such output type '" + to + "' (png, pam, ppm, pgm, pnm or tga)");
    // Stays parallel to paths: planned[i] is the answer for paths[i], also for paths that never
    // reach the planner.
    std::vector<PlannedFile> planned(paths.size());
    auto refuse = [&](size_t i, const std::string& output, int status, const std::string& why) {
        nlohmann::json record = fileRecord(paths[i]);
        // An empty output is written as JSON null, as for a directory, which is refused before any
        // output is chosen.
        record["output"] = output.empty() ? nlohmann::json() : nlohmann::json(output);
        record["status"] = status;
        record["warnings"] = nlohmann::json::array();
        record["error"] = why;
        planned[i].refusal = dump(record);
    };

    // The inputs as the tool's file list has them for names on its command line: each path
    // once, however it is spelt (a link is a name of its own).
    std::vector<BatchInput> inputs;
    // Leads from a position in inputs back to one in paths, so both vectors must grow together. If
    // the second of three paths is a directory, it holds 0 and 2.
    std::vector<size_t> pathOf;
    std::map<std::string, size_t> byKey;
    for (size_t i = 0; i < paths.size(); ++i) {
        const zunhost::ExistingFile st = zunhost::examine(paths[i]);
        if (st.isDirectory) {
            refuse(i, "", kExitBadInput, "is a directory");
            continue;
        }
        BatchInput in;
        in.path = paths[i];
        in.named = true;
        in.key = normalPath(paths[i]);
        // emplace keeps the first index for a key: for x, y, x the third entry gets sameAs 0.
        // Directories have been refused by then, so a repeated one gets a refusal each time.
        const auto seen = byKey.emplace(in.key, i);
        if (!seen.second) {
            planned[i].sameAs = static_cast<int64_t>(seen.first->second);
            continue;
        }
        in.describe(st);
        planned[i].bytes = st.size;
        inputs.push_back(std::move(in));
        pathOf.push_back(i);
    }
    PlanOptions options;
    options.to = kind;
    options.outputDir = outputDir;
    // The loops below take plan[k] as the answer for the k-th input; inputs has been moved from,
    // and pathOf gives the way back to the path.
    const std::vector<PlannedInput> plan = planConversions(std::move(inputs), options);

    // Who gets each output, by its path and by its file, to name it to the inputs refused it.
    std::map<std::string, size_t> outputKeys;
    std::map<std::pair<uint64_t, uint64_t>, size_t> outputFiles;
    for (size_t k = 0; k < plan.size(); ++k) {
        if (plan[k].verdict != Verdict::Convert) continue;
        planned[pathOf[k]].output = plan[k].output;
        outputKeys.emplace(normalPath(plan[k].output), pathOf[k]);
        // An output that already exists is also recorded by device and file id, so that two
        // different names for one file can be matched below.
        const zunhost::ExistingFile st = zunhost::examine(plan[k].output);
        if (st.exists) outputFiles.emplace(std::make_pair(st.device, st.fileId), pathOf[k]);
    }
    std::string typeName = kindExtension(kind);
    // The parameter is unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(typeName.begin(), typeName.end(), typeName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // A second pass, since a refused input can come before the one that got the output, and all
    // outputs must be recorded before they are looked up.
    for (size_t k = 0; k < plan.size(); ++k) {
        const PlannedInput& p = plan[k];
        if (p.verdict == Verdict::Convert) continue;
        std::string why = p.message;
        // The tool's words name its options; here they name the arguments, and the input
        // that has the output.
        if (p.status == kExitBadInput) {
            why = "already a " + typeName + " file, the type this conversion writes (to=\"" + kindExtension(kind) +
                  "\"); not converted";
        } else if (p.status == kExitUsage) {
            // Looks for the output's holder by normalised path first. If that finds none and the
            // output exists, its device and file id are tried, which covers two links to one file.
            auto first = outputKeys.find(normalPath(p.output));
            const zunhost::ExistingFile st = zunhost::examine(p.output);
            if (first == outputKeys.end() && st.exists) {
                const auto byFile = outputFiles.find(std::make_pair(st.device, st.fileId));
                // Goes from the file's holder back to its entry in outputKeys, so the message
                // below needs only one kind of iterator. If no holder is found, the planner's own
                // message stands.
                if (byFile != outputFiles.end()) first = outputKeys.find(normalPath(planned[byFile->second].output));
            }
            if (first != outputKeys.end())
                why = "its output " + p.output + " is also the output of " + paths[first->second] +
                      ", which is converted; not converted";
        }
        refuse(pathOf[k], p.output, p.status, why);
    }
    return planned;
}

}  // namespace zunpy
