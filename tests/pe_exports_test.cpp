// The Windows module as a file and as the system loader sees it: its export table
// holds exactly GetPlugInfo at ordinal 1 and GetPlugStruct at ordinal 2, it imports
// only the platform library and the system's own DLLs, and LoadLibrary with
// GetProcAddress finds the entry points by name and by ordinal.
#if defined(_WIN32)

#  include <gtest/gtest.h>
#  include <windows.h>

#  include <algorithm>
#  include <cctype>
#  include <cstdint>
#  include <cstring>
#  include <filesystem>
#  include <fstream>
#  include <iterator>
#  include <map>
#  include <set>
#  include <string>
#  include <thread>
#  include <vector>

#  include "tests/support/module.h"

namespace {

// Field offsets of the PE/COFF format (little-endian throughout).
constexpr size_t kDosNewHeaderOffset = 0x3C;   // e_lfanew
// The readers below assemble little-endian values, so the file bytes 50 45 00 00 compare equal to
// this constant.
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kOptionalMagicPe32 = 0x010B;
constexpr size_t kCoffHeaderBytes = 20;
// The count of data directories is the 4-byte field just before this offset, at 92, which is why
// parseHeaders subtracts 4 from it.
constexpr size_t kPe32DataDirectoryOffset = 96;  // within the PE32 optional header
constexpr size_t kSectionHeaderBytes = 40;
constexpr size_t kExportDirectoryIndex = 0;
constexpr size_t kImportDirectoryIndex = 1;
constexpr size_t kImportDescriptorBytes = 20;
// With this bit set, the low 16 bits of a lookup entry are an ordinal. With it clear, the entry is
// the address of a 2-byte hint followed by the name.
constexpr uint32_t kImportByOrdinalFlag = 0x80000000u;

// One named export. The ordinal already has the directory's base added, and rva stays 0 when the
// name's index lies outside the function table.
struct Export {
    std::string name;
    uint32_t ordinal;
    uint32_t rva;
};

// Just enough of a PE32 reader for the export and import tables. Every read is
// bounds-checked; a malformed file makes `error` non-empty.
class PeFile {
public:
    // Loads the whole file and parses the headers; the export and import tables wait for
    // readExports and readImports. A missing file and an empty one give the same error, since both
    // leave no bytes.
    explicit PeFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes_.empty()) {
            error = "cannot read " + path;
            return;
        }
        parseHeaders();
    }

    // Holds the reason for a failure and is empty while things go well. The table loops test it on
    // every pass, so a bad read ends them, and the tests check it before they trust the results.
    std::string error;
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t optionalMagic = 0;

    // The DLL's own name as its export directory states it.
    std::string exportedName;
    // Added to a zero-based index in the function table to give the public ordinal: base 1 and
    // index 1 make ordinal 2.
    uint32_t ordinalBase = 0;
    // Size of the address table, which may exceed the number of names. The export test compares
    // both with 2, so an export without a name would show up here.
    uint32_t functionCount = 0;
    std::vector<Export> exports;  // in name-table order
    // DLL name -> names imported from it (ordinal imports as "#n").
    std::map<std::string, std::set<std::string>> imports;

    // Fills the export fields above. It appends to exports, so call it once per object. A file
    // without an export directory counts as an error here, unlike in readImports.
    void readExports() {
        uint32_t rva = 0, size = 0;
        if (!directory(kExportDirectoryIndex, &rva, &size) || rva == 0) {
            error = "no export directory";
            return;
        }
        // The fixed offsets below are those of the export directory record: name at 12, ordinal
        // base at 16, the two counts at 20 and 24, and the three table addresses at 28, 32 and 36.
        const size_t dir = offsetOf(rva);
        exportedName = stringAt(u32(dir + 12));
        ordinalBase = u32(dir + 16);
        functionCount = u32(dir + 20);
        const uint32_t nameCount = u32(dir + 24);
        const size_t functions = offsetOf(u32(dir + 28));
        const size_t names = offsetOf(u32(dir + 32));
        const size_t nameOrdinals = offsetOf(u32(dir + 36));
        for (uint32_t i = 0; i < nameCount && error.empty(); ++i) {
            // The name table and this table run in parallel: position i here holds the function
            // index for name i, 2 bytes wide and without the ordinal base.
            const uint16_t index = u16(nameOrdinals + 2 * i);
            Export e{stringAt(u32(names + 4 * i)), ordinalBase + index, 0};
            if (index < functionCount) e.rva = u32(functions + 4 * index);
            // By the PE format, an address that falls inside the export directory is not code but
            // the text of a forward to another DLL. The suffix makes such an entry fail the tests'
            // exact name comparison.
            if (e.rva >= rva && e.rva < rva + size) e.name += " (forwarded)";
            exports.push_back(e);
        }
    }

    // Collects imports grouped by DLL. A file without an import directory is accepted and leaves
    // the map empty, so callers that need a certain DLL must look for it themselves.
    void readImports() {
        uint32_t rva = 0, size = 0;
        if (!directory(kImportDirectoryIndex, &rva, &size) || rva == 0) return;
        // The table carries no count; the walk ends at a descriptor with no name or at the first
        // failed read, which makes u32 return 0.
        for (size_t d = offsetOf(rva); error.empty(); d += kImportDescriptorBytes) {
            const uint32_t lookup = u32(d);
            const uint32_t nameRva = u32(d + 12);
            const uint32_t thunks = u32(d + 16);
            if (nameRva == 0) break;  // the all-zero descriptor ends the table
            // DLL names are case-insensitive on Windows, so the key is lowered to match the
            // lower-case names in the tests. Two descriptors for the same DLL merge into one set.
            std::set<std::string>& names = imports[lower(stringAt(nameRva))];
            // A descriptor may leave its lookup table out. The thunk table then serves instead,
            // because in the file, before loading, it lists the same functions. Entries are 4
            // bytes wide in PE32.
            for (size_t t = offsetOf(lookup != 0 ? lookup : thunks); error.empty(); t += 4) {
                const uint32_t entry = u32(t);
                if (entry == 0) break;
                // For example, 0x80000003 is recorded as "#3".
                if ((entry & kImportByOrdinalFlag) != 0)
                    names.insert("#" + std::to_string(entry & 0xFFFF));
                else
                    names.insert(stringAt(entry + 2));  // past the 2-byte hint
            }
        }
    }

