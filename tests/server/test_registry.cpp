// The registry and callback settings as a host sees them: through the exported functions of
// libtessovane.so. Every test loads its own copy of the library, so each starts from a freshly loaded
// library (empty tables, no callbacks) and ends by unloading it.
#include "tessovane.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every function the library exports. A new export is added here.
const std::set<std::string> kExports = {
    "IP_EnableBACnetWriteNotify",
    "IP_EnableBACnetWriteNotifyEx",
    "IP_EnableMessageNotify",
    "IP_EnableTimeSyncNotify",
    "IP_GetBACnetValue",
    "IP_GetBACnetValueEx",
    "IP_GetOutOfService",
    "IP_GetTagHandle",
    "IP_ResetBACnetValue",
    "IP_SetBACnetValue",
    "IP_SetBACnetValueEx",
    "IP_SetBinaryActiveText",
    "IP_SetBinaryInactiveText",
    "IP_SetCharacterStringEncoding",
    "IP_SetDeviceName",
    "IP_SetMultiStateText",
    "IP_SetMultistateMaxStates",
    "IP_SetObjectDescription",
    "IP_SetObjectName",
    "IP_SetObjectSize",
    "IP_SetObjectUnit",
    "IP_SetOutOfService",
    "IP_SetTagHandle",
    "IP_SetTrendLog",
    "IP_StartBACnetServer",
    "IP_StopBACnetServer",
};

// The defined global symbols of an ELF shared object's dynamic symbol table.
std::set<std::string> DynamicSymbols(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened yields an empty image, which the size test below turns into an
    // empty set, so the caller's comparison fails instead of reading past the data.
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // The class byte is tested first because a 32-bit header places the following fields
    // elsewhere. The section count is widened to 64 bits before the multiplication, and the whole
    // section table has to end inside the image before it is indexed.
    if (header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shoff + uint64_t{header->e_shnum} * sizeof(Elf64_Shdr) > image.size())
        return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // For a dynamic symbol section, sh_link is the index of the string table that holds its
        // names, so it is checked against the section count before use.
        if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum)
            continue;
        const Elf64_Shdr& strtab = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < count; ++k) {
            const unsigned bind = ELF64_ST_BIND(symbols[k].st_info);
            // Undefined entries are the symbols the library imports, such as those of the C
            // library, and must not count as exports. Weak definitions are kept along with global
            // ones because other modules can bind to either.
            if (symbols[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                symbols[k].st_name >= strtab.sh_size)
                continue;
            // The name field is an offset into the string table, where each name ends with a NUL.
            // The set merges a name that appears more than once.
            names.insert(image.data() + strtab.sh_offset + symbols[k].st_name);
        }
    }
    return names;
}

// A private copy of the library, loaded for one test and unloaded after it.
class Library : public ::testing::Test {
protected:
    // The loader recognises a file it already has open and returns the same instance with its
    // globals as they are. A copy under a unique name is a different file, so its tables and
    // callbacks start afresh.
    void SetUp() override {
        char pattern[] = "/tmp/tessovane-test-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        m_copy = pattern;
        // mkstemp has already created an empty file to reserve the name, so the copy has to be
        // allowed to overwrite it.
        fs::copy_file(TESSOVANE_SO_PATH, m_copy, fs::copy_options::overwrite_existing);
        // RTLD_NOW resolves every function at load time, so an unresolved one fails here and not
        // in the middle of a test. RTLD_LOCAL keeps the copy's symbols out of the lookups of other
        // libraries.
        m_handle = dlopen(m_copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        Bind(SetObjectSize, "IP_SetObjectSize");
        Bind(GetTagHandle, "IP_GetTagHandle");
        Bind(SetTagHandle, "IP_SetTagHandle");
        Bind(EnableWrite, "IP_EnableBACnetWriteNotify");
        Bind(EnableWriteEx, "IP_EnableBACnetWriteNotifyEx");
        Bind(EnableMessage, "IP_EnableMessageNotify");
        Bind(EnableTimeSync, "IP_EnableTimeSyncNotify");
    }

    // GoogleTest calls this even after a fatal failure in SetUp, so the handle may still be null.
    void TearDown() override {
        if (m_handle)
            dlclose(m_handle);
        fs::remove(m_copy);
    }

    // F is deduced from the member being filled, so the cast always has the signature declared in
    // the header. A failed assertion returns only from this helper: SetUp goes on to the next
    // name, and GoogleTest then skips the test body.
    template <class F> void Bind(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(m_handle, name));
        ASSERT_NE(function, nullptr) << name;
    }

