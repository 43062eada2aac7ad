// One conversion, the step every command that writes images takes: read the input, write the
// output, with warnings named by the input and errors by the file they concern.
#pragma once

#include <string>

#include "tools/hostlib/atomic_file.h"
#include "tools/hostlib/plugin_loader.h"
#include "tools/zuntga/image_files.h"
#include "tools/zuntga/reporter.h"
#include "tools/zuntga/tga_codec.h"

namespace zuntool {

struct Conversion {
    std::string input;
    OutputTarget output;
    EncodeOptions encode;
    DecodeOptions decode;
    InputsTaken taken = InputsTaken::Any;
    bool dropAlpha = false;
    bool inPlace = false;  // the output is the input itself, re-encoded (convert --in-place)
};

// Returns the exit status. With Commit::Deferred the finished output waits in *pending.
int convertOne(const zunhost::PluginModule& module, const Conversion& c, Reporter& reporter,
               Commit commit = Commit::Now, zunhost::AtomicFile* pending = nullptr);

}  // namespace zuntool
