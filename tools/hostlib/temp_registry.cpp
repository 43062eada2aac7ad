#include "tools/hostlib/temp_registry.h"

#include "tools/hostlib/file_system.h"

namespace zunhost {

TemporaryFiles& TemporaryFiles::instance() {
    static TemporaryFiles* files = new TemporaryFiles;  // never destroyed: threads may still use it at exit
    return *files;
}

void TemporaryFiles::removeAllAndFreeze() {
    mutex_.lock();  // never unlocked: the process is on its way out
    for (const std::string& path : paths_) removeFile(path);
    paths_.clear();
}

}  // namespace zunhost
