/*
 * Holds the steps the commands share, from loading the module to the final flush. A conversion
 * runs through convertReported: ShownProgress listens while convertOne works, the bar is closed,
 * then warnings and any failure are reported, and the outcome becomes an exit status. That status
 * goes on to finishOutputs, which can raise it but not lower it.
 */
#include "tools/zuntga/commands/command_common.h"

#include <algorithm>

#include "tools/zuntga/system/module_locator.h"
#include "zunhost/errors.h"
#include "zunhost/input_file.h"
#include "zunhost/names.h"
#include "zunhost/output_file.h"

namespace zuntool {

// Catches only zunhost::Error; other exceptions pass to the caller, which has to test for null
// before using the module.
std::unique_ptr<zunhost::PluginModule> moduleOrReport(const GlobalOptions& global, Reporter& reporter) {
    try {
        return loadModule(global.plugin);
    } catch (const zunhost::Error& e) {
        reporter.error("", messageOf(e));
        return nullptr;
    }
}

DecodeOptions decodeOptions(const GlobalOptions& global, bool partial) {
    DecodeOptions o;
    o.partial = partial;
    o.maxMemory = global.maxMemory;
    return o;
}

OutputTarget outputTarget(const GlobalOptions& global, const std::string& path, FileKind kind) {
    OutputTarget target;
    target.path = path;
    target.kind = kind;
    target.options.noClobber = global.noClobber;
    target.options.sync = global.sync;
    return target;
}

namespace {

// Files smaller than this decode too fast for a bar of their own.
constexpr uint64_t kOwnBarBytes = uint64_t{16} << 20;

// A conversion's progress on the reporter's bar: its own bar, started once the input is open
// and large enough (on a terminal), or its share of a batch's.
class ShownProgress : public zunhost::ConversionObserver {
public:
    ShownProgress(Reporter& reporter, Progress progress, uint64_t weight)
        : reporter_(reporter), own_(progress == Progress::OwnBar) {
        if (!own_) share_ = std::make_unique<FileProgress>(reporter, weight);
    }
    // Covers the case where convertOne throws; on the normal path end() has already run, so it
    // runs twice.
    ~ShownProgress() override { end(); }
    // Input not held in memory needs 16 MiB = 16777216 bytes for a bar, while input in memory gets
    // one at any size. Without a bar share_ stays null and at() does nothing.
    void opened(uint64_t inputBytes, bool inMemory) override {
        if (!own_ || !reporter_.onTerminal() || (!inMemory && inputBytes < kOwnBarBytes)) return;
        const uint64_t units = std::max<uint64_t>(1, inputBytes);
        reporter_.startProgress(units, 0);
        share_ = std::make_unique<FileProgress>(reporter_, units);
    }
    void at(uint64_t part, uint64_t whole) override {
        if (share_) share_->at(part, whole);
    }
    // The bar ends before anything is said of the file.
    void end() {
        // The share goes before the bar it reports to. finishProgress must accept a call with no
        // bar started, and a second call.
        share_.reset();
        if (own_) reporter_.finishProgress();
    }

private:
    Reporter& reporter_;
    bool own_;
    std::unique_ptr<FileProgress> share_;
};

}  // namespace

int convertReported(const zunhost::PluginModule& module, const Conversion& c, Reporter& reporter, Progress progress,
                    uint64_t weight) {
    ShownProgress shown(reporter, progress, weight);
    const ConversionResult result = zunhost::convertOne(module, c, &shown);
    shown.end();
    reportWarnings(reporter, displayName(c.input), result.warnings);
    if (!result.error) return kExitSuccess;
    return reportFailure(reporter, *result.error);
}

int finishOutputs(Reporter& reporter, int status) {
    for (const auto& [folder, why] : zunhost::syncOutputFolders()) {
        reporter.error(folder, "could not flush the folder: " + why);
        status = std::max(status, static_cast<int>(kExitOutput));
    }
    return status;
}

}  // namespace zuntool
