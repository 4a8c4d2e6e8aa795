// Feeds a byte stream, octet by octet as on the line, to the MS/TP receiver. Every frame it reports as
// complete must be exactly the octets that ended with it (re-encoding the frame gives them back), and
// never longer than its capacity; an abort in the middle of the stream leaves it ready for the next frame.
#include "fuzz_check.h"
#include "mstp_receiver.h"

#include <cstring>

using namespace mstp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CMstpReceiver receiver;
    std::vector<uint8_t> encoded;
    for (std::size_t i = 0; i < size; ++i) {
        // An octet 0xA5 right after 0x5A stands for a Tframe_abort gap (the pair is not fed).
        if (i + 1 < size && data[i] == 0x5A && data[i + 1] == 0xA5) {
            receiver.Abort();
            Check(!receiver.InFrame());
            ++i;
            continue;
        }
        const EFrameState state = receiver.Feed(data[i]);
        Check(receiver.Frame().data.size() <= CMstpReceiver::Capacity());
        if (state == EFrameState::Complete) {
            const CMstpFrame& frame = receiver.Frame();
            encoded.clear();
            Check(EncodeFrame(frame.eType, frame.nDestination, frame.nSource, frame.data, encoded));
            Check(encoded.size() <= i + 1);
            Check(std::memcmp(encoded.data(), data + i + 1 - encoded.size(), encoded.size()) == 0);
            Check(!receiver.InFrame());
        }
        if (state == EFrameState::BadData || state == EFrameState::Skipped)
            Check(receiver.Frame().data.empty());
    }
    return 0;
}
