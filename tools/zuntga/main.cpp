// zuntga: the reference host of the zunTga module. It loads zunTga.fll with the system's
// dynamic loader and drives it only through its exports and operation slots.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "tools/hostlib/output_file.h"
#include "tools/zuntga/commands.h"
#include "tools/zuntga/console.h"
#include "tools/zuntga/tool_error.h"

using namespace zuntool;

namespace {

const char* const kExitStatuses =
    "Exit status: 0 success; 1 usage (bad arguments, an output onto its own input, or the module cannot be found or "
    "loaded); 2 bad or truncated input (check: a file that is not clean; demo: a round trip that did not match); "
    "3 an output that could not be written (or exists, with --no-clobber); 128 + N when stopped by signal N "
    "(SIGINT, SIGTERM, SIGHUP), with every output whose data was complete put in place (flushed first under "
    "--sync) and every unfinished one removed.";

const char* const kModuleSearch =
    "The module is --plugin PATH, else $ZUNTGA_PLUGIN, else ../lib/zunTga/zunTga.fll beside the tool "
    "(installed), else ../lib/zunTga.fll beside it (build tree).";

const char* const kStreams =
    "- as IN reads standard input; - as OUT writes standard output, which is not atomic (a failure can leave part "
    "of a file there); so do /dev/stdout, /dev/stderr and /dev/fd/N on POSIX systems, and an existing device, FIFO or "
    "socket is written as it is. Files are written to a temporary file and renamed into place; a file with more "
    "than one hard link is written in place once the data is complete.";

const char* const kCommands[] = {"info", "decode", "encode", "convert", "check", "demo", "help"};

std::string commandList() {
    std::string list;
    for (const char* c : kCommands) list += (list.empty() ? "" : ", ") + std::string(c);
    return list;
}

bool isCommand(const std::string& word) {
    for (const char* c : kCommands)
        if (word == c) return true;
    return false;
}

// The first word that is not a global option or its value: the command, or empty.
std::string commandWord(int argc, const char* const* argv, int* at) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plugin" || a == "--max-memory") {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] == '-') continue;
        *at = i;
        return a;
    }
    *at = argc;
    return "";
}

CLI::App* command(CLI::App& app, const char* name, const char* description, bool streams = false) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->footer(streams ? std::string(kStreams) + "\n" + kExitStatuses : std::string(kExitStatuses));
    return sub;
}

int run(int argc, const char* const* argv);

}  // namespace

int main(int argc, char** argv) {
    // UTF-8 words on every system (on Windows, from the wide command line).
    const std::vector<std::string> words = commandLineArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    pointers.push_back(nullptr);
    prepareStandardStreams();
    const int status = run(static_cast<int>(words.size()), pointers.data());
    std::fflush(stdout);
    restoreConsole();
    return status;
}

