// Feeds arbitrary octets to the WriteProperty and WritePropertyMultiple decoders and to the write tables
// of every object type. The first octet picks what is driven:
//   0: a WriteProperty request; a request that decodes is written through the dispatch;
//   1: a WritePropertyMultiple request, one object's write access list after another, each value
//   written; 2 and up: the rest is the value of a write of the property and array index named by the next two
//      octets, to an object of the type picked by the octet.
// Checks that no decoder claims more octets than it was given, that a decoded value fits its record, and
// that every refusal carries an error class.
#include "device_object.h"
#include "fuzz_check.h"
#include "object_type_table.h"
#include "server_app.h"
#include "write_handlers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

using namespace tessovane;

constexpr uint32_t kTypes[] = {kDevice,           kAnalogInput,    kAnalogOutput, kAnalogValue,
                               kBinaryInput,      kBinaryOutput,   kBinaryValue,  kMultiStateInput,
                               kMultiStateOutput, kMultiStateValue};
constexpr uint32_t kProperties[] = {4,  22, 28, 36,  46,  74,  75,  77,  79,  81,
                                    84, 85, 87, 103, 104, 110, 111, 112, 117, 120};

bool SetUpObjects() {
    for (uint32_t type : kTypes) {
        if (type == kDevice)
            continue;
        theApp.SetObjectSize(static_cast<int>(type), 2);
        theApp.SetTagHandle(static_cast<int>(type), 0, 1);
        theApp.SetTagHandle(static_cast<int>(type), 1, 1);
    }
    theApp.Objects().multiStateInputs.Slot(0)->stateTexts.resize(3);
    InitDeviceObject();
    return true;
}

void Write(WritePropertyData& data) {
    Check(data.valueLength <= sizeof data.value);
    if (!WritePropertyDispatch(data))
        Check(data.errorClass <= kErrorClassServices);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = SetUpObjects();
    (void)ready;
    if (size < 1)
        return 0;
    const InBuffer in(data + 1, size - 1);
    auto request = std::make_unique<WritePropertyData>();
    switch (data[0]) {
    case 0: {
        const int n = DecodeWritePropertyRequest(in, *request);
        Check(n <= static_cast<int>(in.size()));
        if (n > 0)
            Write(*request);
        break;
    }
    case 1: {
        std::size_t offset = 0;
        uint32_t code = 0;
        while (offset < in.size()) {
            ObjectId object;
            int n = DecodeWriteAccessHead(in.subspan(offset), object, code);
            if (n < 0)
                break;
            Check(offset + static_cast<std::size_t>(n) <= in.size());
            offset += static_cast<std::size_t>(n);
            while (offset < in.size() && !IsClosingTag(in.subspan(offset), 1)) {
                n = DecodeWritePropertyValue(in.subspan(offset), *request, code);
                if (n < 0)
                    return 0;
                Check(offset + static_cast<std::size_t>(n) <= in.size());
                offset += static_cast<std::size_t>(n);
                request->objectType = object.type;
                request->instance = object.instance;
                Write(*request);
            }
            ++offset;
        }
        break;
    }
    default: {
        if (in.size() < 2)
            return 0;
        const uint32_t type = kTypes[data[0] % std::size(kTypes)];
        request->objectType = type;
        request->instance = type == kDevice ? DeviceInstance() : data[1] & 1;
        request->property = kProperties[(data[1] >> 1) % std::size(kProperties)];
        request->arrayIndex = static_cast<int32_t>(data[2] % 5) - 1;
        request->valueLength = std::min(in.size() - 2, sizeof request->value);
        std::memcpy(request->value, in.data() + 2, request->valueLength);
        // A new device instance would make the device row miss the next writes; keep the instance.
        if (!(type == kDevice && request->property == 75))
            Write(*request);
        break;
    }
    }
    return 0;
}
