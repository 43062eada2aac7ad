// zuntga: the reference host of the zunTga module. It loads zunTga.fll with the system's
// dynamic loader and drives it only through its exports and operation slots.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "tools/zuntga/commands.h"
#include "tools/zuntga/tool_error.h"

using namespace zuntool;

namespace {

const char* const kExitStatuses =
    "Exit status: 0 success; 1 usage (bad arguments, or the module cannot be found or loaded); "
    "2 bad or truncated input (or a demo round trip that did not match); 3 output could not be written.";

const char* const kModuleSearch =
    "The module is --plugin PATH, else $ZUNTGA_PLUGIN, else ../lib/zunTga/zunTga.fll beside the tool "
    "(installed), else ../lib/zunTga.fll beside it (build tree).";

CLI::App* command(CLI::App& app, const char* name, const char* description) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->footer(kExitStatuses);
    return sub;
}

}  // namespace

int main(int argc, char** argv) {
    GlobalOptions global;
    CLI::App app("zuntga: read, write and convert TGA images through the zunTga module", "zuntga");
    app.footer(std::string(kModuleSearch) + "\n" + kExitStatuses);
    app.set_version_flag("--version", std::string("zuntga ") + ZUNTGA_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--plugin", global.plugin, "path of zunTga.fll")->type_name("PATH");
    app.add_flag("-q,--quiet", global.quiet, "no warnings");
    app.add_option("--max-memory", global.maxMemory, "largest decoded image accepted (default 4 GiB; 512M, 2G ...)")
        ->type_name("BYTES")
        ->transform(CLI::AsSizeValue(false));

    InfoArgs info;
    CLI::App* infoCmd = command(app, "info", "what the module reports for each TGA file");
    infoCmd->add_option("FILE", info.files, "TGA files")->required();
    infoCmd->add_flag("--json", info.json, "one JSON object per file, one per line");

    DecodeArgs decode;
    CLI::App* decodeCmd = command(app, "decode", "TGA to PNG, PAM, PPM or PGM (by OUT's extension), top row first");
    decodeCmd->add_option("IN", decode.input, "TGA file")->required();
    decodeCmd->add_option("OUT", decode.output, "output file: .png, .pam, .ppm or .pgm")->required();
    decodeCmd->add_flag("--partial", decode.partial, "write a truncated file's image anyway, with a warning");

    EncodeArgs encode;
    CLI::App* encodeCmd = command(app, "encode", "PNG or PNM/PAM to TGA");
    encodeCmd->add_option("IN", encode.input, "PNG, PNM or PAM file")->required();
    encodeCmd->add_option("OUT", encode.output, "output .tga file")->required();
    CLI::Option* depthOpt = encodeCmd->add_option("--depth", encode.depth, "bits per pixel of RGB images (default 24)")
                                ->check(CLI::IsMember({16, 24, 32}));
    encodeCmd->add_flag("--rle", encode.rle, "run-length encode the rows");

    ConvertArgs convert;
    CLI::App* convertCmd = command(app, "convert", "many files at once, each on its own module instance, on N threads");
    convertCmd->add_option("FILE", convert.files, "input files (.tga become PNG, others TGA, unless --to)")->required();
    convertCmd->add_option("-j,--jobs", convert.jobs, "threads (default: the machine's cores)")->check(CLI::Range(1u, 1024u));
    convertCmd->add_option("-o,--output-dir", convert.outputDir, "where the outputs go (default: beside each input)")
        ->type_name("DIR");
    convertCmd->add_option("--to", convert.to, "output type")->check(CLI::IsMember({"tga", "png"}));
    CLI::Option* convertDepthOpt = convertCmd->add_option("--depth", convert.depth, "bits per pixel of RGB TGA outputs")
                                       ->check(CLI::IsMember({16, 24, 32}));
    convertCmd->add_flag("--rle", convert.rle, "run-length encode TGA outputs");
    convertCmd->add_flag("--partial", convert.partial, "write truncated TGA inputs' images anyway");

    DemoArgs demo;
    CLI::App* demoCmd = command(app, "demo",
                                "draw a test chart, write it in every form the module writes, read each back and check it");
    demoCmd->add_option("DIR", demo.dir, "where the files go (default: zuntga-demo)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "zuntga: " << e.what() << "\n(zuntga --help lists the commands and options)" << std::endl;
        return kExitUsage;
    }
    encode.depthGiven = depthOpt->count() > 0;
    convert.depthGiven = convertDepthOpt->count() > 0;

    Reporter reporter(global.quiet);
    try {
        if (infoCmd->parsed()) return runInfo(global, info, reporter);
        if (decodeCmd->parsed()) return runDecode(global, decode, reporter);
        if (encodeCmd->parsed()) return runEncode(global, encode, reporter);
        if (convertCmd->parsed()) return runConvert(global, convert, reporter);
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
