// Fuzz target of the project transfer's packet parser and of the receiver's state: the input is a run
// of datagrams, each from one of four senders after a pause, fed to one receiver. Every reply must be an
// acknowledgement of the datagram it answers, and a kept project must be the length its header gave.
//
// Input records: [sender 0-3][pause in 100 ms][length][datagram of that length]...
#include "transfer_packets.h"
#include "transfer_receiver.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    CTransferReceiver receiver([](const std::string& strText) { return strText.rfind("<Ombre", 0) == 0; });
    CTransferReceiver::Clock::time_point now{};
    uint32_t nAnnounced = 0;
    std::size_t i = 0;
    while (i + 3 <= nSize) {
        const CTransferPeer from{0x0100007f, static_cast<uint16_t>(40000 + (pData[i] & 3))};
        now += std::chrono::milliseconds(100) * pData[i + 1];
        const std::size_t nLength = std::min<std::size_t>(pData[i + 2], nSize - i - 3);
        const uint8_t* pDatagram = pData + i + 3;
        i += 3 + nLength;

        const auto packet = ParseTransferPacket(pDatagram, nLength);
        const bool bWasReceiving = receiver.Receiving(now);
        const CReceiveStep step = receiver.Handle(pDatagram, nLength, from, now);
        if (!packet && !step.ack.empty())
            std::abort(); // an answer to a datagram that is no packet
        if (!step.ack.empty()) {
            CTransferPacket answered;
            answered.bytes.assign(pDatagram, pDatagram + nLength);
            answered.sequence = packet->sequence;
            if (step.ack.size() != 4 || step.ack[0] != packet->type || step.ack[1] != pDatagram[1] ||
                step.ack[2] != pDatagram[2])
                std::abort();
            if (step.ack[3] == kAckMark && !IsAcknowledgement(step.ack.data(), step.ack.size(), answered))
                std::abort();
        }
        if (step.event == EReceiveEvent::Started)
            nAnnounced = packet->length;
        if (step.event == EReceiveEvent::Received) {
            if (!bWasReceiving || receiver.TakeProject().size() != nAnnounced)
                std::abort();
        }
        receiver.Settle();
    }
    return 0;
}
