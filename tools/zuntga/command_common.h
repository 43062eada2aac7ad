// What every command does first and last: load the module (or report why not), pass on the
// warnings a step collected, derive the decode and output options from the global ones, and
// under --sync flush the folders that got outputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/hostlib/plugin_loader.h"
#include "tools/zuntga/commands.h"
#include "tools/zuntga/image_files.h"
#include "tools/zuntga/reporter.h"
#include "tools/zuntga/tga_codec.h"

namespace zuntool {

// The module, or null after reporting why it cannot be loaded.
std::unique_ptr<zunhost::PluginModule> moduleOrReport(const GlobalOptions& global, Reporter& reporter);
void reportWarnings(Reporter& reporter, const std::string& subject, const std::vector<std::string>& warnings);
DecodeOptions decodeOptions(const GlobalOptions& global, bool partial);
OutputTarget outputTarget(const GlobalOptions& global, const std::string& path, FileKind kind);
// Flushes (under --sync) each folder an output went to, reporting those that failed; returns
// `status`, or kExitOutput after such a failure. Every command that writes ends with it.
int finishOutputs(Reporter& reporter, int status);

}  // namespace zuntool
