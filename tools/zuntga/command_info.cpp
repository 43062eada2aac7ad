/*
 * Runs `info`: inspects the files one after another, in argument order, and prints the module's
 * facts about each as text or as one JSON line.
 */
#include "tools/zuntga/commands.h"

#include <algorithm>
#include <iostream>

#include "tools/zuntga/command_common.h"
#include "tools/zuntga/info_report.h"
#include "tools/zuntga/input_file.h"
#include "tools/zuntga/json_records.h"
#include "tools/zuntga/tool_error.h"

namespace zuntool {

int runInfo(const GlobalOptions& global, const InfoArgs& args, Reporter& reporter) {
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    int status = kExitSuccess;
    for (const std::string& file : args.files) {
        const std::string name = displayName(file);
        try {
            InputFile in;
            in.open(file, global.maxMemory);
            const TgaFacts facts = inspectTgaInput(*module, in);
            if (args.json)
                std::cout << dump(infoJson(name, facts)) << '\n';
            else
                std::cout << infoText(name, facts);
        } catch (const ToolError& e) {
            // A failed file does not stop the loop: under --json it gets an error record in its
            // place, and the exit status ends as the highest seen.
            reporter.error(name, e.what());
            if (args.json) std::cout << dump(errorJson(name, e)) << '\n';
            status = std::max(status, e.status());
        }
    }
    std::cout.flush();
    return status;
}

}  // namespace zuntool
