/*
 * Decides, before anything is converted, what happens to each input of a batch: convert it,
 * re-encode it in place, skip it or refuse it. The type is judged by content where it can be read.
 * Each planned output is then compared with the inputs of the run and with the outputs planned
 * earlier, by normalized path and by device and file id. Inputs outside this run's share get no
 * plan but still block outputs that would land on them.
 */
#include "zunhost/convert_plan.h"

#include "zunhost/names.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

#include "zunhost/file_system.h"
#include "zunhost/input_file.h"
#include "zunhost/path_names.h"
#include "zunhost/errors.h"

namespace zunhost {

namespace {

// With an output directory, the folders below a walked directory are kept: relative "a/b.tga" with
// directory "out" and PNG gives "out/a/b.png". Without one, the output goes beside the input.
std::string outputOf(const BatchInput& input, FileKind kind, const std::string& outputDir) {
    std::string dir;
    if (outputDir.empty()) {
        dir = zunhost::directoryOf(input.path);
    } else {
        dir = outputDir;
        const size_t slash = input.relative.find_last_of('/');
        if (slash != std::string::npos) dir = joinPath(dir, input.relative.substr(0, slash));
    }
    return joinPath(dir, stemOf(input.path) + "." + kindExtension(kind));
}

}  // namespace

FileKind contentType(const BatchInput& input) {
    if (input.path == "-") return FileKind::Unknown;
    // An empty file has no content to judge, and something that is not a regular file could block
    // when opened, so both go by name.
    if (!input.exists || !input.isRegular || input.bytes == 0)
        return input.exists ? kindFromName(input.path) : FileKind::Unknown;
    std::FILE* f = zunhost::openFile(input.path, "rb");
    // Unknown does not count as the target type, so an unreadable input stays planned as a
    // conversion.
    if (f == nullptr) return FileKind::Unknown;
    // Zeroed, so that head[1] is defined even after a short read.
    uint8_t head[16] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::string other;
    switch (contentKindOf(head, n, &other)) {
        case ContentKind::Tga: return FileKind::Tga;
        case ContentKind::Png: return FileKind::Png;
        case ContentKind::Pnm:
            // The netpbm magic numbers: P7 PAM, P3/P6 PPM, P2/P5 PGM (P1/P4 PBM, which convert does not write).
            return head[1] == '7'                     ? FileKind::Pam
                   : head[1] == '3' || head[1] == '6' ? FileKind::Ppm
                   : head[1] == '2' || head[1] == '5' ? FileKind::Pgm
                                                      : FileKind::Unknown;
        case ContentKind::Other: break;
    }
    return FileKind::Unknown;
}

std::vector<PlannedInput> planConversions(std::vector<BatchInput> inputs, const PlanOptions& options) {
    // Every input of the run, converted or not, by its path and by the file it names.
    std::map<std::string, size_t> byPath;
    // Holds a list because several inputs, such as links, can name one file.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<size_t>> byFile;
    for (size_t i = 0; i < inputs.size(); ++i) {
        byPath.emplace(inputs[i].key, i);
        if (inputs[i].exists) byFile[std::make_pair(inputs[i].device, inputs[i].fileId)].push_back(i);
    }
    std::vector<PlannedInput> plan(inputs.size());
    // Must follow the loop above, which needs the keys. Indexes in `plan` stay equal to those in
    // `inputs`, which both maps rely on.
    for (size_t i = 0; i < inputs.size(); ++i) plan[i].input = std::move(inputs[i]);
    std::vector<PlannedInput> share;
    std::map<std::string, size_t> outputs;  // the outputs of the inputs converted so far
    std::map<std::pair<uint64_t, uint64_t>, size_t> outputFiles;
    const std::string toName = outputTypeDisplay(options.to);
    for (size_t i = 0; i < inputs.size(); ++i) {
        PlannedInput& p = plan[i];
        const BatchInput& in = p.input;
        // Tested only after the maps are filled, so inputs of other shares still count as files
        // not to overwrite.
        if (!in.inShare) continue;
        p.kind = options.to;
        const FileKind content = contentType(in);
        // PNM as a target covers PPM and PGM, but not PAM, which is converted.
        const bool sameType = content == options.to ||
                              (options.to == FileKind::Pnm && (content == FileKind::Ppm || content == FileKind::Pgm));
        if (sameType && !options.inPlace) {
            // A file the user named is refused, while one found by a directory walk is only
            // skipped.
            p.verdict = in.named ? Verdict::Refuse : Verdict::Skip;
            p.errorKind = ErrorKind::Input;
            p.code = ErrorCode::SameType;
            p.message = in.named ? "already a " + toName + " file, the type this run writes; not converted"
                                 : "skipped: already a " + toName + " file";
            continue;
        }
        p.inPlace = sameType;
        p.output = p.inPlace ? in.path : outputOf(in, options.to, options.outputDir);
        const std::string key = normalPath(p.output);
        const zunhost::ExistingFile existing = zunhost::examine(p.output);
        const auto fileKey = std::make_pair(existing.device, existing.fileId);
        // An output never lands on an input of the run: not on another one, by its path or as
        // another name of its file, and not on its own input unless re-encoded in place.
        const auto samePath = byPath.find(key);
        // SIZE_MAX means that no input is hit.
        size_t hit = SIZE_MAX;
        if (samePath != byPath.end() && !(p.inPlace && samePath->second == i)) hit = samePath->second;
        const auto sameFile = existing.exists ? byFile.find(fileKey) : byFile.end();
        // In place, only the input's own entry is excused. If a.tga and b.tga are links to one
        // file and both are re-encoded, each hits the other and both are refused.
        if (hit == SIZE_MAX && sameFile != byFile.end())
            for (size_t other : sameFile->second)
                if (!(p.inPlace && other == i)) {
                    hit = other;
                    break;
                }
        if (hit != SIZE_MAX) {
            p.verdict = Verdict::Refuse;
            p.errorKind = ErrorKind::Output;
            p.code = ErrorCode::SameAsInput;
            p.other = plan[hit].input.path;
            p.otherNamed = plan[hit].input.named;
            const bool byName = samePath != byPath.end() && samePath->second == hit;
            p.message = "its output " + p.output +
                        (hit == i ? " is this input itself"
                         : byName ? " is another input of this run"
                                  : " is the same file as the input " + plan[hit].input.path) +
                        "; not converted";
            continue;
        }
        // Two inputs with one output: the first is converted, the others refused (counted as
        // failed, as every refused input is).
        const auto firstByPath = outputs.find(key);
        // Catches two different output paths that lead to one existing file. An output that does
        // not exist yet has no file id to compare.
        const auto firstByFile = existing.exists ? outputFiles.find(fileKey) : outputFiles.end();
        if (firstByPath != outputs.end() || firstByFile != outputFiles.end()) {
            const size_t first = firstByPath != outputs.end() ? firstByPath->second : firstByFile->second;
            p.verdict = Verdict::Refuse;
            p.errorKind = ErrorKind::Usage;
            p.code = ErrorCode::DuplicateOutput;
            p.other = plan[first].input.path;
            p.otherNamed = plan[first].input.named;
            p.message = "its output " + p.output + " is also the output of " + p.other +
                        ", which is converted into it; not converted";
            continue;
        }
        // Only inputs that passed every check claim their output, so a refused or skipped one does
        // not block a later input.
        outputs.emplace(key, i);
        if (existing.exists) outputFiles.emplace(fileKey, i);
    }
    // Moved out only now, because the messages above read other entries of the plan by index. The
    // order of the inputs is kept.
    for (PlannedInput& p : plan)
        if (p.input.inShare) share.push_back(std::move(p));
    return share;
}

}  // namespace zunhost
