// Helpers of the change-of-value, trend-log and device-service tests: a fixture with a few bound
// objects on a recording datalink, and builders of the requests these services take.
#pragma once

// GCC 12 reports a false out-of-bounds copy inside std::vector::insert once the request builders are
// inlined into these tests (the builders are correct; other compilers and GCC 13 agree).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include "stack_test_support.h"

#include "analog_objects.h"
#include "bacnet_apdu.h"
#include "cov.h"
#include "device_object.h"
#include "server_app.h"
#include "service_handlers.h"

#include <gtest/gtest.h>

#include <string>

namespace tessovane::test {

inline constexpr uint32_t kTestDevice = 4321;

inline Bytes ContextBoolean(uint8_t tag, bool value) {
    return {static_cast<uint8_t>(tag << 4 | 0x08 | 1), static_cast<uint8_t>(value ? 1 : 0)};
}

inline Bytes ContextText(uint8_t tag, const std::string& text) {
    Bytes out{static_cast<uint8_t>(tag << 4 | 0x08 | 5), static_cast<uint8_t>(text.size() + 1), 0};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// SubscribeCOV; lifetime < 0 leaves it out, confirmed < 0 makes a cancellation.
inline Bytes SubscribeCovRequestOctets(uint32_t process, uint32_t type, uint32_t instance, int confirmed,
                                       int64_t lifetime, uint8_t invokeId = 1) {
    Bytes out =
        Cat({ConfirmedHeader(5, invokeId), ContextUnsigned(0, process), ContextObjectId(1, type, instance)});
    if (confirmed >= 0)
        out = Cat({out, ContextBoolean(2, confirmed != 0)});
    if (lifetime >= 0)
        out = Cat({out, ContextUnsigned(3, static_cast<uint32_t>(lifetime))});
    return out;
}

// Objects of the tests: analog inputs 3 and 7 and analog output 1 bound, analog value 0 bound.
class ServiceFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        theApp.SetObjectSize(kAnalogInput, 10);
        theApp.SetObjectSize(kAnalogOutput, 2);
        theApp.SetObjectSize(kAnalogValue, 1);
        theApp.SetTagHandle(kAnalogInput, 3, 1);
        theApp.SetTagHandle(kAnalogInput, 7, 1);
        theApp.SetTagHandle(kAnalogOutput, 1, 1);
        theApp.SetTagHandle(kAnalogValue, 0, 1);
        SetDeviceInstance(kTestDevice);
        RegisterServiceHandlers();
    }

    void SetUp() override {
        SetCurrentDatalink(&datalink);
        SetDcc(kDccEnable, 0);
        ResetTransactions();
        ResetCovSubscriptions();
        SetAnalogPresentValue(kAnalogInput, 3, 0.0f);
        CovClear(kAnalogInput, 3);
    }
    void TearDown() override {
        ResetCovSubscriptions();
        ResetTransactions();
        SetCurrentDatalink(nullptr);
    }

    // The APDUs sent since the last call, and forgets them.
    std::vector<Bytes> Sent() {
        std::vector<Bytes> out;
        for (const auto& frame : datalink.sent)
            out.push_back(frame.Apdu());
        datalink.sent.clear();
        return out;
    }

    // The one reply to a confirmed request from Client() (empty when not exactly one frame was sent).
    Bytes Ask(const Bytes& apdu) {
        datalink.sent.clear();
        Deliver(apdu);
        const std::vector<Bytes> sent = Sent();
        return sent.size() == 1 ? sent[0] : Bytes{};
    }

    static void RunCovCycle() {
        for (uint32_t i = 0; i < kCovCycleSteps; ++i)
            RunCovTask();
    }

    RecordingDatalink datalink;
};

inline Bytes SimpleAckOf(uint8_t service, uint8_t invokeId = 1) {
    return {0x20, invokeId, service};
}

inline Bytes ErrorOf(uint8_t service, uint8_t errorClass, uint8_t errorCode, uint8_t invokeId = 1) {
    return {0x50, invokeId, service, 0x91, errorClass, 0x91, errorCode};
}

} // namespace tessovane::test
