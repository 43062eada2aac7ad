#include "tools/hostlib/temp_registry.h"

#include <cstdio>

namespace zunhost {

TemporaryFiles& TemporaryFiles::instance() {
    static TemporaryFiles* files = new TemporaryFiles;  // never destroyed: threads may still use it at exit
    return *files;
}

void TemporaryFiles::removeAllAndFreeze() {
    mutex_.lock();  // never unlocked: the process is on its way out
    for (const std::string& path : paths_) std::remove(path.c_str());
    paths_.clear();
}

}  // namespace zunhost
