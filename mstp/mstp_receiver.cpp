/*
 * Advances a small state machine by one octet per Feed call, going from Idle through Preamble and
 * Header to Data or Skip. A frame's end, good or bad, puts the state back to Idle, so the next
 * octet starts a new hunt. The one m_Frame is reused, so its content must be taken before further
 * octets are fed.
 */
#include "mstp_receiver.h"

namespace mstp {

EFrameState CMstpReceiver::Feed(uint8_t octet) {
    switch (m_eState) {
    case EState::Idle:
        if (octet == kPreamble1)
            m_eState = EState::Preamble;
        return EFrameState::Pending;
    case EState::Preamble:
        if (octet == kPreamble2) {
            m_eState = EState::Header;
            m_nHeaderCount = 0;
            m_nHeaderCrc = kHeaderCrcInitial;
        } else if (octet != kPreamble1) { // a repeated first preamble octet keeps the hunt where it is
            m_eState = EState::Idle;
        }
        return EFrameState::Pending;
    case EState::Header: {
        m_Header[m_nHeaderCount++] = octet;
        // The CRC octet is run through as well; an intact header then leaves a fixed remainder.
        m_nHeaderCrc = HeaderCrc(m_nHeaderCrc, octet);
        if (m_nHeaderCount < m_Header.size())
            return EFrameState::Pending;
        m_eState = EState::Idle;
        if (m_nHeaderCrc != kHeaderCrcRemainder)
            return EFrameState::BadHeader;
        m_Frame.eType = static_cast<EFrameType>(m_Header[0]);
        m_Frame.nDestination = m_Header[1];
        m_Frame.nSource = m_Header[2];
        m_Frame.data.clear();
        // High octet first: 0x01, 0xF5 gives 501.
        m_nDataLength = static_cast<std::size_t>(m_Header[3]) << 8 | m_Header[4];
        // A frame without data carries no data CRC, so it ends here.
        if (m_nDataLength == 0)
            return EFrameState::Complete;
        m_nCount = 0;
        m_nDataCrc = kDataCrcInitial;
        if (m_nDataLength > Capacity()) {
            // The long data is still counted off, or its octets would be searched for a preamble.
            m_eState = EState::Skip;
        } else {
            m_eState = EState::Data;
            m_Frame.data.reserve(Capacity());
        }
        return EFrameState::Pending;
    }
    case EState::Data:
        m_nDataCrc = DataCrc(m_nDataCrc, octet);
        // With length 3, octets 1 to 3 are stored, 4 and 5 are the CRC, and the fifth ends the
        // frame.
        if (m_nCount++ < m_nDataLength) {
            m_Frame.data.push_back(octet);
            return EFrameState::Pending;
        }
        if (m_nCount < m_nDataLength + 2)
            return EFrameState::Pending;
        m_eState = EState::Idle;
        if (m_nDataCrc == kDataCrcRemainder)
            return EFrameState::Complete;
        m_Frame.data.clear();
        return EFrameState::BadData;
    case EState::Skip:
        if (++m_nCount < m_nDataLength + 2)
            return EFrameState::Pending;
        m_eState = EState::Idle;
        return EFrameState::Skipped;
    }
    return EFrameState::Pending;
}

bool CMstpReceiver::Abort() {
    const bool bInFrame = m_eState != EState::Idle;
    m_eState = EState::Idle;
    if (bInFrame)
        m_Frame.data.clear();
    return bInFrame;
}

} // namespace mstp
