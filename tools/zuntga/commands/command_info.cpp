/*
 * Inspects TGA files one after another and prints a text or JSON report for each to standard
 * output, writing no image.
 */
#include "tools/zuntga/commands/commands.h"

#include <algorithm>
#include <iostream>

#include "tools/zuntga/commands/command_common.h"
#include "zunhost/info_report.h"
#include "zunhost/input_file.h"
#include "zunhost/json_records.h"
#include "zunhost/errors.h"
#include "zunhost/names.h"

namespace zuntool {

int runInfo(const GlobalOptions& global, const InfoArgs& args, Reporter& reporter) {
    auto module = moduleOrReport(global, reporter);
    if (!module) return kExitUsage;
    int status = kExitSuccess;
    for (const std::string& file : args.files) {
        const std::string name = displayName(file);
        // The try sits inside the loop, so with three files and the second unreadable the third is
        // still reported; under --json the second yields an error record, and the highest status
        // is returned.
        try {
            InputFile in;
            in.open(file, global.maxMemory);
            const TgaFacts facts = inspectTgaInput(*module, in);
            if (args.json)
                std::cout << dump(infoJson(name, facts)) << '\n';
            else
                std::cout << infoText(name, facts);
        } catch (const Error& e) {
            reporter.error(name, messageOf(e));
            if (args.json) std::cout << dump(errorJson(name, e, messageOf(e))) << '\n';
            status = std::max(status, statusOf(e));
        }
    }
    std::cout.flush();
    return status;
}

}  // namespace zuntool
