// zuntga: the reference host of the zunTga module. It loads zunTga.fll with the system's
// dynamic loader and drives it only through its exports and operation slots.
#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "zunhost/output_file.h"
#include "tools/zuntga/commands/byte_size.h"
#include "tools/zuntga/commands/command_table.h"
#include "tools/zuntga/system/console.h"
#include "tools/zuntga/system/output_test_hook.h"
#include "tools/zuntga/report/failures.h"
#include "tools/zuntga/report/standard_output.h"
#include "zunhost/errors.h"
#include "zunhost/names.h"
#include "zunhost/utf8_text.h"

using namespace zuntool;

namespace {

const char* const kExitStatusHelp =
    "Exit status: 0 success; 1 usage (bad arguments, an output onto its own input, convert: two inputs with one "
    "output, or the module cannot be found or loaded); 2 bad or truncated input (check: a damaged file, or with "
    "--strict any finding; "
    "demo: a round trip that did not match; convert: an input named that already has the --to type); 3 an output "
    "that could not be written (or exists, with --no-clobber; convert: an output that would be an input of the "
    "run); 128 + N when stopped by signal N (SIGINT, SIGTERM, SIGHUP), with every output whose data was complete "
    "put in place (flushed first under --sync) and every unfinished one removed; the tool then ends by the signal "
    "itself, so that a shell loop around it stops too.";

const char* const kModuleSearch =
    "The module is --plugin PATH, else $ZUNTGA_PLUGIN, else ../lib/zunTga/zunTga.fll beside the tool "
    "(installed), else ../lib/zunTga.fll beside it (build tree).";

const char* const kStreams =
    "- as IN reads standard input; - as OUT writes standard output, which is not atomic (a failure can leave part "
    "of a file there); so do /dev/stdout, /dev/stderr and /dev/fd/N on POSIX systems, and an existing device, FIFO or "
    "socket is written as it is. Files are written to a temporary file and renamed into place; a file with more "
    "than one hard link, or a single file bind-mounted on the name, is written in place once the data is complete.";
const char* const kInputStream = "- as FILE reads standard input; pipes and devices work as well.";

std::string footerOf(const CommandEntry& entry) {
    switch (entry.streams) {
        case CommandEntry::Streams::Input: return std::string(kInputStream) + "\n" + kExitStatusHelp;
        case CommandEntry::Streams::InputAndOutput: return std::string(kStreams) + "\n" + kExitStatusHelp;
        case CommandEntry::Streams::None: break;
    }
    return kExitStatusHelp;
}

// The first word that looks like an option but is none of the command's or zuntga's (most
// often a file name that starts with -); empty when there is none. Words after -- are names.
std::string unknownOption(const CLI::App& app, const CLI::App* command, int argc, const char* const* argv) {
    // The command is asked first and then the app, as global options may also follow the command.
    // With a null command only the app's options are known.
    auto find = [&](const std::string& name) -> const CLI::Option* {
        const CLI::Option* o = command != nullptr ? command->get_option_no_throw(name) : nullptr;
        return o != nullptr ? o : app.get_option_no_throw(name);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (w == "--") break;
        // A lone - is passed over, since it names a standard stream.
        if (w.size() < 2 || w[0] != '-') continue;
        const bool isLong = w[1] == '-';
        // Cuts the word down to the name to look up: --max-memory=512M gives --max-memory, and -qn
        // gives -q. Without an = sign find returns npos, so substr keeps the whole long word.
        const std::string name = isLong ? w.substr(0, w.find('=')) : w.substr(0, 2);
        const CLI::Option* o = find(name);
        if (o == nullptr) return w;
        const bool takesValue = o->get_items_expected_min() > 0;
        // Options that take a value are left out: the rest of such a word is the value, not more
        // flags.
        if (!isLong && w.size() > 2 && !takesValue) {
            // Short flags run together (-qn): every letter must be one.
            for (size_t k = 2; k < w.size(); ++k) {
                const CLI::Option* flag = find(std::string("-") + w[k]);
                if (flag == nullptr || flag->get_items_expected_min() > 0) return w;
            }
        }
        // For "--max-memory 512M" name equals w, so the next word is skipped and a value starting
        // with - is not reported. "--max-memory=512M" carries its value, so nothing is skipped.
        if (takesValue && name == w) ++i;  // its value, whatever it looks like
    }
    return "";
}

// The first word that is not a global option or its value: the command, or empty.
std::string commandWord(int argc, const char* const* argv, int* at) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The global options whose value is a word of its own. Another such option must be added
        // here too, or its value is taken for the command. In "--max-memory 2G info a.tga"
        // skipping 2G makes info the result, with *at set to 3.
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

int run(int argc, const char* const* argv);

// The reporter of the running command, for the line an interrupted run ends with.
std::atomic<Reporter*> runningReporter{nullptr};

void onInterrupt(const zunhost::InterruptedRun& run) {
    if (Reporter* reporter = runningReporter.load()) reporter->interrupted(run.kept, run.removed);
    restoreConsole();
}

// Holds the reporter where the interrupt reaches it, while it lives.
struct ReporterShown {
    explicit ReporterShown(Reporter& reporter) { runningReporter.store(&reporter); }
    ~ReporterShown() { runningReporter.store(nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
    // UTF-8 words on every system (on Windows, from the wide command line).
    const std::vector<std::string> words = commandLineArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    pointers.push_back(nullptr);
    prepareStandardStreams();
    checkStandardOutput();
    const int status = finishStandardOutput(run(static_cast<int>(words.size()), pointers.data()));
    // A signal that came as the work ended: its interrupted run ends the process.
    zunhost::awaitInterruptedRun();
    restoreConsole();
    return status;
}

namespace {

int run(int argc, const char* const* argv) {
    GlobalOptions global;
    CLI::App app("zuntga: read, write, convert and check TGA images through the zunTga module", "zuntga");
    app.footer("Commands: " + commandNames() + "; zuntga help COMMAND (or COMMAND --help) tells more.\n" +
               kModuleSearch + "\n" + kExitStatusHelp);
    app.set_version_flag("--version", std::string("zuntga ") + ZUNTGA_TOOL_VERSION);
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
    std::string maxMemory;
    app.add_option("--max-memory", maxMemory,
                   "the tool's largest peak of memory for one file: the input held in memory, the decoded image and "
                   "any converted copy (default 4 GiB, 1.5 GiB on a 32-bit build; 512M, 1.5G, 2G ...: K, M, G, T are "
                   "powers of 1024); check holds one row at a time")
        ->type_name("BYTES");

    CommandArguments args;
    for (const CommandEntry& entry : commandTable()) {
        CLI::App* sub = app.add_subcommand(entry.name, entry.description);
        sub->footer(footerOf(entry));
        entry.addOptions(*sub, args);
    }

    // Commands are checked here, so that a misspelt one is named as such.
    int at = 0;
    const std::string word = commandWord(argc, argv, &at);
    bool askedForHelpOrVersion = false;
    for (int i = 1; i < argc; ++i)
        askedForHelpOrVersion = askedForHelpOrVersion || std::strcmp(argv[i], "--help") == 0 ||
                                std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--version") == 0;
    if (!word.empty() && findCommand(word) == nullptr) {
        std::cerr << "zuntga: unknown command '" << zunhost::terminalSafeText(word) << "'; the commands are "
                  << commandNames() << " (zuntga help COMMAND tells more)" << std::endl;
        return kExitUsage;
    }
    if (word.empty() && !askedForHelpOrVersion) {
        std::cerr << "zuntga: a command is required: " << commandNames()
                  << " (zuntga --help lists them with their options)" << std::endl;
        return kExitUsage;
    }

    const std::string unknown = unknownOption(app, word.empty() ? nullptr : app.get_subcommand(word), argc, argv);
    if (!unknown.empty() && !askedForHelpOrVersion) {
        std::cerr << "zuntga: unknown option " << zunhost::terminalSafeText(unknown)
                  << " (put -- before file names that start with -)" << std::endl;
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "zuntga: " << zunhost::terminalSafeText(e.what()) << "\n(zuntga help "
                  << (word.empty() ? "" : zunhost::terminalSafeText(word) + " ") << "lists the options)" << std::endl;
        return kExitUsage;
    }
    if (!maxMemory.empty() && !parseByteSize(maxMemory, &global.maxMemory)) {
        std::cerr << "zuntga: --max-memory takes a size in bytes such as 4294967296, 512M or 1.5G, not '"
                  << zunhost::terminalSafeText(maxMemory) << "'" << std::endl;
        return kExitUsage;
    }
    zunhost::installInterruptHandling(onInterrupt);
    installOutputTestHook();
    Reporter reporter(global.quiet);
    const ReporterShown shown(reporter);
    try {
        for (const CommandEntry& entry : commandTable()) {
            const CLI::App* sub = app.get_subcommand(entry.name);
            if (!sub->parsed()) continue;
            const int status = entry.run(CommandCall{global, args, *sub, app, reporter});
            // A signal that came as the command ended: its interrupted run ends the process,
            // and tells of it through this reporter, which lives until then.
            zunhost::awaitInterruptedRun();
            return status;
        }
    } catch (const zunhost::Error& e) {
        return reportFailure(reporter, e);
    } catch (const std::exception& e) {
        reporter.error("", e.what());
        return kExitBadInput;
    }
    return kExitUsage;
}

}  // namespace
