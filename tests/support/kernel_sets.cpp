/*
 * Lists the kernel tables a test may call, walking the set numbers upwards and keeping those that
 * exist and that the CPU supports.
 */
#include "tests/support/kernel_sets.h"

namespace zuntest {

std::vector<const zuntga::RowKernels*> runnableKernelSets() {
    std::vector<const zuntga::RowKernels*> sets;
    for (uint32_t s = zuntga::kSetPlain; s < zuntga::kKernelSetCount; ++s) {
        const auto set = static_cast<zuntga::KernelSet>(s);
        const zuntga::RowKernels* table = zuntga::kernelTable(set);
        if (table != nullptr && zuntga::cpuRunsKernelSet(set)) sets.push_back(table);
    }
    return sets;
}

std::vector<const zuntga::RowKernels*> fastKernelSets() {
    std::vector<const zuntga::RowKernels*> sets = runnableKernelSets();
    // Drops the plain table at the front; the list must not be empty.
    sets.erase(sets.begin());
    return sets;
}

}  // namespace zuntest
