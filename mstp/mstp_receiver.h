// The byte-by-byte receiver of MS/TP frames: it hunts for the preamble, collects and checks the
// header, then the data and its CRC, and says after each octet whether a frame has ended and how.
// It knows nothing of time: whoever feeds it calls Abort when the line has been silent inside a frame
// for longer than Tframe_abort. Runs on the thread of its master node (or of a test).
#pragma once

#include "mstp_frame.h"

#include <array>
#include <cstdint>

namespace mstp {

enum class EFrameState {
    Pending,   // no frame has ended with this octet
    Complete,  // a frame with correct CRCs: Frame() holds it
    BadHeader, // the header CRC was wrong
    BadData,   // the data CRC was wrong: Frame() holds the header, no data
    Skipped,   // a correct header whose data is longer than Capacity(): passed over unchecked;
               // Frame() holds the header, no data
};

class CMstpReceiver {
public:
    EFrameState Feed(uint8_t octet);
    // The line was silent too long inside a frame: the frame is dropped. True when one was in progress.
    bool Abort();
    // True between a preamble and the end of its frame.
    bool InFrame() const { return m_eState != EState::Idle; }
    const CMstpFrame& Frame() const { return m_Frame; }
    // The longest data field kept; frame types 0..7 carry at most this much.
    static constexpr std::size_t Capacity() { return kMaxData; }

private:
    enum class EState { Idle, Preamble, Header, Data, Skip };

    EState m_eState = EState::Idle;
    std::array<uint8_t, 6> m_Header{}; // type, destination, source, length (2), header CRC
    std::size_t m_nHeaderCount = 0;
    std::size_t m_nDataLength = 0; // from the header
    std::size_t m_nCount = 0;      // data (and CRC) octets received or skipped
    uint8_t m_nHeaderCrc = kHeaderCrcInitial;
    uint16_t m_nDataCrc = kDataCrcInitial;
    CMstpFrame m_Frame;
};

} // namespace mstp
