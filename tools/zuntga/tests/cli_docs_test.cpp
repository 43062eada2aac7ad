// The manual page and the bash completion say what --help says: every command, every option
// of each, the exit statuses and the module search order.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "tools/zuntga/tests/cli_runner.h"
#include "zunhost/names.h"

namespace {

using clitest::Result;
using clitest::zuntga;

// Converts the raw bytes to a string so that the tests can use find and substr on them; line ends
// stay as they are in the file.
std::string readText(const std::string& path) {
    const std::vector<uint8_t> b = clitest::readFile(path);
    return std::string(b.begin(), b.end());
}

// The option names of a help text's "Options:" list: "-j,--jobs UINT" gives -j and --jobs.
std::set<std::string> optionsOf(const std::string& help) {
    // A set, so an option that the help text lists twice is checked once.
    std::set<std::string> names;
    std::istringstream lines(help);
    std::string line;
    bool inOptions = false;
    // Anchored at the start and stopped by the first character that is not a letter, digit or
    // hyphen, so a suffix glued to an option does not become part of its name.
    const std::regex name("^-{1,2}[A-Za-z0-9][A-Za-z0-9-]*");
    while (std::getline(lines, line)) {
        // The flag is never cleared, so matching lines in later sections of the help count as
        // options too.
        if (line == "Options:") inOptions = true;
        if (!inOptions || line.rfind("  -", 0) != 0) continue;
        // Cuts from the hyphen to the next space: in "  -j,--jobs UINT" the space is at index 11,
        // which gives the 9 characters "-j,--jobs". Without a later space the length is huge and
        // substr stops at the end of the line.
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
    // Exactly two spaces and then a lowercase letter: option lines and the deeper-indented
    // continuation of a description do not match.
    const std::regex entry("^  ([a-z][a-z0-9-]*)( |$)");
    while (std::getline(lines, line)) {
        // A blank line ends the list, so two-space lines of later sections are not taken for
        // commands.
        if (line.empty()) inCommands = false;
        if (line == "Subcommands:") inCommands = true;
        std::smatch m;
        if (inCommands && std::regex_search(line, m, entry)) names.push_back(m[1].str());
    }
    return names;
}

// Puts the separator between names but not before the first: {"info", "decode"} with ", " gives
// "info, decode".
std::string joined(const std::vector<std::string>& names, const std::string& separator) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : separator) + n;
    return out;
}

