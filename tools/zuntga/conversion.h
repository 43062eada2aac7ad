// One conversion, the step every command that writes images takes: read the input, write the
// output, with warnings named by the input and errors by the file they concern.
#pragma once

#include <string>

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
    uint64_t weight = 1;   // its share of a batch's progress (its input's bytes)
};

// Whose progress bar a conversion draws on: its own (a single file, when it is large enough to
// take a while), or a batch's, which hears of the work inside the file as it goes and of the
// file's end whatever became of it.
enum class Progress { OwnBar, Batch };

// Returns the exit status. The output is in place when it returns.
int convertOne(const zunhost::PluginModule& module, const Conversion& c, Reporter& reporter,
               Progress progress = Progress::OwnBar);

}  // namespace zuntool
