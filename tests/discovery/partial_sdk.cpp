// A client library with only some of the entry points, and a name text without an end, for the tests
// of the binding.
#include <cstring>

#define PARTIAL_API extern "C" __attribute__((visibility("default")))

namespace {
char g_Endless[4096];
}

PARTIAL_API int IP_InitSDK(const char*, int) {
    return 1;
}

// A name far longer than any the binding takes.
PARTIAL_API const char* IP_BACnetPropertyName(int property) {
    if (property == 77)
        return "object-name";
    std::memset(g_Endless, 'x', sizeof g_Endless - 1);
    return g_Endless;
}
