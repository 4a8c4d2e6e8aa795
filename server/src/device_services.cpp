/*
 * Answers device-management requests from clients. RegisterDeviceServices enters the handlers by
 * service number; from then on each request reaches its handler as raw octets plus the sender's
 * address. The confirmed handlers defined here refuse segmented requests, decode, check, and then
 * send one reply: an abort, reject, error or simple acknowledgement. The unconfirmed ones send no
 * reply. The only state kept here is the two passwords, which the host's setters and the handlers
 * share under a lock; the effects of a request go out through SetDcc and theApp.
 */
#include "device_services.h"

#include "cov.h"
#include "read_range.h"
#include "replies.h"
#include "server_app.h"
#include "service_codecs.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace tessovane {

namespace {

// An exclusive bound: enableDisable values 0 to 2 pass, and 3 is the first to be rejected.
constexpr uint32_t kDccStateCount = 3;
// Also exclusive: states 0 to 6 pass and 7 is rejected.
constexpr uint32_t kReinitializeStateCount = 7;

// Holds one password that a setter may replace while a request is being compared with it, so Set
// and Matches both take the mutex. The constructor needs no lock, since nobody else can reach the
// object before it is complete.
class PasswordSetting {
public:
    PasswordSetting(const char* variable, const char* fallback) {
        // The fallback applies only when getenv finds no such variable. The text is copied into
        // m_value, so later changes to the environment have no effect.
        const char* value = std::getenv(variable);
        m_value = value ? value : fallback;
    }
    void Set(const std::string& value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }
    bool Matches(const CharacterString& password) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The comparison stays under the lock because the pointer from c_str() would become
        // invalid if Set replaced the text meanwhile.
        return CharacterStringEqualsText(&password, m_value.c_str());
    }

private:
    std::mutex m_mutex;
    std::string m_value;
};

// The static is built on the first call, by a setter or by a request, and the language makes that
// thread-safe. The environment is therefore read once, at first use.
PasswordSetting& DccPassword() {
    static PasswordSetting setting("TESSOVANE_DCC_PASSWORD", "ombrelux");
    return setting;
}

PasswordSetting& ReinitializePassword() {
    static PasswordSetting setting("TESSOVANE_REINITIALIZE_PASSWORD", "korva");
    return setting;
}

void SendPasswordFailure(const BacnetAddress& destination, uint8_t invokeId, uint8_t service) {
    SendError(destination, invokeId, service, kErrorClassSecurity, kErrorPasswordFailure);
}

void SendUndefinedEnumeration(const BacnetAddress& destination, uint8_t invokeId) {
    SendReject(destination, invokeId, RejectReasonOf(kErrorRejectUndefinedEnumeration));
}

} // namespace

void SetDccPassword(const std::string& password) {
    // If this is the first use, the setting is first built from the environment and then
    // overwritten, so the host's password wins over the variable in either case.
    DccPassword().Set(password);
}

void SetReinitializePassword(const std::string& password) {
    ReinitializePassword().Set(password);
}

// The password is compared before anything else, so a wrong one leaves communication control as it
// was. The state is not range-checked here; HandleReinitializeDevice does that before it calls.
bool DeviceReinitialize(uint32_t state, const CharacterString& password) {
    if (!ReinitializePassword().Matches(password))
        return false;
    if (state <= 1) // coldstart, warmstart
        SetDcc(kDccEnable, 0);
    return true;
}

void HandleDeviceCommunicationControl(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                      const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    auto dcc = std::make_unique<DccRequest>();
    if (DecodeDeviceCommunicationControl(InBuffer(request, length), *dcc) < 0)
        return SendAbort(source, header.invokeId, AbortReasonOf(kErrorOther));
    // The range check precedes the password check: value 3 with a wrong password gets the reject,
    // not the password error.
    if (dcc->enableDisable >= kDccStateCount)
        return SendUndefinedEnumeration(source, header.invokeId);
    if (!DccPassword().Matches(dcc->password))
        return SendPasswordFailure(source, header.invokeId, kServiceDeviceCommunicationControl);
    // The acknowledgement is sent before the new state is set, so that a request to disable
    // communication is still answered under the old state.
    SendSimpleAck(source, header.invokeId, kServiceDeviceCommunicationControl);
    SetDcc(dcc->enableDisable, dcc->timeDuration);
}

