// The names users type and read, one table each: the output types, the image kinds a TGA
// file is written as, and the exit statuses of the tool (which the Python package's batch
// records give too). Option checks, messages and the manual's test all take them from here.
#pragma once

#include <cstddef>
#include <string>

#include "zunhost/errors.h"
#include "zunhost/image_files.h"

namespace zunhost {

struct OutputTypeName {
    FileKind kind;
    const char* name;     // as --to and the file name's extension give it
    const char* display;  // as messages name files of the type ("a PNG file")
    bool decodes;         // a type TGA files are decoded to (all but tga itself)
};
constexpr OutputTypeName kOutputTypes[] = {
    {FileKind::Tga, "tga", "TGA", false}, {FileKind::Png, "png", "PNG", true}, {FileKind::Pam, "pam", "PAM", true},
    {FileKind::Ppm, "ppm", "PPM", true},  {FileKind::Pgm, "pgm", "PGM", true}, {FileKind::Pnm, "pnm", "PNM", true},
};
// "PNG" for FileKind::Png ...; "" for Unknown.
const char* outputTypeDisplay(FileKind kind);

// What an image is written as (encode --type, the package's kind=): the module's colour types.
struct ImageKindName {
    const char* name;
    const char* description;
};
constexpr ImageKindName kImageKinds[] = {
    {"rgb", "RGB"},
    {"grey", "grey (Rec. 601 luma)"},
    {"palette", "palette (at most 256 colours)"},
};

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitUsage = 1,     // bad arguments, or the module cannot be found or loaded
    kExitBadInput = 2,  // an input that is missing, unreadable, not an image read here, or truncated
    kExitOutput = 3,    // an output that could not be written
};
struct ExitStatusName {
    ExitStatus status;
    const char* name;  // as the Python package names it (zuntga._zuntga.EXIT_STATUSES)
    const char* meaning;
};
constexpr ExitStatusName kExitStatuses[] = {
    {kExitSuccess, "success", "success"},
    {kExitUsage, "usage", "bad arguments, or the module cannot be found or loaded"},
    {kExitBadInput, "bad_input",
     "an input that is missing, unreadable, not an image read here, truncated or too large"},
    {kExitOutput, "output", "an output that could not be written (or exists, where existing outputs are kept)"},
};

// The exit status of a failure of this kind.
ExitStatus exitStatusOf(ErrorKind kind);

// "png, pam, ppm, pgm, pnm or tga": every output type (only those TGA files decode to with
// `decodedOnly`), as messages list them.
std::string outputTypeList(bool decodedOnly = false);
// "rgb, grey or palette".
std::string imageKindList();
// "rgb, grey (Rec. 601 luma) or palette (at most 256 colours)": each kind's name with what its
// description adds in parentheses.
std::string imageKindListDescribed();

}  // namespace zunhost
