// The manual page and the bash completion say what --help says: every command, every option
// of each, the exit statuses and the module search order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "tools/zuntga/tests/cli_runner.h"
#include "zunhost/names.h"

namespace {

using clitest::Result;
using clitest::zuntga;

std::string readText(const std::string& path) {
    const std::vector<uint8_t> b = clitest::readFile(path);
    return std::string(b.begin(), b.end());
}

// The option names of a help text's "Options:" list: "-j,--jobs UINT" gives -j and --jobs.
std::set<std::string> optionsOf(const std::string& help) {
    std::set<std::string> names;
    std::istringstream lines(help);
    std::string line;
    bool inOptions = false;
    const std::regex name("^-{1,2}[A-Za-z0-9][A-Za-z0-9-]*");
    while (std::getline(lines, line)) {
        if (line == "Options:") inOptions = true;
        if (!inOptions || line.rfind("  -", 0) != 0) continue;
        std::string first = line.substr(2, line.find(' ', 2) - 2);
        std::stringstream parts(first);
        std::string part;
        while (std::getline(parts, part, ',')) {
            std::smatch m;
            if (std::regex_search(part, m, name)) names.insert(m.str());
        }
    }
    return names;
}

// The commands of a help text's "Subcommands:" list, in its order: the tool's own list.
std::vector<std::string> commandsOf(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    std::string line;
    bool inCommands = false;
    const std::regex entry("^  ([a-z][a-z0-9-]*)( |$)");
    while (std::getline(lines, line)) {
        if (line.empty()) inCommands = false;
        if (line == "Subcommands:") inCommands = true;
        std::smatch m;
        if (inCommands && std::regex_search(line, m, entry)) names.push_back(m[1].str());
    }
    return names;
}

std::string joined(const std::vector<std::string>& names, const std::string& separator) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : separator) + n;
    return out;
}

std::string roff(const std::string& option) {
    std::string out;
    for (char c : option) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(CliDocs, ManPageAndCompletionFollowTheHelp) {
    const std::string man = readText(std::string(ZUNTGA_SOURCE_DIR) + "/tools/zuntga/share/zuntga.1");
    const std::string completion = readText(std::string(ZUNTGA_SOURCE_DIR) + "/tools/zuntga/share/zuntga.bash");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(completion.empty());
    const Result top = zuntga({"--help"});
    ASSERT_EQ(top.status, 0);
    // The global options.
    for (const std::string& option : optionsOf(top.out)) {
        SCOPED_TRACE(option);
        EXPECT_NE(man.find(roff(option)), std::string::npos);
        EXPECT_NE(completion.find("global=\""), std::string::npos);
        const size_t global = completion.find("global=\"");
        std::string globals = completion.substr(global, completion.find('\n', global) - global);
        std::replace(globals.begin(), globals.end(), '"', ' ');
        EXPECT_NE((globals + " ").find(" " + option + " "), std::string::npos) << globals;
    }
    // The commands, as the tool lists them: the footer and the completion name the same ones.
    const std::vector<std::string> commands = commandsOf(top.out);
    ASSERT_GE(commands.size(), 7u) << top.out;
    EXPECT_NE(top.out.find("Commands: " + joined(commands, ", ") + ";"), std::string::npos) << top.out;
    EXPECT_NE(completion.find("local commands=\"" + joined(commands, " ") + "\""), std::string::npos);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_NE(man.find(std::string(".SS ") + command), std::string::npos);
        EXPECT_NE(completion.find(std::string(" ") + command), std::string::npos);
        const Result help = zuntga({"help", command});
        ASSERT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out, zuntga({command, "--help"}).out);
        // The man page's section of the command and the completion's list for it name each option.
        const size_t section = man.find(std::string(".SS ") + command);
        const std::string manSection = man.substr(section, man.find(".SS ", section + 4) - section);
        size_t entry = completion.find(std::string("        ") + command + ") options=");
        if (entry == std::string::npos) entry = completion.find(std::string("        ") + command + ") COMPREPLY");
        ASSERT_NE(entry, std::string::npos);
        std::string completions = completion.substr(entry, completion.find('\n', entry) - entry) + " ";
        std::replace(completions.begin(), completions.end(), '"', ' ');
        for (const std::string& option : optionsOf(help.out)) {
            SCOPED_TRACE(option);
            if (option != "-h" && option != "--help") {
                EXPECT_NE(manSection.find(roff(option)), std::string::npos);
            }
            if (command != "help" && option != "-h") {
                EXPECT_NE(completions.find(" " + option + " "), std::string::npos) << completions;
            }
        }
    }
    // The exit statuses, exactly those of the table (and 128 + N for a signal), in the manual
    // and in --help; and the module search order.
    std::set<std::string> statuses = {"128+N"}, listed;
    for (const zunhost::ExitStatusName& s : zunhost::kExitStatuses) statuses.insert(std::to_string(s.status));
    const size_t section = man.find(".SH EXIT STATUS");
    ASSERT_NE(section, std::string::npos);
    const std::string exitSection = man.substr(section, man.find(".SH ", section + 4) - section);
    const std::regex entry("\\n\\.B ([^\\n]+)");
    for (auto it = std::sregex_iterator(exitSection.begin(), exitSection.end(), entry); it != std::sregex_iterator();
         ++it)
        listed.insert((*it)[1]);
    EXPECT_EQ(listed, statuses);
    for (const zunhost::ExitStatusName& s : zunhost::kExitStatuses) {
        const std::string said = (s.status == 0 ? "Exit status: " : "; ") + std::to_string(s.status) + " ";
        EXPECT_NE(top.out.find(said), std::string::npos) << said;
    }
    for (const char* place : {"ZUNTGA_PLUGIN", "../lib/zunTga/zunTga.fll", "../lib/zunTga.fll"}) {
        EXPECT_NE(man.find(place), std::string::npos) << place;
        EXPECT_NE(top.out.find(place), std::string::npos) << place;
    }
}

