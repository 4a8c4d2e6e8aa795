// What the library does when memory runs out: this program replaces the global operator new
// (failing_allocator.cpp) so that a test can make the next allocation of its own thread fail. A host function
// then reports failure, and a request whose handler runs out of memory still gets its one answer, an Abort.
// GCC 12 reports a false out-of-bounds copy inside std::vector::insert once the request builders are
// inlined (as in cov_test_support.h).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include "failing_allocator.h"
#include "stack_test_support.h"

#include "server_app.h"
#include "server_thread.h"
#include "service_handlers.h"
#include "tessovane.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessovane;
using namespace tessovane::test;

namespace {

// A setter that could not do its work says so.
TEST(OutOfMemory, HostFunctionsReportTheFailure) {
    ASSERT_EQ(IP_SetObjectSize(OBJECT_ANALOG_INPUT, 2), 1);
    const std::string name(200, 'n'); // longer than any string kept without an allocation
    const struct {
        const char* name;
        int (*call)(const std::string&);
    } cases[] = {
        {"IP_SetObjectName",
         [](const std::string& text) { return IP_SetObjectName(OBJECT_ANALOG_INPUT, 1, text.c_str()); }},
        {"IP_SetObjectDescription",
         [](const std::string& text) {
             return IP_SetObjectDescription(OBJECT_ANALOG_INPUT, 1, text.c_str());
         }},
        {"IP_SetObjectSize", [](const std::string&) { return IP_SetObjectSize(OBJECT_ANALOG_INPUT, 300); }},
    };
    for (const auto& c : cases) {
        FailNextAllocation();
        const int result = c.call(name);
        ASSERT_TRUE(AllocationFailed()) << c.name;
        EXPECT_EQ(result, 0) << c.name;
    }
}

// A request whose handler runs out of memory gets an Abort with its invoke id, and the server serves the
// next request as before.
TEST(OutOfMemory, RequestGetsAnAbortAndTheServerGoesOn) {
    theApp.SetObjectSize(OBJECT_ANALOG_OUTPUT, 1);
    theApp.SetTagHandle(OBJECT_ANALOG_OUTPUT, 0, 1);
    RecordingDatalink datalink;
    datalink.sent.reserve(8);
    SetCurrentDatalink(&datalink);
    RegisterServiceHandlers();
    const Bytes write = Cat({ConfirmedHeader(15, 21),
                             ContextObjectId(0, OBJECT_ANALOG_OUTPUT, 0),
                             ContextUnsigned(1, 85),
                             {0x3E, 0x44, 0x42, 0x28, 0x00, 0x00, 0x3F}});
    const Bytes readMultiple = Cat({ConfirmedHeader(14, 22),
                                    ContextObjectId(0, OBJECT_ANALOG_OUTPUT, 0),
                                    {0x1E, 0x09, 0x08, 0x1F}}); // all properties
    LoopHooks hooks;
    for (const Bytes& apdu : {write, readMultiple}) {
        SCOPED_TRACE(int(apdu[2]));
        const Bytes npdu = Cat({{0x01, 0x04}, apdu});
        datalink.sent.clear();
        FailNextAllocation();
        hooks.HandleNpdu(Client(), npdu.data(), npdu.size());
        ASSERT_TRUE(AllocationFailed());
        ASSERT_EQ(datalink.sent.size(), 1u);
        EXPECT_EQ(datalink.sent[0].Apdu(), (Bytes{0x71, apdu[2], 0x00})) << "Abort, reason other";
        // The same request again, with memory to spare, is served.
        datalink.sent.clear();
        hooks.HandleNpdu(Client(), npdu.data(), npdu.size());
        ASSERT_EQ(datalink.sent.size(), 1u);
        EXPECT_NE(datalink.sent[0].Apdu()[0] & 0xF0, 0x70);
    }
    SetCurrentDatalink(nullptr);
}

} // namespace
