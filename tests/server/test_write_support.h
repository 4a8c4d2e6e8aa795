// Helpers of the object tests: property reads and writes through the dispatch of ObjectTypeTable,
// application-tagged values, and a recorder of the host's write callbacks.
#pragma once

#include "bacnet_encoding.h"
#include "object_access.h"
#include "object_type_table.h"
#include "server_app.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessovane::test {

using Octets = std::vector<uint8_t>;

// Application-tagged values, encoded by the library's own encoders.
template <class F> Octets Encoded(F&& encode) {
    uint8_t buffer[kMaxApdu];
    const int n = encode(OutBuffer(buffer));
    EXPECT_GT(n, 0);
    return Octets(buffer, buffer + std::max(n, 0));
}
inline Octets Enumerated(uint32_t v) {
    return Encoded([&](OutBuffer o) { return EncodeApplicationEnumerated(o, v); });
}
inline Octets Unsigned(uint32_t v) {
    return Encoded([&](OutBuffer o) { return EncodeApplicationUnsigned(o, v); });
}
inline Octets Real(float v) {
    return Encoded([&](OutBuffer o) { return EncodeApplicationReal(o, v); });
}
inline Octets Boolean(bool v) {
    return Encoded([&](OutBuffer o) { return EncodeApplicationBoolean(o, v); });
}
inline Octets Text(const std::string& text, uint8_t characterSet = kCharacterSetAnsi) {
    auto string = std::make_unique<CharacterString>();
    InitCharacterStringAs(*string, characterSet, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return Encoded([&](OutBuffer o) { return EncodeApplicationCharacterString(o, *string); });
}
inline Octets Join(std::initializer_list<Octets> parts) {
    Octets out;
    for (const Octets& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct ReadResult {
    int result = 0;
    uint32_t errorClass = 0;
    uint32_t errorCode = 0;
    Octets octets; // what the read encoded
};

inline ReadResult ReadOf(uint32_t type, uint32_t instance, uint32_t property, int32_t index = -1,
                         std::size_t bufferSize = kMaxApdu) {
    std::vector<uint8_t> buffer(bufferSize);
    ReadPropertyData data;
    data.objectType = type;
    data.instance = instance;
    data.property = property;
    data.arrayIndex = index;
    data.buffer = buffer.data();
    data.bufferSize = buffer.size();
    ReadResult r;
    r.result = ReadPropertyDispatch(data);
    r.errorClass = data.errorClass;
    r.errorCode = data.errorCode;
    if (r.result > 0)
        r.octets.assign(buffer.begin(), buffer.begin() + r.result);
    return r;
}

struct WriteResult {
    bool ok = false;
    uint32_t errorClass = 0;
    uint32_t errorCode = 0;
};

inline WriteResult WriteOf(uint32_t type, uint32_t instance, uint32_t property, const Octets& value,
                           int32_t index = -1, uint8_t priority = 16) {
    auto data = std::make_unique<WritePropertyData>();
    data->objectType = type;
    data->instance = instance;
    data->property = property;
    data->arrayIndex = index;
    data->priority = priority;
    std::memcpy(data->value, value.data(), std::min(value.size(), sizeof data->value));
    data->valueLength = value.size();
    WriteResult r;
    r.ok = WritePropertyDispatch(*data);
    r.errorClass = data->errorClass;
    r.errorCode = data->errorCode;
    return r;
}

// Every call of the two write callbacks, in order: "plain" or "ex", type, instance, the value (the
// ValueCell, or the VARIANT's tag and its 32 bits).
struct Notification {
    std::string proc;
    int type = 0;
    int instance = 0;
    int64_t value = 0;
    VARTYPE vt = VT_EMPTY;

    bool operator==(const Notification&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Notification& n) {
    return os << n.proc << "(" << n.type << ", " << n.instance << ", " << n.value << ", vt " << n.vt << ")";
}

class NotificationRecorder {
public:
    NotificationRecorder() {
        Instance() = this;
        theApp.EnableBACnetWriteNotify(&Plain);
        theApp.EnableBACnetWriteNotifyEx(&Ex);
    }
    ~NotificationRecorder() {
        theApp.EnableBACnetWriteNotify(nullptr);
        theApp.EnableBACnetWriteNotifyEx(nullptr);
        Instance() = nullptr;
    }
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    std::vector<Notification> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    static NotificationRecorder*& Instance() {
        static NotificationRecorder* instance = nullptr;
        return instance;
    }
    static void Plain(int type, int instance, int value) { Add({"plain", type, instance, value, VT_EMPTY}); }
    static void Ex(int type, int instance, VARIANT* v) {
        int64_t value = 0;
        if (v->vt == VT_R4) {
            int32_t bits;
            std::memcpy(&bits, &v->fltVal, sizeof bits);
            value = bits;
        } else if (v->vt == VT_UI1) {
            value = v->bVal;
        } else if (v->vt == VT_UI4) {
            value = v->ulVal;
        }
        Add({"ex", type, instance, value, v->vt});
    }
    static void Add(const Notification& n) {
        if (NotificationRecorder* self = Instance()) {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_calls.push_back(n);
        }
    }

    std::mutex m_mutex;
    std::vector<Notification> m_calls;
};

// Gives each type `slots` slots and binds every one, instance i with tag handle first + step * i.
inline void BindAllSlots(std::initializer_list<uint32_t> types, uint32_t slots, TagHandle first,
                         TagHandle step = 0) {
    for (uint32_t type : types) {
        theApp.SetObjectSize(static_cast<int>(type), static_cast<int>(slots));
        for (uint32_t i = 0; i < slots; ++i)
            theApp.SetTagHandle(static_cast<int>(type), static_cast<int>(i), first + step * i);
    }
}

// One row of a table of write rules: a write of value (with its array index) to instance 1 of the type is
// accepted (error 0) or refused with error class property and that error code.
struct WriteRuleCase {
    uint32_t type;
    uint32_t property;
    Octets value;
    int32_t index;
    uint32_t error;
};

template <std::size_t N> void ExpectWriteRules(const WriteRuleCase (&cases)[N]) {
    for (const WriteRuleCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " property " << c.property << " index " << c.index);
        const WriteResult r = WriteOf(c.type, 1, c.property, c.value, c.index);
        EXPECT_EQ(r.ok, c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(r.errorClass, kErrorClassProperty);
            EXPECT_EQ(r.errorCode, c.error);
        }
    }
}

inline int32_t FloatBits(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace tessovane::test
