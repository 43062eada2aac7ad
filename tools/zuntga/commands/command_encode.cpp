/*
 * Turns one image into a TGA file, refusing an output name of another type before the module is
 * loaded.
 */
#include "tools/zuntga/commands/commands.h"

#include "tools/zuntga/commands/command_common.h"
#include "zunhost/conversion.h"
#include "zunhost/errors.h"

namespace zuntool {

int runEncode(const GlobalOptions& global, const EncodeArgs& args, Reporter& reporter) {
    if (args.output != "-" && kindFromName(args.output) != FileKind::Tga) {
        reporter.error(args.output,
                       "encode writes TGA files: the output's name must end in .tga (or be - for standard output)");
        return kExitUsage;
    }
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    Conversion c;
    c.input = args.input;
    c.output = outputTarget(global, args.output, FileKind::Tga);
    // partial is off here, with no option to turn it on, unlike in decode and convert.
    c.decode = decodeOptions(global, false);
    c.decode.moduleValues = args.moduleValues;
    c.encode.depth = args.depth;
    // Keeps a depth the user asked for distinct from the default; the command table sets it from
    // the parsed options.
    c.encode.depthGiven = args.depthGiven;
    c.encode.rle = args.rle;
    c.encode.type = args.type;
    return finishOutputs(reporter, convertReported(*module, c, reporter));
}

}  // namespace zuntool
