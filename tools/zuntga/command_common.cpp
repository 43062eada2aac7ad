/*
 * Small steps the commands share: they turn global options into the options of one decode or
 * output, and turn failures at the start and end of a run into reported errors.
 */
#include "tools/zuntga/command_common.h"

#include <algorithm>

#include "tools/zuntga/module_locator.h"
#include "tools/zuntga/tool_error.h"

namespace zuntool {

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

DecodeOptions decodeOptions(const GlobalOptions& global, bool partial) {
    // Fields not set here keep their defaults; callers add their own, such as moduleValues.
    DecodeOptions o;
    o.partial = partial;
    o.maxMemory = global.maxMemory;
    return o;
}

OutputTarget outputTarget(const GlobalOptions& global, const std::string& path, FileKind kind) {
    OutputTarget target;
    target.path = path;
    target.kind = kind;
    target.options.noClobber = global.noClobber;
    target.options.sync = global.sync;
    return target;
}

int finishOutputs(Reporter& reporter, int status) {
    for (const auto& [folder, why] : zunhost::syncOutputFolders()) {
        reporter.error(folder, "could not flush the folder: " + why);
        // max keeps the higher code, so a folder failure never lowers a status the conversions
        // have already raised.
        status = std::max(status, static_cast<int>(kExitOutput));
    }
    return status;
}

}  // namespace zuntool
