/*
 * Turns a host library error or warning into what the user sees. reportFailure ties the pieces
 * together: it picks the subject, adds a hint to the message, sends both to the Reporter and
 * returns the exit status for the caller to pass on.
 */
#include "tools/zuntga/report/failures.h"

#include <cerrno>

#include "tools/zuntga/system/console.h"
#include "zunhost/input_file.h"
#include "zunhost/names.h"

namespace zuntool {

using zunhost::ErrorCode;

int statusOf(const zunhost::Error& e) { return zunhost::exitStatusOf(e.kind()); }

std::string messageOf(const zunhost::Error& e) {
    const std::string text = e.what();
    switch (e.code()) {
        case ErrorCode::Truncated: return text + " (--partial writes what is there)";
        case ErrorCode::OverMemoryLimit: return text + " (--max-memory)";
        case ErrorCode::Misread: return text + "; --module-values writes the module's reading anyway";
        case ErrorCode::TooManyColours: return text + " (--type palette)";
        case ErrorCode::Exists: return text + " (--no-clobber)";
        default: return text;
    }
}

// The text must begin with the option's bare name, since that many characters are cut and put back
// behind the dashes: option "strict" with text "strict is on" gives "--strict is on".
std::string warningText(const zunhost::Warning& w) {
    // The option as the command line spells it.
    if (!w.option.empty()) return "--" + w.option + w.text.substr(w.option.size());
    return w.text;
}

std::string subjectOf(const zunhost::Error& e, const std::string& fallback) {
    if (e.path().empty()) return fallback;
    if (e.path() == "-") return e.kind() == zunhost::ErrorKind::Output ? "standard output" : "standard input";
    return e.path();
}

int reportFailure(Reporter& reporter, const zunhost::Error& e, const std::string& fallback) {
    // A broken pipe is handled before anything is printed; if endIfReaderGone returns, the error
    // is reported as usual.
    if (e.kind() == zunhost::ErrorKind::Output && e.systemError() == EPIPE) endIfReaderGone();
    reporter.error(subjectOf(e, fallback), messageOf(e));
    return statusOf(e);
}

void reportWarnings(Reporter& reporter, const std::string& subject, const zunhost::Warnings& warnings) {
    for (const zunhost::Warning& w : warnings) reporter.warning(subject, warningText(w));
}

}  // namespace zuntool
