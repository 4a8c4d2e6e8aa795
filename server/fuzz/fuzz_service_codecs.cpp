// Feeds arbitrary octets to the decoders of the change-of-value, ReadRange and device-management
// services (the first octet picks the decoder), and checks what each one gives back: never more octets
// than it was given, and for the decoders whose records can be encoded again, a re-encoding that
// decodes to the same record. ReadRange requests that decode are also run against a filled trend log.
#include "fuzz_check.h"
#include "object_table.h"
#include "server_app.h"
#include "service_codecs.h"
#include "trend_log.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace tessovane;

int64_t FixedNow() {
    return 1700000000;
}

// A trend log with a wrapped buffer of mixed records, for the range handler.
bool SetUpTrendLog() {
    SetTrendLogClock(FixedNow);
    theApp.SetObjectSize(kTrendLog, 1);
    TrendLogObject* log = theApp.Objects().trendLogs.Slot(0);
    for (uint32_t i = 0; i < 230; ++i) {
        TrendLogEntry entry;
        entry.timeStamp = 1700000000 - 230 + i;
        entry.kind = static_cast<uint8_t>(i % 9);
        entry.status = i % 2 ? 0x80 | (i & 0x0F) : 0;
        entry.value[0] = static_cast<uint8_t>(i * 37);
        entry.value[1] = static_cast<uint8_t>(i);
        log->buffer[log->ringIndex] = entry;
        log->ringIndex = (log->ringIndex + 1) % kTrendLogBufferSize;
        log->recordCount =
            log->recordCount < kTrendLogBufferSize ? log->recordCount + 1 : kTrendLogBufferSize;
        ++log->totalRecordCount;
    }
    return true;
}

void Covers(InBuffer in) {
    auto values = std::make_unique<CovPropertyValue[]>(2);
    values[0].next = &values[1];
    CovNotification notification;
    const int used = DecodeCovNotification(in, notification, values.get());
    Check(used <= static_cast<int>(in.size()));
    if (used <= 0)
        return;
    uint8_t apdu[kMaxApdu];
    const int written = EncodeCovNotification(OutBuffer(apdu), false, 0, notification);
    Check(written > 2);
    auto again = std::make_unique<CovPropertyValue[]>(2);
    again[0].next = &again[1];
    CovNotification back;
    Check(DecodeCovNotification(InBuffer(apdu + 2, static_cast<std::size_t>(written - 2)), back,
                                again.get()) == written - 2);
    Check(back.processId == notification.processId && back.monitoredObject == notification.monitoredObject &&
          back.timeRemaining == notification.timeRemaining);
}

void Ranges(InBuffer in) {
    ReadRangeRequest request;
    const int used = DecodeReadRange(in, request);
    Check(used <= static_cast<int>(in.size()));
    if (used <= 0)
        return;
    const ObjectTypeEntry& row = TrendLogTypeEntry();
    RangeInfo info;
    request.object = ObjectId{kTrendLog, 0};
    request.property = kPropLogBuffer;
    if (!row.rangeInfo(request, info) || !info.handler)
        return;
    static uint8_t items[kMaxApdu];
    const std::size_t room = static_cast<std::size_t>(in.size() % kMaxApdu);
    const int written = info.handler(request, OutBuffer(items, room));
    Check(written >= 0 && static_cast<std::size_t>(written) <= room);
    Check(request.itemCount <= kTrendLogBufferSize);
    static uint8_t ack[kMaxApdu * 2];
    Check(EncodeReadRangeAck(OutBuffer(ack), 1, request, items, static_cast<std::size_t>(written)) > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = SetUpTrendLog();
    (void)ready;
    if (size == 0)
        return 0;
    const InBuffer in(data + 1, size - 1);
    switch (data[0] % 7) {
    case 0: {
        SubscribeCovRequest request;
        uint32_t code = 0;
        const int used = DecodeSubscribeCov(in, request, code);
        Check(used <= static_cast<int>(in.size()));
        Check(used >= 0 || (used == kDecodeReject && (code == 62 || code == 63)));
        break;
    }
    case 1:
        Covers(in);
        break;
    case 2: {
        auto request = std::make_unique<DccRequest>();
        Check(DecodeDeviceCommunicationControl(in, *request) <= static_cast<int>(in.size()));
        Check(request->timeDuration <= 0xFFFF);
        break;
    }
    case 3: {
        auto request = std::make_unique<ReinitializeRequest>();
        Check(DecodeReinitializeDevice(in, *request) <= static_cast<int>(in.size()));
        break;
    }
    case 4: {
        BacnetDateTime time;
        Check(DecodeTimeSynchronization(in, time) <= static_cast<int>(in.size()));
        break;
    }
    case 5: {
        PrivateTransferRequest request;
        const int used = DecodeUnconfirmedPrivateTransfer(in, request);
        Check(used <= static_cast<int>(in.size()));
        Check(request.parameters.empty() ||
              (request.parameters.data() >= in.data() &&
               request.parameters.data() + request.parameters.size() <= in.data() + in.size()));
        break;
    }
    default:
        Ranges(in);
        break;
    }
    return 0;
}
