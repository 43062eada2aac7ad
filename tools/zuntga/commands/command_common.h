// What every command does first and last: load the module (or report why not), derive the
// decode and output options from the global ones, convert a file with its progress shown and
// its result reported, and under --sync flush the folders that got outputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/zuntga/commands/commands.h"
#include "tools/zuntga/report/failures.h"
#include "tools/zuntga/report/reporter.h"
#include "zunhost/conversion.h"
#include "zunhost/image_files.h"
#include "zunhost/plugin_loader.h"
#include "zunhost/tga_codec.h"

namespace zuntool {

// The module, or null after reporting why it cannot be loaded.
std::unique_ptr<zunhost::PluginModule> moduleOrReport(const GlobalOptions& global, Reporter& reporter);
DecodeOptions decodeOptions(const GlobalOptions& global, bool partial);
OutputTarget outputTarget(const GlobalOptions& global, const std::string& path, FileKind kind);

// Whose progress bar a conversion draws on: its own (a single file, when it is large enough to
// take a while), or a batch's, which hears of the work inside the file as it goes and of the
// file's end whatever became of it (`weight`: its share of the batch).
enum class Progress { OwnBar, Batch };
// Converts one file and reports its warnings (named by the input) and its failure (by the file
// it concerns); returns the exit status.
int convertReported(const zunhost::PluginModule& module, const Conversion& c, Reporter& reporter,
                    Progress progress = Progress::OwnBar, uint64_t weight = 1);

// Flushes (under --sync) each folder an output went to, reporting those that failed; returns
// `status`, or kExitOutput after such a failure. Every command that writes ends with it.
int finishOutputs(Reporter& reporter, int status);

}  // namespace zuntool
