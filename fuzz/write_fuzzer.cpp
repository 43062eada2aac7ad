// libFuzzer entry of the write target (fuzz/write_target.cpp).
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

// Turns a non-empty failure text from fuzzWrite into an abort, which is how libFuzzer recognises a
// failing input and keeps it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = zunfuzz::fuzzWrite(&GetPlugStruct, data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "write target: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
