/*
 * Defines the commands: one table ties each name and description to a function that declares the
 * options and one that runs the command. The option functions bind CLI11 options to fields of
 * CommandArguments, parsing fills these fields, and the run functions pass them on with the global
 * options and the reporter. Lookup by name and the list of names read the same table, so a new
 * command needs an entry there. Allowed output types and image kinds come from the shared name
 * tables, so the checks built on them follow any change.
 */
#include "tools/zuntga/commands/command_table.h"

#include <iostream>

#include <string>
#include <vector>

#include "zunhost/errors.h"
#include "zunhost/names.h"

namespace zuntool {

namespace {

// The names an option takes, from the tables of zunhost/names.h: the output types (those TGA
// files are decoded to, or TGA alone), and the image kinds.
enum class Types { All, Decoded, TgaOnly };
// For Decoded the right-hand comparison is true and keeps entries whose decodes is set; for
// TgaOnly it is false and keeps those where decodes is not set. Names come out in table order.
std::vector<std::string> outputTypeNames(Types which) {
    std::vector<std::string> names;
    for (const zunhost::OutputTypeName& t : zunhost::kOutputTypes)
        if (which == Types::All || t.decodes == (which == Types::Decoded)) names.emplace_back(t.name);
    return names;
}

std::vector<std::string> imageKindNames() {
    std::vector<std::string> names;
    for (const zunhost::ImageKindName& k : zunhost::kImageKinds) names.emplace_back(k.name);
    return names;
}

// ".png, .pam, .ppm, .pgm or .pnm".
std::string decodedExtensions() {
    const std::vector<std::string> names = outputTypeNames(Types::Decoded);
    std::string out;
    // The first name is tested before the last, so a single name gives just ".png"; three give
    // ".png, .pam or .ppm".
    for (size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "." : i + 1 == names.size() ? " or ." : ", .") + names[i];
    return out;
}

// CLI11 keeps references to these fields and writes them during parsing, so the CommandArguments
// given to the option functions must outlive the parse. required() makes a command line without
// FILE fail before runInfo is called.
void infoOptions(CLI::App& cmd, CommandArguments& a) {
    InfoArgs& info = a.info;
    cmd.add_option("FILE", info.files, "TGA files (- for standard input)")->required();
    cmd.add_flag("--json", info.json, "one JSON record per file, one per line (failed files: a record with an error)");
}

// IsMember and Range reject a bad value while parsing, so runDecode does not check the values
// again. Without --to the field stays as it was, and if that is empty runDecode goes by OUT's
// name.
void decodeOptions(CLI::App& cmd, CommandArguments& a) {
    DecodeArgs& decode = a.decode;
    cmd.add_option("IN", decode.input, "TGA file (- for standard input)")->required();
    cmd.add_option("OUT", decode.output,
                   "output file: " + decodedExtensions() + " (PGM for grey, else PPM) (- for standard output)")
        ->required();
    cmd.add_option("--to", decode.to, "output type where OUT's name does not say")
        ->check(CLI::IsMember(outputTypeNames(Types::Decoded)));
    cmd.add_option("--alpha", decode.alpha, "keep or drop the alpha channel (default keep)")
        ->check(CLI::IsMember({"keep", "drop"}));
    // Zero cannot be given: the range starts at 1, and leaving the option out keeps the field's
    // initial value.
    cmd.add_option("-j,--jobs", decode.jobs, "threads decoding a large file in bands (default: the machine's cores)")
        ->check(CLI::Range(1u, 1024u));
    cmd.add_flag("--partial", decode.partial, "write a truncated file's image anyway, with a warning");
    cmd.add_flag(
        "--module-values", decode.moduleValues,
        "the module's own values and reading: 5-bit channels as 8 x c (not scaled to full range), and files the module "
        "reads as something else (16-bit grey, 16-bit colour indices) written as it reads them, with a warning");
}

void encodeOptions(CLI::App& cmd, CommandArguments& a) {
    EncodeArgs& encode = a.encode;
    cmd.add_option("IN", encode.input, "PNG, PNM, PAM or TGA file (- for standard input)")->required();
    cmd.add_option("OUT", encode.output, "output .tga file (- for standard output)")->required();
    cmd.add_option("--depth", encode.depth, "bits per pixel of RGB images (default 24)")
        ->check(CLI::IsMember({16, 24, 32}));
    cmd.add_flag("--rle", encode.rle, "run-length encode the rows");
    cmd.add_flag(
        "--module-values", encode.moduleValues,
        "for TGA inputs: "
        "the module's own values and reading: 5-bit channels as 8 x c (not scaled to full range), and files the module "
        "reads as something else (16-bit grey, 16-bit colour indices) written as it reads them, with a warning");
    cmd.add_option("--type", encode.type, zunhost::imageKindListDescribed() + "; default: the input's kind")
        ->check(CLI::IsMember(imageKindNames()));
    cmd.add_option("--to", encode.to, "output type (encode writes tga)")
        ->check(CLI::IsMember(outputTypeNames(Types::TgaOnly)));
}

// FILE is not required(), since --files-from may name the inputs instead; runConvert reports the
// case where both are missing. The clash of --in-place with -o is also left to runConvert.
void convertOptions(CLI::App& cmd, CommandArguments& a) {
    ConvertArgs& convert = a.convert;
    cmd.add_option("FILE", convert.files,
                   "input files, or directories with -r; each becomes the --to type, and those that already have it "
                   "are left alone (named here: status 2; found by -r or --files-from: skipped with a note)");
    cmd.add_option("-j,--jobs", convert.jobs, "threads (default: the machine's cores)")->check(CLI::Range(1u, 1024u));
    cmd.add_option("-o,--output-dir", convert.outputDir, "where the outputs go (default: beside each input)")
        ->type_name("DIR");
    cmd.add_option("--to", convert.to, "output type (default png; PNG and PNM files become TGA with --to tga)")
        ->check(CLI::IsMember(outputTypeNames(Types::All)));
    cmd.add_option("--depth", convert.depth, "bits per pixel of RGB TGA outputs")->check(CLI::IsMember({16, 24, 32}));
    cmd.add_flag("--rle", convert.rle, "run-length encode TGA outputs");
    cmd.add_option("--type", convert.type, zunhost::imageKindList() + ", for TGA outputs")
        ->check(CLI::IsMember(imageKindNames()));
    cmd.add_flag("--partial", convert.partial, "write truncated TGA inputs' images anyway");
    cmd.add_flag(
        "--module-values", convert.moduleValues,
        "for TGA inputs: "
        "the module's own values and reading: 5-bit channels as 8 x c (not scaled to full range), and files the module "
        "reads as something else (16-bit grey, 16-bit colour indices) written as it reads them, with a warning");
    cmd.add_flag(
        "-r,--recursive", convert.recursive,
        "descend into directory arguments (.tga .png .pam .ppm .pgm .pnm .pbm files), mirroring each tree under -o");
    cmd.add_option("--files-from", convert.filesFrom,
                   "also convert the files named in LIST, one a line (- for standard input)")
        ->type_name("LIST");
    cmd.add_flag("-0,--null", convert.nulSeparated, "names in --files-from end with NUL, not newline");
    // Taken as plain text here; runConvert parses it and refuses anything but 1 <= K <= N, so 2/4
    // is accepted and 5/4 or 0/4 is not.
    cmd.add_option("--shard", convert.shard,
                   "convert only share K of N of the file list (by a hash of each name), "
                   "so that N machines or jobs split a list with no coordination")
        ->type_name("K/N");
    cmd.add_flag("--in-place", convert.inPlace,
                 "re-encode the inputs that already have the --to type over themselves (through a temporary file "
                 "renamed into place), e.g. --to tga --rle over TGA files; not with -o");
}

void checkOptions(CLI::App& cmd, CommandArguments& a) {
    CheckArgs& check = a.check;
    cmd.add_option("FILE", check.files, "TGA files (- for standard input)")->required();
    cmd.add_option("-j,--jobs", check.jobs, "threads (default: the machine's cores)")->check(CLI::Range(1u, 1024u));
    cmd.add_flag("--json", check.json, "one JSON record per file, one per line");
}

void demoOptions(CLI::App& cmd, CommandArguments& a) {
    cmd.add_option("DIR", a.demo.dir, "where the files go (default: zuntga-demo)");
}

void helpOptions(CLI::App& cmd, CommandArguments& a) { cmd.add_option("COMMAND", a.helpTopic, "a command"); }

int info(const CommandCall& c) { return runInfo(c.global, c.args.info, c.reporter); }
int decode(const CommandCall& c) { return runDecode(c.global, c.args.decode, c.reporter); }
// The count tells an explicit --depth 24 from no --depth, which the value alone could not if it
// equals the default. It has to be read before runEncode, which copies the flag into the
// conversion.
int encode(const CommandCall& c) {
    c.args.encode.depthGiven = c.command.count("--depth") > 0;
    return runEncode(c.global, c.args.encode, c.reporter);
}
// Sets depthGiven as encode() does; runConvert also uses it to warn when the output type is not
// TGA.
int convert(const CommandCall& c) {
    c.args.convert.depthGiven = c.command.count("--depth") > 0;
    return runConvert(c.global, c.args.convert, c.reporter);
}
int check(const CommandCall& c) { return runCheck(c.global, c.args.check, c.reporter); }
int demo(const CommandCall& c) { return runDemo(c.global, c.args.demo, c.reporter); }

// Help that was asked for goes to standard output with kExitSuccess; an unknown topic is reported
// on standard error with kExitUsage.
int help(const CommandCall& c) {
    const std::string& topic = c.args.helpTopic;
    if (topic.empty()) {
        // The whole tool's help (help() itself would describe the command that was parsed: help).
        std::cout << c.app.get_formatter()->make_help(&c.app, "zuntga", CLI::AppFormatMode::Normal);
        return kExitSuccess;
    }
    // get_subcommand throws on a name it does not know, so the table is searched first. This
    // relies on c.app having a subcommand for each table entry, under the same name.
    if (findCommand(topic) == nullptr) {
        std::cerr << "zuntga: unknown command '" << topic << "'; the commands are " << commandNames() << std::endl;
        return kExitUsage;
    }
    std::cout << c.app.get_subcommand(topic)->help("zuntga");
    return kExitSuccess;
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. Entry order is also the order in commandNames().
const std::vector<CommandEntry>& commandTable() {
    static const std::vector<CommandEntry> table = {
        {"info", "what the module reports for each TGA file, and what the file holds besides",
         CommandEntry::Streams::Input, infoOptions, info},
        {"decode", "TGA to PNG, PAM, PPM or PGM (by OUT's extension or --to), top row first",
         CommandEntry::Streams::InputAndOutput, decodeOptions, decode},
        {"encode", "PNG, PNM/PAM or TGA (by content) to TGA", CommandEntry::Streams::InputAndOutput, encodeOptions,
         encode},
        {"convert", "many files at once, each on its own module instance, on N threads", CommandEntry::Streams::None,
         convertOptions, convert},
        {"check", "read every row of each TGA file through the module, write nothing, and report what is wrong",
         CommandEntry::Streams::Input, checkOptions, check},
        {"demo", "draw a test chart, write it in every form the module writes, read each back and check it",
         CommandEntry::Streams::None, demoOptions, demo},
        {"help", "the help of zuntga or of one command", CommandEntry::Streams::None, helpOptions, help},
    };
    return table;
}

// Matches the whole name, case included, and returns null when there is none: check is found,
// Check and che are not. The pointer refers to the static table and must not be freed.
const CommandEntry* findCommand(const std::string& name) {
    for (const CommandEntry& e : commandTable())
        if (name == e.name) return &e;
    return nullptr;
}

// The separator is added only once the list has text, giving "info, decode, encode, convert,
// check, demo, help".
std::string commandNames() {
    std::string list;
    for (const CommandEntry& e : commandTable()) list += (list.empty() ? "" : ", ") + std::string(e.name);
    return list;
}

}  // namespace zuntool