private:
    // Where one section lies in memory and in the file; offsetOf uses it to turn addresses into
    // file offsets.
    struct Section {
        uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
    };

    std::vector<uint8_t> bytes_;
    size_t optionalHeader_ = 0;
    // Stays 0 when parseHeaders gives up early, so directory() then refuses every index.
    uint32_t directoryCount_ = 0;
    std::vector<Section> sections_;

    // Reads four bytes as a little-endian number, whatever the host's byte order or the offset's
    // alignment. The first comparison keeps the subtraction from wrapping: in a 100-byte file,
    // offset 97 leaves 3 bytes and fails, and offset 200 fails before anything is subtracted.
    uint32_t u32(size_t at) {
        if (at > bytes_.size() || bytes_.size() - at < 4) return fail("read past the end of the file");
        return uint32_t(bytes_[at]) | uint32_t(bytes_[at + 1]) << 8 | uint32_t(bytes_[at + 2]) << 16 |
               uint32_t(bytes_[at + 3]) << 24;
    }
    uint16_t u16(size_t at) {
        if (at > bytes_.size() || bytes_.size() - at < 2) return static_cast<uint16_t>(fail("read past the end"));
        return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    // Keeps the first reason, since later failures are usually its consequences, and returns 0 so
    // that the readers can return its result directly.
    uint32_t fail(const char* why) {
        if (error.empty()) error = why;
        return 0;
    }

    // Finds the COFF header, the optional header and the section table. The sections must be known
    // before offsetOf can resolve an address, so this runs in the constructor.
    void parseHeaders() {
        // If the file is too short for this field, the offset becomes 0 and the signature check
        // below reads the start of the file instead. The first error message is the one kept.
        const size_t pe = u32(kDosNewHeaderOffset);
        if (u32(pe) != kPeSignature) {
            fail("no PE signature");
            return;
        }
        // The COFF header follows the 4-byte signature. Its machine field is at 0, the section
        // count at 2, the optional header's size at 16 and the characteristics at 18.
        const size_t coff = pe + 4;
        machine = u16(coff);
        const uint16_t sectionCount = u16(coff + 2);
        const uint16_t optionalBytes = u16(coff + 16);
        characteristics = u16(coff + 18);
        optionalHeader_ = coff + kCoffHeaderBytes;
        optionalMagic = u16(optionalHeader_);
        // The 64-bit form of this header places its data directories 16 bytes further on, so the
        // offsets used here would read the wrong fields.
        if (optionalMagic != kOptionalMagicPe32) {
            fail("not a PE32 optional header");
            return;
        }
        directoryCount_ = u32(optionalHeader_ + kPe32DataDirectoryOffset - 4);
        // The section table is located by the stated size of the optional header, not by a
        // constant, because the number of data directories can vary.
        const size_t table = optionalHeader_ + optionalBytes;
        for (uint16_t i = 0; i < sectionCount && error.empty(); ++i) {
            const size_t s = table + i * kSectionHeaderBytes;
            // The header stores virtual size (8) before virtual address (12) and raw size (16)
            // before raw offset (20). The reads are swapped to match the order of Section's
            // fields.
            sections_.push_back(Section{u32(s + 12), u32(s + 8), u32(s + 20), u32(s + 16)});
        }
    }

    // Looks up one 8-byte directory entry, an address and then a size; the import entry, index 1,
    // is at 96 + 8 = 104 in the optional header. A present entry may still hold address 0, meaning
    // no table, so both callers test for that too.
    bool directory(size_t index, uint32_t* rva, uint32_t* size) {
        if (index >= directoryCount_) return false;
        const size_t at = optionalHeader_ + kPe32DataDirectoryOffset + 8 * index;
        *rva = u32(at);
        *size = u32(at + 4);
        return error.empty();
    }

    // File offset of a relative virtual address; past the end of the file when no
    // section holds it, so the next read fails.
    size_t offsetOf(uint32_t rva) {
        for (const Section& s : sections_) {
            // The two sizes differ in practice: the raw size is padded to the file alignment,
            // while the virtual size can be larger when the tail is zero-filled at load.
            const uint32_t extent = std::max(s.virtualSize, s.rawSize);
            // The lower bound is tested first so that the unsigned subtraction cannot wrap. With a
            // section at 0x2000 stored at file offset 0x600, address 0x2010 gives 0x610.
            if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
                return size_t(s.rawOffset) + (rva - s.virtualAddress);
        }
        fail("address outside every section");
        return bytes_.size();
    }

    // Reads a zero-terminated name. After an earlier error it returns an empty string, because the
    // loop condition is tested before the first byte is taken.
    std::string stringAt(uint32_t rva) {
        std::string s;
        for (size_t at = offsetOf(rva); error.empty(); ++at) {
            if (at >= bytes_.size()) {
                fail("unterminated name");
                break;
            }
            if (bytes_[at] == 0) break;
            s.push_back(static_cast<char>(bytes_[at]));
        }
        return s;
    }

    static std::string lower(std::string s) {
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // a plain char can hold.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
};

// The system DLLs that the compiler's own start-up code and the C library use.
const std::set<std::string> kSystemDlls = {"kernel32.dll", "msvcrt.dll"};

// Copies the pointer's bits into the wanted function type instead of casting between unrelated
// function types. The caller must name the type that really matches the entry. A null result stays
// null, and the tests check for it.
template <typename Fn>
Fn procAs(HMODULE module, LPCSTR nameOrOrdinal) {
    FARPROC p = GetProcAddress(module, nameOrOrdinal);
    Fn fn;
    static_assert(sizeof(fn) == sizeof(p), "function pointers differ in size");
    std::memcpy(&fn, &p, sizeof fn);
    return fn;
}

// Checks the export table twice: as bytes in the file, then against the addresses that the loader
// reports.
TEST(PeModuleFile, ExportsExactlyTheTwoEntryPointsAtOrdinalsOneAndTwo) {
    PeFile pe(ZUNTGA_MODULE_PATH);
    pe.readExports();
    ASSERT_EQ(pe.error, "");
    EXPECT_EQ(pe.machine, kMachineI386);
    EXPECT_EQ(pe.optionalMagic, kOptionalMagicPe32);
    EXPECT_NE(pe.characteristics & kCharacteristicDll, 0);
    EXPECT_EQ(pe.exportedName, "zunTga.fll");
    EXPECT_EQ(pe.ordinalBase, 1u);
    EXPECT_EQ(pe.functionCount, 2u);
    // This must be an ASSERT, because the lines below index the vector.
    ASSERT_EQ(pe.exports.size(), 2u);
    // Linkers sort the name table so that the loader can search it, and "GetPlugInfo" sorts before
    // "GetPlugStruct".
    EXPECT_EQ(pe.exports[0].name, "GetPlugInfo");
    EXPECT_EQ(pe.exports[0].ordinal, 1u);
    EXPECT_EQ(pe.exports[1].name, "GetPlugStruct");
    EXPECT_EQ(pe.exports[1].ordinal, 2u);

    // The table and the loader agree: each named entry lies where the loaded image has it.
    HMODULE loaded = LoadLibraryA(ZUNTGA_MODULE_PATH);
    ASSERT_NE(loaded, nullptr) << GetLastError();
    for (const Export& e : pe.exports) {
        // A module handle is the base address of the loaded image, so base plus relative address
        // is where the entry must be.
        const uintptr_t atRva = reinterpret_cast<uintptr_t>(loaded) + e.rva;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(GetProcAddress(loaded, e.name.c_str())), atRva) << e.name;
    }
    FreeLibrary(loaded);
}