void HandleReinitializeDevice(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                              const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    auto reinitialize = std::make_unique<ReinitializeRequest>();
    if (DecodeReinitializeDevice(InBuffer(request, length), *reinitialize) < 0)
        return SendAbort(source, header.invokeId, AbortReasonOf(kErrorOther));
    if (reinitialize->state >= kReinitializeStateCount)
        return SendUndefinedEnumeration(source, header.invokeId);
    if (!DeviceReinitialize(reinitialize->state, reinitialize->password))
        return SendPasswordFailure(source, header.invokeId, kServiceReinitializeDevice);
    SendSimpleAck(source, header.invokeId, kServiceReinitializeDevice);
}

void HandleConfirmedCovNotification(const uint8_t* request, std::size_t length, const BacnetAddress& source,
                                    const ConfirmedRequestHeader& header) {
    if (RefuseSegmented(source, header))
        return;
    // The decoder writes the property values into a caller-supplied linked list, here two nodes
    // that are freed on return. The decoded values are used for nothing; decoding only decides
    // between abort and acknowledgement.
    auto values = std::make_unique<CovPropertyValue[]>(2);
    values[0].next = &values[1];
    CovNotification notification;
    if (DecodeCovNotification(InBuffer(request, length), notification, values.get()) < 0)
        return SendAbort(source, header.invokeId, AbortReasonOf(kErrorOther));
    SendSimpleAck(source, header.invokeId, kServiceConfirmedCovNotification);
}

void HandleTimeSynchronization(const uint8_t* request, std::size_t length, const BacnetAddress&) {
    BacnetDateTime t;
    // An unconfirmed request has no reply, so one that cannot be decoded is dropped and the host
    // is not told.
    if (DecodeTimeSynchronization(InBuffer(request, length), t) < 0)
        return;
    theApp.NotifyTimeSync(t.date.year, t.date.month, t.date.day, t.date.weekday, t.time.hour, t.time.minute,
                          t.time.second, t.time.hundredths);
}

void HandleUtcTimeSynchronization(const uint8_t*, std::size_t, const BacnetAddress&) {
    // Registered so that the service is reported as supported; the server keeps no clock of its own.
}

void HandleUnconfirmedCovNotification(const uint8_t* request, std::size_t length, const BacnetAddress&) {
    auto values = std::make_unique<CovPropertyValue[]>(2);
    values[0].next = &values[1];
    CovNotification notification;
    DecodeCovNotification(InBuffer(request, length), notification, values.get()); // nothing is kept
}

void HandleUnconfirmedPrivateTransfer(const uint8_t* request, std::size_t length, const BacnetAddress&) {
    PrivateTransferRequest transfer;
    DecodeUnconfirmedPrivateTransfer(InBuffer(request, length), transfer); // nothing is kept
}

void RegisterDeviceServices() {
    // Confirmed handlers also take the request header, whose invoke id their replies need, so each
    // handler has to go through the setter that matches its kind.
    SetConfirmedHandler(kServiceReadRange, HandleReadRange);
    SetConfirmedHandler(kServiceReinitializeDevice, HandleReinitializeDevice);
    SetUnconfirmedHandler(kServiceUtcTimeSynchronization, HandleUtcTimeSynchronization);
    SetUnconfirmedHandler(kServiceTimeSynchronization, HandleTimeSynchronization);
    SetConfirmedHandler(kServiceSubscribeCov, HandleSubscribeCov);
    SetConfirmedHandler(kServiceConfirmedCovNotification, HandleConfirmedCovNotification);
    SetUnconfirmedHandler(kServiceUnconfirmedCovNotification, HandleUnconfirmedCovNotification);
    SetConfirmedHandler(kServiceDeviceCommunicationControl, HandleDeviceCommunicationControl);
    SetUnconfirmedHandler(kServiceUnconfirmedPrivateTransfer, HandleUnconfirmedPrivateTransfer);
}

} // namespace tessovane
