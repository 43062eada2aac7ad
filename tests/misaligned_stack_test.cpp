// The module's read and write slots entered as a 32-bit Windows host may enter them:
// with the stack aligned to 4 bytes only (esp = 4 mod 16 at the slot's entry, where
// the i386 ABI has 12), with every kernel set this CPU runs. A vector kernel that did
// not realign its stack at entry would spill to misaligned 16-byte slots and fault.
//
// The selected set is the module's own table (the one GetPlugStruct stored in the
// instance). For the other sets the instance's `kernels` field is given the suite's
// table of that set: the suite links the module's own object files, so those tables
// point at the very code the module carries, entered from the module's slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugin/instance.h"
#include "plugin/instance_kernels.h"
#include "tests/support/kernel_sets.h"
#include "tests/support/module.h"
#include "tests/support/tga_builder.h"

namespace {

#if defined(__i386__)

// Calls fn(a, b, c, d) (cdecl, four 4-byte arguments) with esp = 4 mod 16 at fn's
// entry, and returns what fn returns. After `and $-16` the stack is 16-aligned; 8
// bytes of padding and the four arguments leave esp = 8 mod 16 at the call, which
// pushes the return address.
extern "C" __attribute__((naked, noinline)) int32_t misalignedCall4(const void*, uint32_t, uint32_t, uint32_t,
                                                                    uint32_t) {
    __asm__(
        "pushl %ebp\n"
        "movl %esp, %ebp\n"
        "andl $-16, %esp\n"
        "subl $8, %esp\n"
        "pushl 24(%ebp)\n"
        "pushl 20(%ebp)\n"
        "pushl 16(%ebp)\n"
        "pushl 12(%ebp)\n"
        "calll *8(%ebp)\n"
        "movl %ebp, %esp\n"
        "popl %ebp\n"
        "ret\n");
}

// Returns esp at its own entry (cdecl, arguments ignored).
extern "C" __attribute__((naked, noinline)) int32_t entryStackPointer(uint32_t, uint32_t, uint32_t, uint32_t) {
    __asm__(
        "movl %esp, %eax\n"
        "ret\n");
}

using zunhost::MemoryStream;
using zuntga::RowKernels;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 300;  // wide enough for every vector loop's blocks
constexpr uint32_t kRows = 3;

uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(MisalignedStack, TheCallHelperMisalignsAsMeant) {
    const uint32_t esp =
        static_cast<uint32_t>(misalignedCall4(reinterpret_cast<const void*>(&entryStackPointer), 0, 0, 0, 0));
    EXPECT_EQ(esp % 16, 4u);
}

// Stored rows of random pixels, or packets: repeats and raw stretches of up to 200
// pixels, running across row ends.
Bytes storedPixels(std::mt19937& rng, uint32_t pixelBytes, bool rle) {
    const uint32_t total = kWidth * kRows;
    Bytes out;
    if (!rle) {
        for (uint32_t i = 0; i < total * pixelBytes; ++i) out.push_back(static_cast<uint8_t>(rng()));
        return out;
    }
    for (uint32_t at = 0; at < total;) {
        uint32_t n = 1 + rng() % 128;
        if (n > total - at) n = total - at;
        const bool repeat = rng() % 2 == 0;
        out.push_back(static_cast<uint8_t>((repeat ? 0x80 : 0) | (n - 1)));
        for (uint32_t b = 0; b < (repeat ? 1 : n) * pixelBytes; ++b) out.push_back(static_cast<uint8_t>(rng()));
        at += n;
    }
    return out;
}

// Every row form of slot 6: widening, fourth-byte dropping, repeat fills straight
// into the host's rows and into the line buffer.
TEST(MisalignedStack, ReadLinesWithEverySet) {
    const struct {
        const char* what;
        uint8_t imageType, depth, descriptor;
    } forms[] = {
        {"16-bit", 2, 16, 0},
        {"32-bit without alpha", 2, 32, 0},
        {"RLE 8-bit", 11, 8, 0},
        {"RLE 16-bit", 10, 16, 0},
        {"RLE 24-bit", 10, 24, 0},
        {"RLE 32-bit with alpha", 10, 32, 8},
        {"RLE 32-bit without alpha", 10, 32, 0},
    };
    std::mt19937 rng(4);
    for (const auto& f : forms) {
        zuntest::TgaFields fields;
        fields.imageType = f.imageType;
        fields.pixelDepth = f.depth;
        fields.descriptor = f.descriptor;
        fields.width = kWidth;
        fields.height = kRows;
        const Bytes file = zuntest::makeTga(fields, {}, storedPixels(rng, f.depth / 8u, f.imageType >= 9));
        const uint32_t rowBytes = kWidth * (f.depth == 16 || (f.depth == 32 && f.descriptor == 0) ? 3u : f.depth / 8u);

        // The rows as the plain loops give them, called the ordinary way.
        auto read = [&](const RowKernels* kernels, bool misaligned, std::string* moduleChoice) {
            MemoryStream stream(file);
            zunhost::PluginInstance reader = zuntest::openReader(stream);
            EXPECT_TRUE(reader);
            if (moduleChoice != nullptr) *moduleChoice = zuntga::instanceKernels(reader.get())->name;
            HeaderInfo header{};
            header.size = static_cast<int32_t>(sizeof(HeaderInfo));
            EXPECT_EQ(reader.readHeader(&header), 1);
            zuntga::setInstanceKernels(reader.get(), kernels);
            Bytes rows(rowBytes * kRows, 0xEE);
            uint8_t* first = rows.data();
            const int32_t got = misaligned ? misalignedCall4(reinterpret_cast<const void*>(reader.get()->ReadLines),
                                                             word(reader.get()), kRows, word(&first), rowBytes)
                                           : reader.readLines(kRows, first, static_cast<int32_t>(rowBytes));
            EXPECT_EQ(got, static_cast<int32_t>(kRows));
            return rows;
        };
        const Bytes expected = read(zuntga::kernelTable(zuntga::kSetPlain), false, nullptr);
        std::string moduleChoice;
        read(nullptr, false, &moduleChoice);
        for (const RowKernels* k : zuntest::runnableKernelSets()) {
            const RowKernels* use = std::string(k->name) == moduleChoice ? nullptr : k;
            EXPECT_EQ(read(use, true, nullptr), expected)
                << k->name << (use == nullptr ? " (the module's own)" : "") << ", " << f.what;
        }
    }
}

// Every row form of slot 14: packing, expansion and the four encoders.
TEST(MisalignedStack, WriteLinesWithEverySet) {
    std::mt19937 rng(14);
    for (const int32_t bits : {8, 16, 24, 32}) {
        for (const bool rle : {false, true}) {
            const uint32_t hostPixel = bits == 8 ? 1 : 3;
            const uint32_t pitch = kWidth * hostPixel;
            // Runs of a few colours, so the encoders make both kinds of packet.
            Bytes host;
            while (host.size() < pitch * kRows) {
                const uint8_t pixel[3] = {static_cast<uint8_t>(rng() % 3), 0x10, static_cast<uint8_t>(rng())};
                for (uint32_t n = 1 + rng() % 40; n > 0; --n) host.insert(host.end(), pixel, pixel + hostPixel);
            }
            host.resize(pitch * kRows);

            auto write = [&](const RowKernels* kernels, bool misaligned, std::string* moduleChoice) {
                MemoryStream stream;
                zunhost::PluginInstance writer = zuntest::openWriter(stream);
                EXPECT_TRUE(writer);
                if (moduleChoice != nullptr) *moduleChoice = zuntga::instanceKernels(writer.get())->name;
                zuntga::setInstanceKernels(writer.get(), kernels);
                SaveOptions options{0, bits, rle ? 1u : 0u};
                ImageDesc desc{};
                desc.colorType = bits == 8 ? ColorTypeGray : ColorTypeRgb;
                desc.bitsPerPixel = bits == 8 ? 8 : 24;
                desc.width = kWidth;
                desc.height = kRows;
                desc.options = &options;
                WriteSetup setup{};
                EXPECT_EQ(writer.beginWrite(&desc, &setup), 1);
                EXPECT_EQ(writer.writeHeader(), 1);
                uint8_t* first = host.data();
                const int32_t got = misaligned
                                        ? misalignedCall4(reinterpret_cast<const void*>(writer.get()->WriteLines),
                                                          word(writer.get()), kRows, word(&first), pitch)
                                        : writer.writeLines(kRows, first, static_cast<int32_t>(pitch));
                EXPECT_EQ(got, static_cast<int32_t>(kRows));
                return stream.bytes();
            };
            const Bytes expected = write(zuntga::kernelTable(zuntga::kSetPlain), false, nullptr);
            std::string moduleChoice;
            write(nullptr, false, &moduleChoice);
            for (const RowKernels* k : zuntest::runnableKernelSets()) {
                const RowKernels* use = std::string(k->name) == moduleChoice ? nullptr : k;
                EXPECT_EQ(write(use, true, nullptr), expected)
                    << k->name << (use == nullptr ? " (the module's own)" : "") << ", " << bits << " bits"
                    << (rle ? ", RLE" : "");
            }
        }
    }
}

#else

TEST(MisalignedStack, ReadAndWriteSlotsWithEverySet) {
    GTEST_SKIP() << "32-bit x86 only: x86-64 callers always keep the stack aligned to 16 bytes";
}

#endif

}  // namespace
