// The tool's commands. Each returns the exit status; messages go through the Reporter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zunhost/memory_limits.h"
#include "zunhost/names.h"
#include "tools/zuntga/report/reporter.h"

namespace zuntool {

// The tool is a front end of the host library: its types and functions are the tool's own.
using namespace zunhost;

struct GlobalOptions {
    std::string plugin;                      // --plugin PATH
    bool quiet = false;                      // --quiet: no warnings
    bool noClobber = false;                  // -n, --no-clobber: never replace an existing output
    bool sync = false;                       // --sync: each output on the disk before its name appears
    uint64_t maxMemory = kDefaultMaxMemory;  // --max-memory: the peak for one file
};

struct InfoArgs {
    std::vector<std::string> files;
    bool json = false;
};

struct DecodeArgs {
    std::string input, output;
    std::string to;              // output type where OUT has no extension ("-")
    std::string alpha = "keep";  // "keep" or "drop"
    bool partial = false;
    bool moduleValues = false;  // --module-values
    unsigned jobs = 0;          // threads decoding the file; 0: the cores
};

struct EncodeArgs {
    std::string input, output;
    int depth = 24;
    bool depthGiven = false;
    bool rle = false;
    std::string type;           // rgb, grey, palette; empty: the input's kind
    bool moduleValues = false;  // --module-values
    std::string to;             // --to: only tga, the type encode writes
};

struct ConvertArgs {
    std::vector<std::string> files;
    unsigned jobs = 0;  // 0: the machine's cores
    std::string outputDir;
    std::string to;  // tga, png, pam, ppm, pgm; empty: png
    int depth = 24;
    bool depthGiven = false;
    bool rle = false;
    bool partial = false;
    bool moduleValues = false;  // --module-values
    std::string type;
    bool recursive = false;
    std::string filesFrom;
    bool nulSeparated = false;
    std::string shard;     // "K/N"
    bool inPlace = false;  // inputs already of the --to type re-encoded over themselves
};

struct CheckArgs {
    std::vector<std::string> files;
    unsigned jobs = 0;
    bool json = false;
};

struct DemoArgs {
    std::string dir = "zuntga-demo";
};

int runInfo(const GlobalOptions& global, const InfoArgs& args, Reporter& reporter);
int runDecode(const GlobalOptions& global, const DecodeArgs& args, Reporter& reporter);
int runEncode(const GlobalOptions& global, const EncodeArgs& args, Reporter& reporter);
int runConvert(const GlobalOptions& global, const ConvertArgs& args, Reporter& reporter);
int runCheck(const GlobalOptions& global, const CheckArgs& args, Reporter& reporter);
int runDemo(const GlobalOptions& global, const DemoArgs& args, Reporter& reporter);

}  // namespace zuntool
