// One conversion, the step every command that writes images takes: read the input, write the
// output. The result says what was written, what was lost on the way (warnings of the input)
// and, when it failed, why; the caller reports it in its own way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zunhost/errors.h"
#include "zunhost/image_files.h"
#include "zunhost/plugin_loader.h"
#include "zunhost/tga_codec.h"

namespace zunhost {

struct Conversion {
    std::string input;
    OutputTarget output;
    EncodeOptions encode;
    DecodeOptions decode;
    InputsTaken taken = InputsTaken::Any;
    bool dropAlpha = false;
    bool inPlace = false;  // the output is the input itself, re-encoded (convert --in-place)
};

// What a caller hears of a conversion's work as it goes (all optional).
class ConversionObserver {
public:
    virtual ~ConversionObserver() = default;
    // The input is open: its size, and whether it was read into memory (standard input, a pipe).
    virtual void opened(uint64_t inputBytes, bool inMemory) {
        (void)inputBytes;
        (void)inMemory;
    }
    // `part` of `whole` of the file's work is done (reading is the first half, writing the second).
    virtual void at(uint64_t part, uint64_t whole) {
        (void)part;
        (void)whole;
    }
    // The output's data is complete and about to be put in place: `warnings` are every
    // warning of the conversion. False stops it there (the result's error is Stopped) and
    // an existing output stays as it was.
    virtual bool beforeCommit(const Warnings& warnings) {
        (void)warnings;
        return true;
    }
};

struct ConversionResult {
    std::vector<std::string> outputs;  // the outputs in place (the one output, when it succeeded)
    Warnings warnings;                 // of the input: what the output does not hold of it
    // Why it failed; its path is the file it concerns (the input, or the output).
    std::optional<Error> error;
    bool ok() const { return !error.has_value(); }
};

// Never throws for what a file holds or the system does: every failure is in the result. The
// output is in place when it returns without one.
ConversionResult convertOne(const PluginModule& module, const Conversion& c, ConversionObserver* observer = nullptr);

}  // namespace zunhost
