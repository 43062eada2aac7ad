// The row-kernel set a fuzz input asks an instance to run.
//
// 0 keeps the set GetPlugStruct chose; n >= 1 takes set (n - 1) modulo the number of
// sets this build carries and this CPU runs, from the plainest on. In the fuzzing
// build the module's sources are linked into the target, so these are the module's
// own tables; the test suite's replay links the same object files as the loaded
// module, so its tables hold the same code.
#pragma once

#include <cstdint>

#include "plugin/instance_kernels.h"
#include "tga/kernels/row_kernels.h"

namespace zunfuzz {

inline void useKernelSet(PlugStruct* p, uint32_t choice) {
    if (p == nullptr || choice == 0) return;
    const zuntga::RowKernels* sets[zuntga::kKernelSetCount] = {};
    uint32_t count = 0;
    for (uint32_t s = 0; s < zuntga::kKernelSetCount; ++s) {
        const auto set = static_cast<zuntga::KernelSet>(s);
        const zuntga::RowKernels* table = zuntga::kernelTable(set);
        if (table != nullptr && zuntga::cpuRunsKernelSet(set)) sets[count++] = table;
    }
    if (count != 0) zuntga::setInstanceKernels(p, sets[(choice - 1) % count]);
}

}  // namespace zunfuzz
