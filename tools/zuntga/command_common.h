// What every command does first: load the module (or report why not), pass on the warnings a
// step collected, and derive the decode options from the global ones.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/hostlib/plugin_loader.h"
#include "tools/zuntga/commands.h"
#include "tools/zuntga/reporter.h"
#include "tools/zuntga/tga_codec.h"

namespace zuntool {

// The module, or null after reporting why it cannot be loaded.
std::unique_ptr<zunhost::PluginModule> moduleOrReport(const GlobalOptions& global, Reporter& reporter);
void reportWarnings(Reporter& reporter, const std::string& subject, const std::vector<std::string>& warnings);
DecodeOptions decodeOptions(const GlobalOptions& global, bool partial);

}  // namespace zuntool