namespace {

int run(int argc, const char* const* argv) {
    GlobalOptions global;
    CLI::App app("zuntga: read, write, convert and check TGA images through the zunTga module", "zuntga");
    app.footer("Commands: " + commandList() + "; zuntga help COMMAND (or COMMAND --help) tells more.\n" +
               kModuleSearch + "\n" + kExitStatuses);
    app.set_version_flag("--version", std::string("zuntga ") + ZUNTGA_VERSION);
    app.require_subcommand(0, 1);
    // Options start with - on every system: a path like /data/a.tga is never taken for one.
    app.allow_windows_style_options(false);
    app.fallthrough();
    app.add_option("--plugin", global.plugin, "path of zunTga.fll")->type_name("PATH");
    app.add_flag("-q,--quiet", global.quiet, "no warnings");
    app.add_flag("-n,--no-clobber", global.noClobber, "never replace an existing output (status 3, the file named)");
    app.add_flag("--sync", global.sync,
                 "make each output durable (flushed to the disk) before its name appears, then flush each output "
                 "folder; default: written and renamed, not flushed, as cp does");
    app.add_option(
           "--max-memory", global.maxMemory,
           "the tool's largest peak of memory for one file: the input held in memory, the decoded image and any "
           "converted copy (default 4 GiB; 512M, 2G ...)")
        ->type_name("BYTES")
        ->transform(CLI::AsSizeValue(false));

    InfoArgs info;
    CLI::App* infoCmd =
        command(app, "info", "what the module reports for each TGA file, and what the file holds besides", true);
    infoCmd->add_option("FILE", info.files, "TGA files (- for standard input)")->required();
    infoCmd->add_flag("--json", info.json,
                      "one JSON record per file, one per line (failed files: a record with an error)");

    DecodeArgs decode;
    CLI::App* decodeCmd =
        command(app, "decode", "TGA to PNG, PAM, PPM or PGM (by OUT's extension or --to), top row first", true);
    decodeCmd->add_option("IN", decode.input, "TGA file (- for standard input)")->required();
    decodeCmd->add_option("OUT", decode.output, "output file: .png, .pam, .ppm or .pgm (- for standard output)")
        ->required();
    decodeCmd->add_option("--to", decode.to, "output type where OUT's name does not say")
        ->check(CLI::IsMember({"png", "pam", "ppm", "pgm"}));
    decodeCmd->add_option("--alpha", decode.alpha, "keep or drop the alpha channel (default keep)")
        ->check(CLI::IsMember({"keep", "drop"}));
    decodeCmd->add_flag("--partial", decode.partial, "write a truncated file's image anyway, with a warning");

    EncodeArgs encode;
    CLI::App* encodeCmd = command(app, "encode", "PNG, PNM/PAM or TGA (by content) to TGA", true);
    encodeCmd->add_option("IN", encode.input, "PNG, PNM, PAM or TGA file (- for standard input)")->required();
    encodeCmd->add_option("OUT", encode.output, "output .tga file (- for standard output)")->required();
    CLI::Option* depthOpt = encodeCmd->add_option("--depth", encode.depth, "bits per pixel of RGB images (default 24)")
                                ->check(CLI::IsMember({16, 24, 32}));
    encodeCmd->add_flag("--rle", encode.rle, "run-length encode the rows");
    encodeCmd
        ->add_option("--type", encode.type,
                     "rgb, grey (Rec. 601 luma) or palette (at most 256 colours); default: the input's kind")
        ->check(CLI::IsMember({"rgb", "grey", "palette"}));
    std::string encodeTo;
    encodeCmd->add_option("--to", encodeTo, "output type (encode writes tga)")->check(CLI::IsMember({"tga"}));

    ConvertArgs convert;
    CLI::App* convertCmd = command(app, "convert", "many files at once, each on its own module instance, on N threads");
    convertCmd->add_option("FILE", convert.files,
                           "input files, or directories with -r (.tga become PNG, others TGA, unless --to)");
    convertCmd->add_option("-j,--jobs", convert.jobs, "threads (default: the machine's cores)")
        ->check(CLI::Range(1u, 1024u));
    convertCmd->add_option("-o,--output-dir", convert.outputDir, "where the outputs go (default: beside each input)")
        ->type_name("DIR");
    convertCmd->add_option("--to", convert.to, "output type")
        ->check(CLI::IsMember({"tga", "png", "pam", "ppm", "pgm"}));
    CLI::Option* convertDepthOpt = convertCmd->add_option("--depth", convert.depth, "bits per pixel of RGB TGA outputs")
                                       ->check(CLI::IsMember({16, 24, 32}));
    convertCmd->add_flag("--rle", convert.rle, "run-length encode TGA outputs");
    convertCmd->add_option("--type", convert.type, "rgb, grey or palette, for TGA outputs")
        ->check(CLI::IsMember({"rgb", "grey", "palette"}));
    convertCmd->add_flag("--partial", convert.partial, "write truncated TGA inputs' images anyway");
    convertCmd->add_flag(
        "-r,--recursive", convert.recursive,
        "descend into directory arguments (.tga .png .pam .ppm .pgm .pnm .pbm files), mirroring each tree under -o");
    convertCmd
        ->add_option("--files-from", convert.filesFrom,
                     "also convert the files named in LIST, one a line (- for standard input)")
        ->type_name("LIST");
    convertCmd->add_flag("-0,--null", convert.nulSeparated, "names in --files-from end with NUL, not newline");
    convertCmd
        ->add_option("--shard", convert.shard,
                     "convert only share K of N of the file list (by a hash of each name), "
                     "so that N machines or jobs split a list with no coordination")
        ->type_name("K/N");

    CheckArgs check;
    CLI::App* checkCmd =
        command(app, "check",
                "read every row of each TGA file through the module, write nothing, and report what is wrong", true);
    checkCmd->add_option("FILE", check.files, "TGA files (- for standard input)")->required();
    checkCmd->add_option("-j,--jobs", check.jobs, "threads (default: the machine's cores)")
        ->check(CLI::Range(1u, 1024u));
    checkCmd->add_flag("--json", check.json, "one JSON record per file, one per line");

    DemoArgs demo;
    CLI::App* demoCmd = command(
        app, "demo", "draw a test chart, write it in every form the module writes, read each back and check it");
    demoCmd->add_option("DIR", demo.dir, "where the files go (default: zuntga-demo)");

    CLI::App* helpCmd = command(app, "help", "the help of zuntga or of one command");
    std::string helpTopic;
    helpCmd->add_option("COMMAND", helpTopic, "a command");

    // Commands are checked here, so that a misspelt one is named as such.
    int at = 0;
    const std::string word = commandWord(argc, argv, &at);
    bool askedForHelpOrVersion = false;
    for (int i = 1; i < argc; ++i)
        askedForHelpOrVersion = askedForHelpOrVersion || std::strcmp(argv[i], "--help") == 0 ||
                                std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--version") == 0;
    if (!word.empty() && !isCommand(word)) {
        std::cerr << "zuntga: unknown command '" << word << "'; the commands are " << commandList()
                  << " (zuntga help COMMAND tells more)" << std::endl;
        return kExitUsage;
    }
    if (word.empty() && !askedForHelpOrVersion) {
        std::cerr << "zuntga: a command is required: " << commandList()
                  << " (zuntga --help lists them with their options)" << std::endl;
        return kExitUsage;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "zuntga: " << e.what() << "\n(zuntga help " << (word.empty() ? "" : word + " ")
                  << "lists the options)" << std::endl;
        return kExitUsage;
    }
    if (helpCmd->parsed()) {
        if (helpTopic.empty()) {
            std::cout << app.help();
            return kExitSuccess;
        }
        if (!isCommand(helpTopic)) {
            std::cerr << "zuntga: unknown command '" << helpTopic << "'; the commands are " << commandList()
                      << std::endl;
            return kExitUsage;
        }
        std::cout << app.get_subcommand(helpTopic)->help("zuntga");
        return kExitSuccess;
    }
    encode.depthGiven = depthOpt->count() > 0;
    convert.depthGiven = convertDepthOpt->count() > 0;

    zunhost::installInterruptHandling(restoreConsole);
    Reporter reporter(global.quiet);
    try {
        if (infoCmd->parsed()) return runInfo(global, info, reporter);
        if (decodeCmd->parsed()) return runDecode(global, decode, reporter);
        if (encodeCmd->parsed()) return runEncode(global, encode, reporter);
        if (convertCmd->parsed()) return runConvert(global, convert, reporter);
        if (checkCmd->parsed()) return runCheck(global, check, reporter);
        if (demoCmd->parsed()) return runDemo(global, demo, reporter);
    } catch (const ToolError& e) {
        reporter.error("", e.what());
        return e.status();
    } catch (const std::exception& e) {
        reporter.error("", e.what());
        return kExitBadInput;
    }
    return kExitUsage;
}

}  // namespace
