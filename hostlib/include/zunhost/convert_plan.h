// What a convert run does with each of its inputs, decided before any file is written: each
// input becomes the type --to names, into an output beside it or under -o. An input that
// already has that type is left alone; an output that would land on an input of the run, or
// on another input's output, is refused.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zunhost/file_list.h"
#include "zunhost/image_files.h"

namespace zunhost {

struct PlanOptions {
    FileKind to = FileKind::Png;
    std::string outputDir;  // empty: beside each input
    bool inPlace = false;   // inputs that already have the type are re-encoded over themselves
};

enum class Verdict {
    Convert,  // into `output`
    Skip,     // already of the type, found by -r or listed by --files-from: a note
    Refuse,   // `error`
};

struct PlannedInput {
    BatchInput input;
    Verdict verdict = Verdict::Convert;
    std::string output;  // what the input becomes (also for a refused input, where it has one)
    FileKind kind = FileKind::Unknown;
    bool inPlace = false;                    // `output` is the input itself, re-encoded
    ErrorKind errorKind = ErrorKind::Input;  // for Refuse
    ErrorCode code = ErrorCode::Failed;      // for Skip and Refuse
    std::string message;                     // for Skip and Refuse: why, to follow the input's name
    // For Refuse of an output that is another input (SameAsInput) or another input's output
    // (DuplicateOutput): that other input, and whether it was named rather than found by -r or
    // listed.
    std::string other;
    bool otherNamed = false;
};

// The type of a file's content as convert writes types (TGA, PNG, PAM, PPM, PGM), or Unknown
// (a PBM file, another format, an empty or unreadable file). Only regular files are read;
// others (standard input, pipes, devices) are judged by their name.
FileKind contentType(const BatchInput& input);

// The plan for the inputs in this run's share; those outside it (--shard) count only as
// inputs that no output may land on.
std::vector<PlannedInput> planConversions(std::vector<BatchInput> inputs, const PlanOptions& options);

}  // namespace zunhost
