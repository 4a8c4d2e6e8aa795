// The host's access to present values as VARIANTs and to the out-of-service flag: the type dispatch
// behind the IP_ functions of the same names.
#include "analog_objects.h"
#include "binary_objects.h"
#include "cov.h"
#include "multistate_objects.h"
#include "server_app.h"
#include "variant.h"

namespace tessovane {

int CServerApp::SetBACnetValueEx(int objectType, int instance, const VARIANT& value) {
    // The conversions read the caller's VARIANT and build values of the library's own; what the
    // caller's VARIANT holds is neither changed nor released.
    const uint32_t type = HostObjectType(objectType);
    const auto slot = static_cast<uint32_t>(instance);
    if (type == kAnalogInput || type == kAnalogOutput || type == kAnalogValue) {
        float number = 0.0f;
        if (VariantToFloat(value, number))
            SetAnalogPresentValue(type, slot, number);
    } else if (IsBinaryType(type)) {
        bool active = false;
        if (VariantToBool(value, active))
            SetBinaryPresentValue(type, slot, active ? 1 : 0);
    } else if (IsMultiStateType(type)) {
        uint32_t state = 0;
        if (VariantToUInt32(value, state))
            SetMultiStatePresentValue(type, slot, state);
    }
    return 1;
}

int CServerApp::GetBACnetValueEx(int objectType, int instance, VARIANT* value) {
    if (!value)
        return 0;
    const uint32_t type = HostObjectType(objectType);
    const auto slot = static_cast<uint32_t>(instance);
    // The library's VARIANT owns nothing, so the caller's is overwritten without being released.
    if (type == kAnalogInput || type == kAnalogOutput || type == kAnalogValue)
        *value = MakeR4Variant(GetAnalogPresentValue(type, slot));
    else if (IsBinaryType(type))
        *value = MakeUI1Variant(static_cast<uint8_t>(GetBinaryPresentValue(type, slot)));
    else if (IsMultiStateType(type))
        *value = MakeUI4Variant(GetMultiStatePresentValue(type, slot));
    else
        *value = MakeEmptyVariant();
    return 1;
}

int CServerApp::SetOutOfService(int objectType, int instance, int flag) {
    ObjectDbLock lock(m_objects);
    if (CObjectTable* table = m_objects.Table(HostObjectType(objectType)))
        table->SetOutOfService(static_cast<uint32_t>(instance), flag != 0);
    CovChangeNoted(); // binary inputs and outputs report the change to their subscribers
    return 1;
}

int CServerApp::GetOutOfService(int objectType, int instance) {
    ObjectDbLock lock(m_objects);
    const CObjectTable* table = m_objects.IoTable(HostObjectType(objectType));
    return !table || table->GetOutOfService(static_cast<uint32_t>(instance)) ? 1 : 0;
}

} // namespace tessovane
