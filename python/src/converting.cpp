#include "python/src/converting.h"

#include <pybind11/pybind11.h>

#include <vector>

#include "tools/zuntga/conversion.h"
#include "tools/zuntga/json_records.h"
#include "tools/zuntga/reporter.h"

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
    std::vector<std::string> warnings, errors;
    int status = 0;
    {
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
    if (!errors.empty()) {
        std::string all;
        for (const std::string& e : errors) all += (all.empty() ? "" : "; ") + e;
        record["error"] = all;
    }
    return zuntool::dump(record);
}

}  // namespace zunpy
