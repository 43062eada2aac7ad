#include "tools/zuntga/command_common.h"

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
    DecodeOptions o;
    o.partial = partial;
    o.maxMemory = global.maxMemory;
    return o;
}

}  // namespace zuntool
