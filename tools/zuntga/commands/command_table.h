// The tool's commands, listed once: each with its name, the line --help gives it, the options
// it adds to the command line and what runs it. main.cpp's list of commands, its message for
// an unknown one, the parser's subcommands, the dispatch and `help COMMAND` all follow from
// this table.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "tools/zuntga/commands/commands.h"
#include "tools/zuntga/report/reporter.h"

namespace zuntool {

// What the options of every command are parsed into.
struct CommandArguments {
    InfoArgs info;
    DecodeArgs decode;
    EncodeArgs encode;
    ConvertArgs convert;
    CheckArgs check;
    DemoArgs demo;
    std::string helpTopic;
};

// What a command is run with: the global options, its own (parsed), its subcommand (to ask
// which options were given) and the whole parser (for help).
struct CommandCall {
    const GlobalOptions& global;
    CommandArguments& args;
    const CLI::App& command;
    const CLI::App& app;
    Reporter& reporter;
};

struct CommandEntry {
    const char* name;
    const char* description;
    // What - stands for in its arguments (the help's footer says it): nothing, standard input,
    // or standard input and output.
    enum class Streams { None, Input, InputAndOutput } streams;
    void (*addOptions)(CLI::App& command, CommandArguments& args);
    int (*run)(const CommandCall& call);
};

const std::vector<CommandEntry>& commandTable();
// The entry named `name`, or null.
const CommandEntry* findCommand(const std::string& name);
// "info, decode, ...": the names in the table's order.
std::string commandNames();

}  // namespace zuntool