    // Sizes the nine I/O tables.
    void SizeIoTables(int count) {
        for (int type : {0, 1, 2, 3, 4, 5, 13, 14, 19})
            ASSERT_EQ(SetObjectSize(type, count), 1);
    }

    // decltype takes just the signature from the header, without needing the function itself at
    // link time. The addresses come from the loaded copy, through Bind.
    decltype(&IP_SetObjectSize) SetObjectSize = nullptr;
    decltype(&IP_GetTagHandle) GetTagHandle = nullptr;
    decltype(&IP_SetTagHandle) SetTagHandle = nullptr;
    decltype(&IP_EnableBACnetWriteNotify) EnableWrite = nullptr;
    decltype(&IP_EnableBACnetWriteNotifyEx) EnableWriteEx = nullptr;
    decltype(&IP_EnableMessageNotify) EnableMessage = nullptr;
    decltype(&IP_EnableTimeSyncNotify) EnableTimeSync = nullptr;

private:
    fs::path m_copy;
    void* m_handle = nullptr;
};

constexpr int kIoTypes[] = {0, 1, 2, 3, 4, 5, 13, 14, 19};

// Comparing whole sets fails in both directions, for a symbol that leaks out as well as for one
// that is missing. The second half asks the dynamic loader for the same names, independently of
// the ELF parsing above.
TEST(Exports, LibraryExportsExactlyTheInterface) {
    EXPECT_EQ(DynamicSymbols(TESSOVANE_SO_PATH), kExports);

    void* handle = dlopen(TESSOVANE_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const std::string& name : kExports)
        EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
    dlclose(handle);
}

// The setter returns 1 even when there is no record to store into, so reading the handle back is
// the only way to see that nothing was kept.
TEST_F(Library, TablesAreEmptyUntilSized) {
    for (int type = 0; type <= 25; ++type) {
        for (int instance : {0, 1, 1023}) {
            EXPECT_EQ(SetTagHandle(type, instance, 0x1234), 1);
            EXPECT_EQ(GetTagHandle(type, instance), 0u) << type << "/" << instance;
        }
    }
}

TEST_F(Library, SizesAndInstanceRange) {
    struct Case {
        int size;
        int accepted;
    };
    // Sizes are applied in this order; a refused size leaves the previous table (and its bindings).
    const Case cases[] = {{1024, 1}, {0, 1}, {1, 1}, {65535, 1}, {-1, 0}, {65536, 0}, {INT_MAX, 0}, {7, 1}};
    // The size the table should have now. A refused case leaves it alone, so the checks after it
    // still aim at the old last slot.
    int current = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // This marker is what a refused size must leave behind. With 65535 records it sits at
        // instance 65534 and is written again before each of -1, 65536 and INT_MAX, because the
        // end of every round replaces it with 0x77.
        if (current > 0)
            SetTagHandle(3, current - 1, 0xB0);
        ASSERT_EQ(SetObjectSize(3, c.size), c.accepted);
        if (c.accepted) {
            current = c.size;
            if (current > 0) {
                EXPECT_EQ(GetTagHandle(3, current - 1), 0u) << "a resize recreates every record";
            }
        } else if (current > 0) {
            EXPECT_EQ(GetTagHandle(3, current - 1), 0xB0u) << "a refused size keeps the table";
        }
        if (current > 0) {
            SetTagHandle(3, current - 1, 0x77);
            EXPECT_EQ(GetTagHandle(3, current - 1), 0x77u) << "the last slot is usable";
        }
        // Instances count from 0, so the current size is itself the first one outside. For an
        // empty table that makes instance 0 the first to be refused.
        for (int outside : {current, current + 1, -1, INT_MIN}) {
            EXPECT_EQ(SetTagHandle(3, outside, 0x55), 1);
            EXPECT_EQ(GetTagHandle(3, outside), 0u) << outside;
        }
    }
}

