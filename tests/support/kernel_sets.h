// The row-kernel tables a test can run: every set this build carries and this CPU runs.
//
// The suite links the module's own object files, so these tables hold the very code
// the loaded module holds. A test that runs the module's slots with each set stores
// one of them in the instance's `kernels` field (tests/support/module.h loads the
// module; the slots call through that field and nothing else).
#pragma once

#include <vector>

#include "tga/kernels/row_kernels.h"

namespace zuntest {

// From the plainest to the widest; the plain set always comes first.
std::vector<const zuntga::RowKernels*> runnableKernelSets();

// The same without the plain set: the ones to hold against it.
std::vector<const zuntga::RowKernels*> fastKernelSets();

}  // namespace zuntest