TEST(CliDocs, UnknownCommandsAreNamed) {
    const std::string commands = joined(commandsOf(zuntga({"--help"}).out), ", ");
    ASSERT_FALSE(commands.empty());
    const Result bogus = zuntga({"bogus", "x.tga"});
    EXPECT_EQ(bogus.status, 1);
    EXPECT_EQ(bogus.err.rfind("zuntga: unknown command 'bogus'; the commands are " + commands + " (", 0), 0u)
        << bogus.err;
    const Result none = zuntga({"--quiet"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("a command is required: " + commands + " ("), std::string::npos) << none.err;
    const Result helpBogus = zuntga({"help", "bogus"});
    EXPECT_EQ(helpBogus.status, 1);
    EXPECT_NE(helpBogus.err.find("unknown command 'bogus'; the commands are " + commands + "\n"), std::string::npos)
        << helpBogus.err;
}

}  // namespace

namespace {

// The lines of the manual page's EXAMPLES block, as a shell sees them (roff's \- is -).
std::vector<std::string> manExamples(const std::string& man) {
    const size_t start = man.find(".SH EXAMPLES\n.nf\n");
    std::vector<std::string> lines;
    if (start == std::string::npos) return lines;
    std::istringstream in(man.substr(start + 17, man.find("\n.fi", start) - start - 17));
    std::string line;
    while (std::getline(in, line)) {
        for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
        lines.push_back(line);
    }
    return lines;
}

// The commands of a Markdown document's sh block that holds `needle`, comment lines left out.
std::string shBlock(const std::string& readme, const std::string& needle) {
    const size_t at = readme.find(needle);
    if (at == std::string::npos) return "";
    const size_t open = readme.rfind("```sh\n", at), close = readme.find("\n```", at);
    std::istringstream in(readme.substr(open + 6, close - open - 6));
    std::string line, script;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') script += line + "\n";
    return script;
}

}  // namespace

