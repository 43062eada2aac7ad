// Instance creation, the operation table, the small slots and Close.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/instance.h"
#include "plugin/instance_kernels.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

using zunhost::MemoryStream;
using zuntest::liveBlocks;
using zuntest::module;

// Two pixels of three bytes each, with type and depth left to the TgaFields defaults: enough for a
// reader to accept.
std::vector<uint8_t> smallTga() {
    zuntest::TgaFields f;
    f.width = 2;
    f.height = 1;
    return zuntest::makeTga(f, {}, std::vector<uint8_t>(6, 0x11));
}

TEST(Instance, FormatIdMustBeZeroOrSeven) {
    MemoryStream stream(smallTga());
    const int32_t before = liveBlocks();
    // 0x107 has 7 in its low byte, so a check that looked at one byte only would let it through.
    for (int32_t id : {1, 8, -1, 6, 0x107}) {
        zunHeapFailAfter(0);  // would fail an allocation, if one were attempted
        EXPECT_EQ(module().getPlugStruct()(stream.host(), 0, id), nullptr) << id;
        EXPECT_EQ(module().getPlugStruct()(stream.host(), 1, id), nullptr) << id;
        zunHeapFailAfter(-1);
        // The id is judged before the stream is touched. The counters add up over the whole loop,
        // so zero here clears the earlier ids too.
        EXPECT_EQ(stream.readCalls() + stream.seekCalls(), 0u);
    }
    // The armed failure was never consumed: no allocation was attempted.
    for (int32_t id : {0, 7}) {
        zunhost::PluginInstance reader(module().getPlugStruct()(stream.host(), 0, id));
        // Mode 5 opens a writer: any mode other than 0 does, not just 1.
        zunhost::PluginInstance writer(module().getPlugStruct()(stream.host(), 5, id));
        EXPECT_TRUE(reader) << id;
        EXPECT_TRUE(writer) << id;
    }
    // Both instances close at the end of each pass through the loop, so every block should be back
    // by now.
    EXPECT_EQ(liveBlocks(), before);
}

TEST(Instance, TableAndFreshState) {
    MemoryStream stream;
    PlugStruct* p = module().getPlugStruct()(stream.host(), 1, 7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(stream.readCalls() + stream.seekCalls() + stream.writeCalls(), 0u);

    // The operation table is a run of pointers at the start of the struct, so a slot's number is
    // its byte offset divided by the pointer size. Hosts rely on these positions, which makes the
    // empty slots part of the layout.
    void* const* slots = reinterpret_cast<void* const*>(p);
    for (int i : {1, 3, 7, 13, 15}) EXPECT_EQ(slots[i], nullptr) << i;
    for (int i : {0, 2, 4, 5, 6, 8, 9, 10, 11, 12, 14, 16, 17, 18}) EXPECT_NE(slots[i], nullptr) << i;
    EXPECT_EQ(slots[10], slots[11]);

    // Valid because the table handed to the host is the start of the private instance.
    const auto* self = reinterpret_cast<const zuntga::TgaInstance*>(p);
    EXPECT_NE(self->heapHandle, 0u);
    EXPECT_EQ(self->stream, stream.host());
    EXPECT_EQ(self->headerInfo.size, 1088);
    EXPECT_EQ(self->headerInfo.formatId, 7);
    // The widest row kernels this CPU runs (the module's own table, so by name).
    ASSERT_NE(zuntga::instanceKernels(p), nullptr);
    EXPECT_STREQ(zuntga::instanceKernels(p)->name, zuntga::selectRowKernels()->name);
    // Everything after the stream pointer is zero but the two HeaderInfo words and
    // the kernel table.
    zuntga::TgaInstance expect;
    // Cleared with memset so that padding is zero as well, since the memcmp below compares padding
    // along with the fields.
    std::memset(&expect, 0, sizeof expect);
    expect.headerInfo.size = 1088;
    expect.headerInfo.formatId = 7;
    expect.kernels = zuntga::instanceKernels(p);
    // Starts after the table, heap handle and stream pointer, which are checked separately above.
    const size_t from = offsetof(zuntga::TgaInstance, headerInfo);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(self) + from,
                          reinterpret_cast<const uint8_t*>(&expect) + from, sizeof expect - from),
              0);
    p->Close(p);
}