TEST_F(Library, TypeArgumentsAddressTheirTables) {
    SizeIoTables(16);
    // The trend-log table gets records too, so that the -1 expected for argument 20 cannot come
    // from an empty table.
    ASSERT_EQ(SetObjectSize(20, 16), 1);
    struct Case {
        int argument;
        int table; // the canonical code; -1 for an argument that addresses no table
    };
    // Only the low 16 bits select the table, and 6, 7 and 8 are aliases of 13, 14 and 19. So 65539
    // (0x10003) addresses table 3, and 0x7FFF0007 becomes 7 and then 14.
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 3},
        {4, 4},
        {5, 5},
        {6, 13},
        {7, 14},
        {8, 19},
        {13, 13},
        {14, 14},
        {19, 19},
        {65539, 3}, // upper bits are not read
        {static_cast<int>(0xFFFF0002u), 2},
        {0x7FFF0007, 14}, // ... whatever they are
        {9, -1},
        {12, -1},
        {15, -1},
        {20, -1},
        {21, -1},
        {65535, -1},
        {-1, -1},
    };
    TagHandle next = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // A new handle for each row, starting at 101, can match neither an empty record nor a
        // value left by an earlier row.
        const TagHandle handle = ++next;
        EXPECT_EQ(SetTagHandle(c.argument, 5, handle), 1);
        EXPECT_EQ(GetTagHandle(c.argument, 5), c.table < 0 ? 0 : handle);
        for (int type : kIoTypes) {
            // Comparing two truth values checks both sides at once: the handle is in the expected
            // table and in none of the others. For -1 it must be in none at all.
            EXPECT_EQ(GetTagHandle(type, 5) == handle, type == c.table) << "table " << type;
        }
    }
}

TEST_F(Library, ResizeTouchesOnlyItsTable) {
    SizeIoTables(32);
    for (int type : kIoTypes)
        SetTagHandle(type, 9, 0x900 + type);
    // The alias 7 names the multi-state output table.
    for (int argument : {14, 7}) {
        // Puts back the handle that the previous round's resize dropped (0x90E is 0x900 + 14), so
        // each argument is seen to clear it. The size stays 32, which shows that even an unchanged
        // size recreates the records.
        SetTagHandle(14, 9, 0x90E);
        ASSERT_EQ(SetObjectSize(argument, 32), 1);
        for (int type : kIoTypes) {
            EXPECT_EQ(GetTagHandle(type, 9), type == 14 ? 0u : TagHandle(0x900 + type))
                << argument << "/" << type;
        }
    }
    ASSERT_EQ(SetObjectSize(20, 4), 1); // the trend-log table is separate from all of them
    for (int type : kIoTypes) {
        EXPECT_EQ(GetTagHandle(type, 9), type == 14 ? 0u : TagHandle(0x900 + type));
    }
}

TEST_F(Library, AnyNonzeroHandleIsKeptWhole) {
    SizeIoTables(4);
    int tag = 0; // the studio stores the address of its tag object
    // UINTPTR_MAX and the address of a local would come back changed if a handle passed through 32
    // bits on its way. The final 0 replaces a stored handle, which leaves the slot unbound.
    const TagHandle handles[] = {1, 0xFFFFFFFFu, reinterpret_cast<TagHandle>(&tag), UINTPTR_MAX, 0};
    for (int type : kIoTypes) {
        for (TagHandle handle : handles) {
            SetTagHandle(type, 2, handle);
            EXPECT_EQ(GetTagHandle(type, 2), handle) << type;
        }
    }
}

void WriteProc(int, int, int) {}
void WriteExProc(int, int, VARIANT*) {}
void MessageProc(int, const char*) {}
int TimeSyncProc(int, int, int, int, int, int, int, int) {
    return 0;
}

// The result tells whether a callback is now set, so the 0 for a null pointer is the normal answer
// to switching one off.
TEST_F(Library, CallbackRegistrationReportsNull) {
    EXPECT_EQ(EnableWrite(WriteProc), 1);
    EXPECT_EQ(EnableWrite(nullptr), 0);
    EXPECT_EQ(EnableWriteEx(WriteExProc), 1);
    EXPECT_EQ(EnableWriteEx(nullptr), 0);
    EXPECT_EQ(EnableMessage(MessageProc), 1);
    EXPECT_EQ(EnableMessage(nullptr), 0);
    EXPECT_EQ(EnableTimeSync(TimeSyncProc), 1);
    EXPECT_EQ(EnableTimeSync(nullptr), 0);
}

} // namespace
