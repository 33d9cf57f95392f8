// The shared library exports the Vantik_ functions and nothing else, and
// they work when looked up by name at run time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "vantik.h"

namespace {

// The thirteen names the library must export: the first test requires exactly this set, and the
// second looks each one up.
const char* const kExports[] = {"Vantik_Init",
                                "Vantik_Done",
                                "Vantik_Run",
                                "Vantik_GetIZoneImage",
                                "Vantik_DestroyIZoneImage",
                                "Vantik_GetZones",
                                "Vantik_RunClean",
                                "Vantik_RunPacked",
                                "Vantik_GlobalAlloc",
                                "Vantik_GlobalLock",
                                "Vantik_GlobalUnlock",
                                "Vantik_GlobalFree",
                                "Vantik_GlobalSize"};

// The defined dynamic symbols of a shared object, as nm lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    // Lists only defined dynamic symbols, so names the library imports from elsewhere do not
    // count.
    std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // If nm cannot be started the set is empty, which fails the comparison instead of crashing.
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        char address[64], type[8], name[900];
        // Each line is read as address, type and name, with widths one short of each buffer; a
        // line with fewer than three fields adds nothing.
        if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3) names.insert(name);
    }
    // A nonzero exit from nm fails the test and shows the command.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

}  // namespace

TEST(SharedLibrary, ExportsExactlyTheVantikFunctions) {
    // Exact equality: an extra exported symbol fails as much as a missing one.
    std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    EXPECT_EQ(DefinedDynamicSymbols(VANTIK_LIBRARY_PATH), expected);
}

TEST(SharedLibrary, FunctionsFoundByNameRunAPage) {
    // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps them out of the global
    // namespace, so dlsym sees only this handle's symbols.
    void* library = dlopen(VANTIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : kExports) EXPECT_NE(dlsym(library, name), nullptr) << name;
    // Internal engine names, and the plain GlobalAlloc, must not resolve through the library
    // handle.
    for (const char* hidden : {"DibToBitImage", "DetectInvertedZones", "ExtractComponents",
                               "EngineAlloc", "GlobalAlloc", "CodeRow"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;

    // The casts give each export the signature used at its call below; reinterpret_cast compiles
    // even when the type is wrong.
    auto init = reinterpret_cast<EngineContext* (*)()>(dlsym(library, "Vantik_Init"));
    auto done = reinterpret_cast<void (*)(EngineContext*)>(dlsym(library, "Vantik_Done"));
    auto run = reinterpret_cast<int32_t (*)(EngineContext*, HGLOBAL)>(dlsym(library, "Vantik_Run"));
    auto get =
        reinterpret_cast<HGLOBAL (*)(EngineContext*)>(dlsym(library, "Vantik_GetIZoneImage"));
    auto destroy =
        reinterpret_cast<HGLOBAL (*)(HGLOBAL)>(dlsym(library, "Vantik_DestroyIZoneImage"));
    ASSERT_TRUE(init && done && run && get && destroy);

    // An 8 x 2 page: header, black-first palette, two rows of four bytes.
    std::vector<uint8_t> dib(48 + 8, 0);
    // biSize 40, width 8, height 2; planes and bit count follow at bytes 12 and 14, and palette
    // entry 1 at byte 44 is set to white.
    int32_t header[] = {40, 8, 2};
    std::memcpy(dib.data(), header, sizeof(header));
    dib[12] = 1;
    dib[14] = 1;
    std::memset(&dib[44], 255, 3);
    // Each 8-pixel row fills one byte and pads to four, so row 0 starts at byte 48 and row 1 at
    // byte 52, 56 bytes in all.
    dib[48] = 0xA5;
    dib[52] = 0x3C;
    HGLOBAL block = Vantik_GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(Vantik_GlobalLock(block), dib.data(), dib.size());
    Vantik_GlobalUnlock(block);

    EngineContext* context = init();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(run(context, block), 0);
    HGLOBAL output = get(context);
    ASSERT_NE(output, nullptr);
    // The result has the input's size, 56 bytes, and both row bytes must come back as given.
    EXPECT_EQ(Vantik_GlobalSize(output), dib.size());
    const uint8_t* bytes = static_cast<const uint8_t*>(Vantik_GlobalLock(output));
    EXPECT_EQ(bytes[48], 0xA5);
    EXPECT_EQ(bytes[52], 0x3C);
    Vantik_GlobalUnlock(output);
    // Destroy and free return null when they succeed.
    EXPECT_EQ(destroy(output), nullptr);
    done(context);
    EXPECT_EQ(Vantik_GlobalFree(block), nullptr);
    dlclose(library);
}
