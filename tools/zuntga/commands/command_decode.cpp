/*
 * Settles the output type from --to or the output's name before the module is loaded, then hands
 * one TGA file to the shared conversion and flush steps.
 */
#include "tools/zuntga/commands/commands.h"

#include "tools/zuntga/commands/command_common.h"
#include "zunhost/conversion.h"
#include "zunhost/errors.h"
#include "zunhost/parallel_runner.h"

namespace zuntool {

int runDecode(const GlobalOptions& global, const DecodeArgs& args, Reporter& reporter) {
    const FileKind named = args.output == "-" ? FileKind::Unknown : kindFromName(args.output);
    // Only a name with a known type can contradict --to: out.png with --to ppm is refused, while
    // standard output counts as Unknown and passes.
    if (!args.to.empty() && named != FileKind::Unknown && named != kindFromType(args.to)) {
        reporter.error(args.output, std::string("its name says ") + kindExtension(named) + " but --to says " + args.to +
                                        "; make them agree (or leave --to out)");
        return kExitUsage;
    }
    const FileKind kind = !args.to.empty() ? kindFromType(args.to) : named;
    if (kind == FileKind::Unknown || kind == FileKind::Tga) {
        reporter.error(args.output == "-" ? "standard output" : args.output,
                       args.output == "-"
                           ? "name the output type with --to png|pam|ppm|pgm|pnm"
                           : "unknown output type; decode writes .png, .pam, .ppm, .pgm or .pnm (or --to)");
        return kExitUsage;
    }
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    Conversion c;
    c.input = args.input;
    c.output = outputTarget(global, args.output, kind);
    c.decode = decodeOptions(global, args.partial);
    c.decode.moduleValues = args.moduleValues;
    // A single file means one worker, so the threads go to decoding its bands.
    c.decode.threads = bandsPerFile(args.jobs, 1);
    c.taken = InputsTaken::TgaOnly;
    c.dropAlpha = args.alpha == "drop";
    // The conversion is evaluated first, as an argument, so its output is written before the
    // folders are flushed.
    return finishOutputs(reporter, convertReported(*module, c, reporter));
}

}  // namespace zuntool