// The batch recipes of the manual page and the tour (docs/tool.md), run as they are written (GNU parallel
// gives its jobs no standard input, so each job reads a list file): every file converted once,
// each job's summary counting its share.
TEST(CliDocs, TheBatchExamplesWorkAsWritten) {
    SKIP_FOR_WINDOWS_TOOL("shell recipes");
    if (clitest::run("/bin/sh", {"-c", "command -v parallel"}).status != 0)
        GTEST_SKIP() << "GNU parallel is not installed";
    const std::string man = readText(std::string(ZUNTGA_SOURCE_DIR) + "/tools/zuntga/share/zuntga.1");
    const std::string tour = readText(std::string(ZUNTGA_SOURCE_DIR) + "/docs/tool.md");
    std::string manRecipe;
    for (const std::string& line : manExamples(man))
        if (line.find("parallel") != std::string::npos) manRecipe = line;
    struct Recipe {
        const char* where;
        std::string script;
        const char* inputs;   // folder of the TGA files, under the working folder
        const char* outputs;  // where the PNGs land
    } recipes[] = {
        {"manual page", manRecipe, ".", "out"},
        {"docs/tool.md", shBlock(tour, "parallel zuntga convert"), "textures", "png"},
    };
    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(recipe.where);
        ASSERT_NE(recipe.script.find("parallel zuntga"), std::string::npos) << recipe.script;
        clitest::TempDir dir;
        ::mkdir((dir / "bin").c_str(), 0755);
        clitest::writeText(dir / "bin/zuntga", "#!/bin/sh\nexec '" + std::string(ZUNTGA_TOOL_PATH) + "' --plugin '" +
                                                   ZUNTGA_MODULE_PATH + "' \"$@\"\n");
        ::chmod((dir / "bin/zuntga").c_str(), 0755);
        ::mkdir((dir / recipe.inputs).c_str(), 0755);
        std::set<std::string> all;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "t" + std::to_string(i);
            // A 1 x 1 grey TGA of level i.
            std::vector<uint8_t> tga(18, 0);
            tga[2] = 3;
            tga[12] = tga[14] = 1;
            tga[16] = 8;
            tga.push_back(static_cast<uint8_t>(i));
            clitest::writeFile(dir / (std::string(recipe.inputs) + "/" + name + ".tga"), tga);
            all.insert(name + ".png");
        }
        const Result r = clitest::run(
            "/bin/sh", {"-c", "cd '" + dir.path() + "' && PATH='" + dir / "bin" + "':$PATH && " + recipe.script});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> made = clitest::listDirectory(dir / recipe.outputs);
        EXPECT_EQ(std::set<std::string>(made.begin(), made.end()), all) << r.out << r.err;
        // Four summaries, which together count every file once.
        size_t converted = 0, summaries = 0;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            unsigned n = 0, of = 0;
            if (std::sscanf(line.c_str(), "converted %u of %u files", &n, &of) == 2) {
                converted += n;
                ++summaries;
            }
        }
        EXPECT_EQ(summaries, 4u) << r.out;
        EXPECT_EQ(converted, all.size()) << r.out;
    }
}

// Every example of the manual page, run as written in a folder with the files it names (a few
// small TGA files, a PNG): each exits 0 and writes what it says. Lines that need what one machine
// has not (a backup disk under /mnt, netpbm's pamscale, GNU parallel) are left out where missing.
TEST(CliDocs, TheManualPagesExamplesWorkAsWritten) {
    SKIP_FOR_WINDOWS_TOOL("shell recipes");
    const std::string man = readText(std::string(ZUNTGA_SOURCE_DIR) + "/tools/zuntga/share/zuntga.1");
    const std::vector<std::string> examples = manExamples(man);
    ASSERT_GE(examples.size(), 8u);
    clitest::TempDir dir;
    ::mkdir((dir / "bin").c_str(), 0755);
    clitest::writeText(dir / "bin/zuntga", "#!/bin/sh\nexec '" + std::string(ZUNTGA_TOOL_PATH) + "' --plugin '" +
                                               ZUNTGA_MODULE_PATH + "' \"$@\"\n");
    ::chmod((dir / "bin/zuntga").c_str(), 0755);
    for (const char* sub : {"pictures", "archive"}) ::mkdir((dir / sub).c_str(), 0755);
    std::vector<uint8_t> tga(18, 0);  // 2 x 2, 24 bits
    tga[2] = 2;
    tga[12] = tga[14] = 2;
    tga[16] = 24;
    for (uint8_t i = 1; i <= 12; ++i) tga.push_back(i);
    for (const char* name : {"in.tga", "b.tga", "pictures/p.tga", "archive/a.tga"}) clitest::writeFile(dir / name, tga);
    const std::string path = "cd '" + dir.path() + "' && PATH='" + dir / "bin" + "':$PATH && ";
    ASSERT_EQ(clitest::run("/bin/sh", {"-c", path + "zuntga decode in.tga in.png"}).status, 0);
    const auto installed = [](const char* tool) {
        return clitest::run("/bin/sh", {"-c", std::string("command -v ") + tool}).status == 0;
    };
    std::vector<std::string> expected = {"out.png", "out.tga", "out/p.png", "all.ppm"};
    for (const std::string& line : examples) {
        SCOPED_TRACE(line);
        bool runnable = line.find("/mnt/") == std::string::npos;
        for (const char* tool : {"pamscale", "parallel"})
            runnable = runnable && (line.find(tool) == std::string::npos || installed(tool));
        if (!runnable) continue;
        if (line.find("pamscale") != std::string::npos) expected.push_back("big.pam");
        const Result r = clitest::run("/bin/sh", {"-c", path + "set -e; " + line});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    for (const std::string& made : expected) EXPECT_TRUE(clitest::exists(dir / made)) << made;
}
