// Which row kernels an instance runs: the one supported way for the tests, the fuzz
// targets and the benchmark to read an instance's variant set or to give it another
// one than GetPlugStruct chose. The row operations call through this table and
// nothing else, so swapping it between operations is safe; the table must outlive
// the instance (every RowKernels of kernelTable() does).
#pragma once

#include "plugin/instance.h"
#include "tga/kernels/row_kernels.h"

namespace zuntga {

inline const RowKernels* instanceKernels(const PlugStruct* plug) {
    return reinterpret_cast<const TgaInstance*>(plug)->kernels;
}

inline void setInstanceKernels(PlugStruct* plug, const RowKernels* kernels) {
    if (plug != nullptr && kernels != nullptr) asInstance(plug)->kernels = kernels;
}

}  // namespace zuntga