TEST(PeModuleFile, ImportsOnlyThePlatformLibraryAndSystemDlls) {
    struct Case {
        const char* path;
        // DLLs that must be imported. They are also the ones allowed besides the system DLLs, so
        // the empty set limits the platform library to the system's own.
        std::set<std::string> required;
    };
    const Case cases[] = {
        {ZUNTGA_MODULE_PATH, {"zunpltfm.dll"}},
        {ZUNTGA_PLATFORM_PATH, {}},
    };
    for (const Case& c : cases) {
        PeFile pe(c.path);
        pe.readImports();
        ASSERT_EQ(pe.error, "") << c.path;
        EXPECT_EQ(pe.machine, kMachineI386) << c.path;
        for (const std::string& dll : c.required) EXPECT_EQ(pe.imports.count(dll), 1u) << c.path << " " << dll;
        for (const auto& entry : pe.imports) {
            const bool allowed = kSystemDlls.count(entry.first) != 0 || c.required.count(entry.first) != 0;
            EXPECT_TRUE(allowed) << c.path << " imports " << entry.first;
        }
    }

    // From the platform library the module takes only its memory services, by name.
    PeFile module(ZUNTGA_MODULE_PATH);
    module.readImports();
    const std::set<std::string> services = {"zunHeapAlloc", "zunHeapLock", "zunHeapUnlock",
                                            "zunHeapFree",  "zunMemZero",  "zunMemCopy"};
    // This is a subset check: the module need not use all six services, but a further name, or an
    // import by ordinal such as "#3", fails. The loop above has already required that this DLL is
    // imported.
    for (const std::string& name : module.imports["zunpltfm.dll"]) EXPECT_EQ(services.count(name), 1u) << name;
}

