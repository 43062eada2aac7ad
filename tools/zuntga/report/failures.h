// How the tool tells of the host library's failures: the exit status of each kind, the
// message with the tool's own hints (the options that would have done it), and the name of
// the file it concerns.
#pragma once

#include <string>

#include "tools/zuntga/report/reporter.h"
#include "zunhost/errors.h"

namespace zuntool {

int statusOf(const zunhost::Error& e);
// The error's message and, where an option of the tool changes the outcome, a hint naming it.
std::string messageOf(const zunhost::Error& e);
std::string warningText(const zunhost::Warning& w);
// The file an error is said of: its path ("-" as standard input, or standard output for an
// output's), or `fallback` where it names none.
std::string subjectOf(const zunhost::Error& e, const std::string& fallback = {});

// Reports `e` ("zunTga: FILE: message") and returns its exit status.
int reportFailure(Reporter& reporter, const zunhost::Error& e, const std::string& fallback = {});
void reportWarnings(Reporter& reporter, const std::string& subject, const zunhost::Warnings& warnings);

}  // namespace zuntool
