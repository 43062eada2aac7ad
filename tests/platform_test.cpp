// The stand-in platform library: handles, refusals and the test hooks.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/zunPltfm_testing.h"

namespace {

// Follows one block through its whole life: allocate, lock for a pointer, use, unlock, free. The
// live count must return to its starting value.
TEST(Platform, BlocksLiveFromAllocToFree) {
    const int32_t before = zunHeapLiveBlocks();
    const uint32_t h = zunHeapAlloc(0, 100, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(zunHeapLiveBlocks(), before + 1);
    auto* p = static_cast<uint8_t*>(zunHeapLock(0, h, 0));
    ASSERT_NE(p, nullptr);
    zunMemZero(p, 100);
    const uint8_t src[3] = {1, 2, 3};
    zunMemCopy(p + 10, src, 3);
    EXPECT_EQ(p[11], 2);
    // Zero-length calls must be accepted, and for zunMemZero even with a null pointer.
    zunMemCopy(p, src, 0);
    zunMemZero(nullptr, 0);
    EXPECT_EQ(zunHeapUnlock(0, h, 0), 1);
    EXPECT_EQ(zunHeapFree(0, h), 1);
    EXPECT_EQ(zunHeapLiveBlocks(), before);
}

// No allocation happens after the first free, so the old handle cannot have been given out again
// when it is retried.
TEST(Platform, UnknownAndFreedHandlesAreRefused) {
    const uint32_t h = zunHeapAlloc(0, 8, 0);
    ASSERT_EQ(zunHeapFree(0, h), 1);
    EXPECT_EQ(zunHeapFree(0, h), 0);
    EXPECT_EQ(zunHeapLock(0, h, 0), nullptr);
    EXPECT_EQ(zunHeapUnlock(0, h, 0), 0);
    EXPECT_EQ(zunHeapFree(0, 0), 0);
    EXPECT_EQ(zunHeapLock(0, 0xDEADBEEF, 0), nullptr);
}

// An argument of 2 lets two allocations through and fails the third; the fourth succeeds because
// the failure happens once.
TEST(Platform, FailAfterFailsExactlyOneAllocation) {
    zunHeapFailAfter(2);
    const uint32_t a = zunHeapAlloc(0, 1, 0);
    const uint32_t b = zunHeapAlloc(0, 1, 0);
    const uint32_t c = zunHeapAlloc(0, 1, 0);
    const uint32_t d = zunHeapAlloc(0, 1, 0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(c, 0u);
    EXPECT_NE(d, 0u);
    for (uint32_t h : {a, b, d}) zunHeapFree(0, h);
    // Resets the hook so that later tests in this process start without a pending failure.
    zunHeapFailAfter(-1);
}

// Eight threads make 16000 allocate and free pairs; a lost update of the shared count would leave
// a difference at the end.
TEST(Platform, ThreadSafe) {
    const int32_t before = zunHeapLiveBlocks();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                const uint32_t h = zunHeapAlloc(0, 16, 0);
                void* p = zunHeapLock(0, h, 0);
                zunMemZero(p, 16);
                zunHeapUnlock(0, h, 0);
                zunHeapFree(0, h);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(zunHeapLiveBlocks(), before);
}

}  // namespace
