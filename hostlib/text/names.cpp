/*
 * Turns the tables of output types and image kinds into wording for messages, and error kinds into
 * exit statuses. The list functions share listOf, which joins the names it is given, so a new
 * table entry reaches the messages without a change here.
 */
#include "zunhost/names.h"

#include <vector>

namespace zunhost {

ExitStatus exitStatusOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Input:
        case ErrorKind::Memory: return kExitBadInput;
        case ErrorKind::Output: return kExitOutput;
        case ErrorKind::Module:
        case ErrorKind::Usage: return kExitUsage;
    }
    // Reached only by a value that is none of the kinds above.
    return kExitUsage;
}

const char* outputTypeDisplay(FileKind kind) {
    for (const OutputTypeName& t : kOutputTypes)
        if (t.kind == kind) return t.display;
    return "";
}

namespace {

// "a, b or c".
template <typename Names, typename Take>
std::string listOf(const Names& names, Take take) {
    // The newest name waits in last until another follows, so only the final one gets " or ". For
    // a, b, c: out is "a", then "a, b", and the end adds " or c". One name comes back alone, none
    // as "".
    std::string out, last;
    for (const auto& n : names) {
        if (!take(n)) continue;
        if (!last.empty()) out += (out.empty() ? "" : ", ") + last;
        last = n.name;
    }
    return out.empty() ? last : out + " or " + last;
}

}  // namespace

std::string outputTypeList(bool decodedOnly) {
    // Listed as the messages always have: the decoded types first, then tga.
    std::vector<OutputTypeName> types;
    for (const OutputTypeName& t : kOutputTypes)
        if (t.decodes) types.push_back(t);
    if (!decodedOnly)
        for (const OutputTypeName& t : kOutputTypes)
            if (!t.decodes) types.push_back(t);
    return listOf(types, [](const OutputTypeName&) { return true; });
}

std::string imageKindList() {
    return listOf(kImageKinds, [](const ImageKindName&) { return true; });
}

std::string imageKindListDescribed() {
    struct Described {
        std::string name;
    };
    std::vector<Described> kinds;
    for (const ImageKindName& k : kImageKinds) {
        const std::string description = k.description;
        // Keeps only the bracketed note, from its leading space on: "x (y)" adds " (y)" to the
        // name, "x" adds nothing.
        const size_t note = description.find(" (");
        kinds.push_back({std::string(k.name) + (note == std::string::npos ? "" : description.substr(note))});
    }
    return listOf(kinds, [](const Described&) { return true; });
}

}  // namespace zunhost
