// The process's side of the console, kept apart so that each system has one file of its
// own (console_posix.cpp, console_windows.cpp): the arguments as UTF-8, standard streams
// ready for binary data, and whether standard error is a terminal the progress bar can use.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zuntool {

// The command line as UTF-8 words (on Windows, from the wide command line, not `argv`).
std::vector<std::string> commandLineArguments(int argc, char** argv);
// Standard input and output carry image bytes unchanged (no newline translation), and a
// console shows UTF-8 text. Call once at the start.
void prepareStandardStreams();
// Undoes what prepareStandardStreams changed outside the process (a console's code page).
void restoreConsole();

// An environment variable as UTF-8 (on Windows, from the wide environment); empty when unset.
std::string environmentVariable(const char* name);

// The folder of the running program, every link resolved.
std::string executableDirectory();

// A write to a pipe whose reader has gone: where the system has no SIGPIPE (Windows), ends the
// tool as that signal ends it elsewhere, quietly, with 128 + 13, complete outputs kept; on
// POSIX systems it returns (the signal has ended the tool, or it is ignored and the failure is
// reported).
void endIfReaderGone();

bool standardErrorIsTerminal();
// Takes the cursor to the start of the line and clears it, on standard error.
void clearTerminalLine();

}  // namespace zuntool