// These slots answer the same whatever their arguments and need no write to have begun. ReadNoOp
// returns nothing, so for it the test is that it comes back, even on a writer.
TEST(Instance, SmallSlots) {
    MemoryStream stream;
    zunhost::PluginInstance w = module().openWriter(stream.host());
    PlugStruct* p = w.get();
    for (uint32_t v : {0u, 1u, 0xFFFFFFFFu, 12345u}) {
        EXPECT_EQ(p->Unsupported(v), -60);
        EXPECT_EQ(p->WriteNoOp(v, v, v), 1);
        EXPECT_EQ(p->WriteNoOp4(v, v, v, v), 1);
        EXPECT_EQ(p->WriteNoOp4b(v, 1, 2, 3), 1);
        p->ReadNoOp(v, v, v);
    }
}

// The return value is the number of formats available, 3, not the number copied. Capacity 2 fills
// two entries and capacity 5 fills three; the rest must keep their -1.
TEST(Instance, GetWriteFormatsCopiesUpToCapacity) {
    MemoryStream stream;
    zunhost::PluginInstance w = module().openWriter(stream.host());
    const FormatPair all[3] = {{2, 24}, {8, 8}, {16, 8}};
    for (uint32_t capacity : {0u, 1u, 2u, 3u, 5u}) {
        FormatPair host[5];
        for (auto& h : host) h = {-1, -1};
        EXPECT_EQ(w.get()->GetWriteFormats(capacity, host), 3);
        for (uint32_t i = 0; i < 5; ++i) {
            const bool copied = i < capacity && i < 3;
            EXPECT_EQ(host[i].colorType, copied ? all[i].colorType : -1) << capacity << ":" << i;
            EXPECT_EQ(host[i].bitsPerPixel, copied ? all[i].bitsPerPixel : -1) << capacity << ":" << i;
        }
    }
    // With capacity 0 the pointer is not used, so a host can ask for the count first.
    EXPECT_EQ(w.get()->GetWriteFormats(0, nullptr), 3);
}

// A reader examines the stream on creation and refuses an empty one, giving back its block. A
// writer does not look at it.
TEST(Instance, RefusedProbeAndWriterOnEmptyStream) {
    const int32_t before = liveBlocks();
    MemoryStream empty;
    EXPECT_FALSE(module().openReader(empty.host()));
    EXPECT_EQ(liveBlocks(), before);
    for (int32_t mode : {1, -1, 2, 0x7FFFFFFF}) {
        PlugStruct* p = module().getPlugStruct()(empty.host(), mode, 7);
        ASSERT_NE(p, nullptr) << mode;
        // A new writer owns exactly one block, the instance itself; row buffers come later, in
        // WriteHeader.
        EXPECT_EQ(liveBlocks(), before + 1);
        p->Close(p);
    }
    EXPECT_EQ(liveBlocks(), before);
}

// No stream, no instance: neither side could do anything without one.
TEST(Instance, NullStreamGivesNullInBothModes) {
    const int32_t before = liveBlocks();
    for (int32_t mode : {0, 1, -1}) {
        for (int32_t id : {0, 7}) EXPECT_EQ(module().getPlugStruct()(nullptr, mode, id), nullptr) << mode << ":" << id;
    }
    EXPECT_EQ(liveBlocks(), before);
}

// The two failures leave different states: a failed allocation has nothing to free, while a failed
// lock comes after the block exists and must release it.
TEST(Instance, FailedAllocationOrLockGivesNullAndLeaksNothing) {
    MemoryStream stream(smallTga());
    const int32_t before = liveBlocks();
    for (int32_t mode : {0, 1}) {
        zunHeapFailAfter(0);
        EXPECT_EQ(module().getPlugStruct()(stream.host(), mode, 7), nullptr);
        zunHeapFailAfter(-1);
        zunHeapLockFailAfter(0);
        EXPECT_EQ(module().getPlugStruct()(stream.host(), mode, 7), nullptr);
        zunHeapLockFailAfter(-1);
        EXPECT_EQ(liveBlocks(), before);
    }
}

// The null goes in through a live instance's table, and that instance must stay usable, as it is
// closed normally when `w` goes out of scope.
TEST(Instance, CloseOfNullDoesNothing) {
    MemoryStream stream;
    zunhost::PluginInstance w = module().openWriter(stream.host());
    w.get()->Close(nullptr);
    EXPECT_TRUE(w);
}

}  // namespace
