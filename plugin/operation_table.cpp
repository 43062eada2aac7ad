/*
 * Fills the table that GetPlugStruct copies into each new instance, and defines the small
 * operations that ignore their arguments.
 */
#include "plugin/operation_table.h"

#include "tga/read/read_operations.h"
#include "tga/write/write_operations.h"

namespace zuntga {

// The initialisers are positional: adding or removing a line shifts every later operation to
// another slot, so unused slots stay as nullptr.
const PlugStruct kOperationTable = {
    ReadHeader,               // 0
    nullptr,                  // 1
    ReadNoOp,                 // 2
    nullptr,                  // 3
    GetImageInfo,             // 4
    GetImageInfoSecondEntry,  // 5
    ReadLines,                // 6
    nullptr,                  // 7
    BeginWrite,               // 8
    WriteNoOp,                // 9
    WriteNoOp4,               // 10
    WriteNoOp4,               // 11
    WriteHeader,              // 12
    nullptr,                  // 13
    WriteLines,               // 14
    nullptr,                  // 15
    Close,                    // 16
    Unsupported,              // 17
    GetWriteFormats,          // 18
};

void ReadNoOp(uint32_t, uint32_t, uint32_t) {}

// Returns 1, unlike ReadNoOp, which has no result to give.
int32_t WriteNoOp(uint32_t, uint32_t, uint32_t) { return 1; }

int32_t WriteNoOp4(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

int32_t Unsupported(uint32_t) { return ZunResultUnsupported; }

}  // namespace zuntga