TEST(WindowsLoader, FindsTheEntryPointsByNameAndByOrdinal) {
    HMODULE lib = LoadLibraryA(ZUNTGA_MODULE_PATH);
    ASSERT_NE(lib, nullptr) << GetLastError();
    const FARPROC byName1 = GetProcAddress(lib, "GetPlugInfo");
    const FARPROC byName2 = GetProcAddress(lib, "GetPlugStruct");
    ASSERT_NE(byName1, nullptr);
    ASSERT_NE(byName2, nullptr);
    // MAKEINTRESOURCEA puts the number where a name pointer is expected; GetProcAddress takes a
    // value below 65536 as an ordinal.
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCEA(1)), byName1);
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCEA(2)), byName2);
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCEA(3)), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "DllMain"), nullptr);

    // The entries found by ordinal work as a host uses them.
    auto getInfo = procAs<GetPlugInfoFn>(lib, MAKEINTRESOURCEA(1));
    auto getStruct = procAs<GetPlugStructFn>(lib, MAKEINTRESOURCEA(2));
    ASSERT_NE(getInfo, nullptr);
    ASSERT_NE(getStruct, nullptr);
    PlugInfo info{};
    info.size = static_cast<int32_t>(sizeof info);
    EXPECT_EQ(getInfo(&info), 1);
    EXPECT_EQ(info.formatId, ZunTgaFormatId);

    zunhost::MemoryStream stream;
    // Counted after the stream exists, so the difference of one below belongs to the instance.
    const int32_t before = zuntest::liveBlocks();
    PlugStruct* writer = getStruct(stream.host(), ZunModeWrite, ZunTgaFormatId);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(zuntest::liveBlocks(), before + 1) << "the instance comes from the suite's zunPltfm.dll";
    // Close must run before FreeLibrary, because its code lives in the module being unloaded.
    writer->Close(writer);
    EXPECT_EQ(zuntest::liveBlocks(), before);
    EXPECT_TRUE(FreeLibrary(lib));
}

TEST(WindowsLoader, AFreshCopyLoadsServesThreadsAndUnloads) {
    // A copy under another name gets its own process attach and detach; thread
    // notifications arrive while it is loaded. Every one must be accepted.
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("zuntga-dll-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    const fs::path copy = dir / "zunTgaCopy.fll";
    fs::copy_file(ZUNTGA_MODULE_PATH, copy, fs::copy_options::overwrite_existing);

    HMODULE original = LoadLibraryA(ZUNTGA_MODULE_PATH);
    HMODULE lib = LoadLibraryW(copy.wstring().c_str());
    ASSERT_NE(lib, nullptr) << GetLastError();
    // Different handles show that the loader mapped the copy as a module of its own instead of
    // adding a reference to the original.
    EXPECT_NE(lib, original);
    FreeLibrary(original);
    auto getInfo = procAs<GetPlugInfoFn>(lib, MAKEINTRESOURCEA(1));
    ASSERT_NE(getInfo, nullptr);
    int32_t result = 0;
    // Starting and ending this thread is what sends the thread notifications to the module. The
    // join below makes it valid to read result afterwards.
    std::thread worker([&] {
        PlugInfo info{};
        info.size = 40;
        result = getInfo(&info);
    });
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(FreeLibrary(lib));
    // A null handle shows that the last reference is gone. This has to precede the clean-up, since
    // Windows does not delete a DLL file that is still mapped.
    EXPECT_EQ(GetModuleHandleW(copy.wstring().c_str()), nullptr);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace

#endif  // _WIN32