// Escapes hyphens as the manual page writes them, so "--max-memory" is searched for as
// "\-\-max\-memory".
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
        // With the quotes turned into spaces, and one space added at the end, the first and last
        // names are also bounded by spaces. The search for " -j " then cannot be satisfied by part
        // of a longer option.
        std::replace(globals.begin(), globals.end(), '"', ' ');
        EXPECT_NE((globals + " ").find(" " + option + " "), std::string::npos) << globals;
    }
    // The commands, as the tool lists them: the footer and the completion name the same ones.
    const std::vector<std::string> commands = commandsOf(top.out);
    // If the parser found no commands, the loop below would check nothing and still pass; this
    // floor prevents that.
    ASSERT_GE(commands.size(), 7u) << top.out;
    EXPECT_NE(top.out.find("Commands: " + joined(commands, ", ") + ";"), std::string::npos) << top.out;
    EXPECT_NE(completion.find("local commands=\"" + joined(commands, " ") + "\""), std::string::npos);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_NE(man.find(std::string(".SS ") + command), std::string::npos);
        EXPECT_NE(completion.find(std::string(" ") + command), std::string::npos);
        const Result help = zuntga({"help", command});
        ASSERT_EQ(help.status, 0) << help.err;
        // Both ways of asking for a command's help must print the same text, so checking one
        // covers the other.
        EXPECT_EQ(help.out, zuntga({command, "--help"}).out);
        // The man page's section of the command and the completion's list for it name each option.
        const size_t section = man.find(std::string(".SS ") + command);
        // The search for the next heading starts 4 characters on, past this heading's own ".SS ".
        // For the last command there is no next one, and substr runs to the end of the page.
        const std::string manSection = man.substr(section, man.find(".SS ", section + 4) - section);
        size_t entry = completion.find(std::string("        ") + command + ") options=");
        // A command's branch in the completion either sets options= or fills COMPREPLY directly;
        // either form is accepted.
        if (entry == std::string::npos) entry = completion.find(std::string("        ") + command + ") COMPREPLY");
        ASSERT_NE(entry, std::string::npos);
        std::string completions = completion.substr(entry, completion.find('\n', entry) - entry) + " ";
        std::replace(completions.begin(), completions.end(), '"', ' ');
        for (const std::string& option : optionsOf(help.out)) {
            SCOPED_TRACE(option);
            // The command's manual section need not repeat the help option.
            if (option != "-h" && option != "--help") {
                EXPECT_NE(manSection.find(roff(option)), std::string::npos);
            }
            // The completion is not asked for the short help option, nor for any option of the
            // help command itself.
            if (command != "help" && option != "-h") {
                EXPECT_NE(completions.find(" " + option + " "), std::string::npos) << completions;
            }
        }
    }
    // The exit statuses, exactly those of the table (and 128 + N for a signal), in the manual
    // and in --help; and the module search order.
    std::set<std::string> statuses = {"128+N"}, listed;
    // Comparing whole sets later catches both a status the manual lacks and one it lists without
    // the table having it.
    for (const zunhost::ExitStatusName& s : zunhost::kExitStatuses) statuses.insert(std::to_string(s.status));
    const size_t section = man.find(".SH EXIT STATUS");
    ASSERT_NE(section, std::string::npos);
    const std::string exitSection = man.substr(section, man.find(".SH ", section + 4) - section);
    // Captures the rest of each line that starts with ".B ", so such a line must hold the status
    // and nothing else.
    const std::regex entry("\\n\\.B ([^\\n]+)");
    for (auto it = std::sregex_iterator(exitSection.begin(), exitSection.end(), entry); it != std::sregex_iterator();
         ++it)
        listed.insert((*it)[1]);
    EXPECT_EQ(listed, statuses);
    for (const zunhost::ExitStatusName& s : zunhost::kExitStatuses) {
        // The first status follows "Exit status: ", the others "; ". The space after the number
        // keeps 1 from matching the start of 12.
        const std::string said = (s.status == 0 ? "Exit status: " : "; ") + std::to_string(s.status) + " ";
        EXPECT_NE(top.out.find(said), std::string::npos) << said;
    }
    for (const char* place : {"ZUNTGA_PLUGIN", "../lib/zunTga/zunTga.fll", "../lib/zunTga.fll"}) {
        EXPECT_NE(man.find(place), std::string::npos) << place;
        EXPECT_NE(top.out.find(place), std::string::npos) << place;
    }
}

TEST(CliDocs, UnknownCommandsAreNamed) {
    // The expected list comes from the tool's own help, so a new command needs no change here.
    const std::string commands = joined(commandsOf(zuntga({"--help"}).out), ", ");
    ASSERT_FALSE(commands.empty());
    const Result bogus = zuntga({"bogus", "x.tga"});
    EXPECT_EQ(bogus.status, 1);
    // rfind with position 0 finds a match at the start or not at all: the message must be the
    // first thing on stderr.
    EXPECT_EQ(bogus.err.rfind("zuntga: unknown command 'bogus'; the commands are " + commands + " (", 0), 0u)
        << bogus.err;
    const Result none = zuntga({"--quiet"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("a command is required: " + commands + " ("), std::string::npos) << none.err;
    const Result helpBogus = zuntga({"help", "bogus"});
    EXPECT_EQ(helpBogus.status, 1);
    // Here the list ends the line, while the two messages above go on with a parenthesis.
    EXPECT_NE(helpBogus.err.find("unknown command 'bogus'; the commands are " + commands + "\n"), std::string::npos)
        << helpBogus.err;
}

}  // namespace
