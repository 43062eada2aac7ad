// Large pages on Windows need a privilege ordinary users do not hold and memory obtained by
// VirtualAlloc for them alone: the tool's buffers stay in ordinary pages.
#include "zunhost/large_pages.h"

namespace zunhost {

void adviseLargePages(void*, size_t) {}

}  // namespace zunhost
