#include "transfer_packets.h"
#include "transfer_receiver.h"
#include "transfer_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

std::vector<CTransferPacket> PacketsOf(std::size_t nLength) {
    std::string strText(nLength, 'x');
    CDigestBuffer buffer;
    EXPECT_TRUE(buffer.SetData(strText.data(), strText.size()));
    return BuildTransferPackets(buffer);
}

TEST(TransferPackets, SplitsTheProjectTextAtTheChunkLimit) {
    struct Case {
        std::size_t nLength;
        std::vector<std::size_t> chunks;
    };
    const Case cases[] = {{0, {}}, {1, {1}}, {1018, {1018}}, {1019, {1018, 1}}, {2036, {1018, 1018}}};
    for (const Case& c : cases) {
        const auto packets = PacketsOf(c.nLength);
        ASSERT_EQ(packets.size(), c.chunks.size() + 2) << c.nLength;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].sequence, i);
            EXPECT_EQ(packets[i].bytes[1] << 8 | packets[i].bytes[2], int(i)) << "sequence on the wire";
        }
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const auto& bytes = packets[i + 1].bytes;
            EXPECT_EQ(bytes[0], kDataType);
            EXPECT_EQ(bytes.size(), 5 + c.chunks[i]);
            EXPECT_EQ(std::size_t(bytes[3] << 8 | bytes[4]), c.chunks[i]);
        }
        const auto& end = packets.back().bytes;
        EXPECT_EQ(end, (std::vector<uint8_t>{3, 0, uint8_t(c.chunks.size() + 1), 0, 0})) << c.nLength;
    }
}

TEST(TransferPackets, HeaderCarriesLengthDigestAndNameWithoutTerminator) {
    const std::string strText = "abc";
    CDigestBuffer buffer;
    buffer.SetData(strText.data(), strText.size());
    const auto header = BuildTransferPackets(buffer).front().bytes;
    ASSERT_EQ(header.size(), 36u);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ((std::vector<uint8_t>(header.begin() + 1, header.begin() + 7)),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 3}));
    // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72
    const uint8_t abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                             0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(std::memcmp(header.data() + 7, abc, 16), 0);
    EXPECT_EQ(std::string(header.begin() + 23, header.end()), "DriverManager");

    // An empty text: length 0 and an all-zero digest, then the end packet at once.
    const auto empty = PacketsOf(0);
    EXPECT_TRUE(std::all_of(empty[0].bytes.begin() + 3, empty[0].bytes.begin() + 23,
                            [](uint8_t b) { return b == 0; }));
    ASSERT_TRUE(ParseTransferPacket(empty[0].bytes.data(), empty[0].bytes.size()));
}

TEST(TransferPackets, AcknowledgementsAndReceivedPacketsAreCheckedByTheirForm) {
    const auto packets = PacketsOf(1019); // header 0, data 1 and 2, end 3
    struct Case {
        std::vector<uint8_t> reply;
        bool bAck;
    };
    // Replies while the data packet with sequence 2 waits.
    const Case cases[] = {
        {{2, 0, 2, 6}, true},  {{2, 0, 2, 6, 0, 0}, true}, {{2, 0, 1, 6}, false}, // a late reply to packet 1
        {{3, 0, 2, 6}, false}, {{2, 0, 2}, false},         {{2, 0, 2, 0x15}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAcknowledgement(c.reply.data(), c.reply.size(), packets[2]), c.bAck);

    for (const auto& packet : packets)
        EXPECT_TRUE(ParseTransferPacket(packet.bytes.data(), packet.bytes.size()));
    auto data = packets[1].bytes;
    data.pop_back(); // shorter than its length field says
    EXPECT_FALSE(ParseTransferPacket(data.data(), data.size()));
    auto header = packets[0].bytes;
    header[35] = 'X';
    EXPECT_FALSE(ParseTransferPacket(header.data(), header.size()));
    const uint8_t unknown[5] = {9, 0, 0, 0, 0};
    EXPECT_FALSE(ParseTransferPacket(unknown, 5));
}


TEST(TransferPackets, ParserRefusesEveryLengthOutsideTheFormat) {
    auto dataOf = [](std::size_t nChunk, std::size_t nField) {
        std::vector<uint8_t> bytes(5 + nChunk, 'x');
        const uint8_t head[5] = {kDataType, 0, 1, uint8_t(nField >> 8), uint8_t(nField)};
        std::copy(std::begin(head), std::end(head), bytes.begin());
        return bytes;
    };
    const auto header = PacketsOf(3).front().bytes;
    struct Case {
        const char* pName;
        std::vector<uint8_t> bytes;
        bool bTaken;
    };
    const Case cases[] = {
        {"largest chunk", dataOf(1018, 1018), true},
        {"chunk above the largest", dataOf(1019, 1019), false},
        {"empty chunk", dataOf(0, 0), false},
        {"length field above the chunk", dataOf(10, 11), false},
        {"end packet", {kEndType, 0, 2, 0, 0}, true},
        {"end packet with a length", {kEndType, 0, 2, 0, 1}, false},
        {"end packet with a byte more", {kEndType, 0, 2, 0, 0, 0}, false},
        {"header a byte short", std::vector<uint8_t>(header.begin(), header.end() - 1), false},
        {"header a byte long", [&] { auto b = header; b.push_back('r'); return b; }(), false},
        {"four bytes", {kDataType, 0, 1, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTransferPacket(c.bytes.data(), c.bytes.size()).has_value(), c.bTaken) << c.pName;
}

// A receiver fed by hand: datagrams from two senders and a clock the test moves.
class Receiver : public ::testing::Test {
protected:
    const CTransferPeer a{0x0100007f, 40001};
    const CTransferPeer b{0x0200007f, 40002};
    CTransferReceiver::Clock::time_point now{};
    CTransferReceiver receiver{[](const std::string& strText) { return strText.rfind("<Ombre", 0) == 0; }};

    CReceiveStep Feed(const CTransferPacket& packet, const CTransferPeer& from) {
        now += std::chrono::milliseconds(1);
        return receiver.Handle(packet.bytes.data(), packet.bytes.size(), from, now);
    }
    // Sends every packet from the peer; the acknowledgement of the last one.
    CReceiveStep SendAll(const std::vector<CTransferPacket>& packets, const CTransferPeer& from) {
        CReceiveStep step;
        for (const auto& packet : packets)
            step = Feed(packet, from);
        return step;
    }
    static std::vector<CTransferPacket> Of(const std::string& strText) {
        CDigestBuffer buffer;
        buffer.SetData(strText.data(), strText.size());
        return BuildTransferPackets(buffer);
    }
    static bool Acknowledges(const CReceiveStep& step, const CTransferPacket& packet) {
        return IsAcknowledgement(step.ack.data(), step.ack.size(), packet);
    }
};

TEST_F(Receiver, TakesTheTransferOnlyFromTheSenderOfItsHeader) {
    const std::string strProject = "<Ombre>" + std::string(3000, 't') + "</Ombre>";
    const auto mine = Of(strProject);
    const auto theirs = Of("<Ombre>other</Ombre>");
    ASSERT_TRUE(Acknowledges(Feed(mine[0], a), mine[0]));
    ASSERT_TRUE(Acknowledges(Feed(mine[1], a), mine[1]));
    // Another sender's packets, its header too, are ignored while the transfer runs.
    for (const auto& packet : {mine[2], theirs[0], theirs[1], theirs[2]})
        EXPECT_TRUE(Feed(packet, b).ack.empty());
    EXPECT_TRUE(Feed(mine[2], a).ack.size() == 4);
    const CReceiveStep end = SendAll({mine.begin() + 3, mine.end()}, a);
    EXPECT_TRUE(Acknowledges(end, mine.back()));
    EXPECT_EQ(end.event, EReceiveEvent::Received);
    EXPECT_EQ(receiver.TakeProject(), strProject);

    // Once the transfer has ended, or its sender has been silent for the idle time, another may begin.
    EXPECT_EQ(SendAll(theirs, b).event, EReceiveEvent::Received);
    Feed(mine[0], a);
    EXPECT_TRUE(Feed(theirs[0], b).ack.empty());
    now += CTransferReceiver::kIdleTimeout;
    EXPECT_TRUE(Acknowledges(Feed(theirs[0], b), theirs[0]));
    EXPECT_TRUE(Feed(mine[1], a).ack.empty());
}

TEST_F(Receiver, KeepsOnlyAWholeProject) {
    auto withLength = [](std::vector<CTransferPacket> packets, uint32_t nLength) {
        for (int i = 0; i < 4; ++i)
            packets[0].bytes[3 + i] = uint8_t(nLength >> (24 - 8 * i));
        return packets;
    };
    const std::string strProject = "<Ombre>" + std::string(1500, 'p') + "</Ombre>"; // two data packets
    struct Case {
        const char* pName;
        std::vector<CTransferPacket> packets;
        EReceiveEvent event;
    };
    // The digest matches the data in each case, so only the length tells.
    const Case cases[] = {
        {"whole", Of(strProject), EReceiveEvent::Received},
        {"header announces more", withLength(Of(strProject), uint32_t(strProject.size() + 1)), EReceiveEvent::Mismatch},
        {"not a project", Of("plain text, not a project"), EReceiveEvent::NotAProject},
        {"empty", Of(""), EReceiveEvent::Mismatch},
    };
    for (const Case& c : cases) {
        const CReceiveStep step = SendAll(c.packets, a);
        EXPECT_EQ(step.event, c.event) << c.pName;
        const bool bKept = c.event == EReceiveEvent::Received;
        EXPECT_EQ(Acknowledges(step, c.packets.back()), bKept) << c.pName;
        EXPECT_EQ(receiver.TakeProject().empty(), !bKept) << c.pName;
    }
    // A header that announces less than the data: the chunk beyond it is not acknowledged.
    const auto shorter = withLength(Of(strProject), 1000);
    Feed(shorter[0], a);
    EXPECT_TRUE(Feed(shorter[1], a).ack.empty());
    // A header beyond what 16-bit sequence numbers can carry is refused at once.
    auto huge = withLength(Of(strProject), uint32_t(kMaxTransferBytes + 1));
    const CReceiveStep refused = Feed(huge[0], a);
    EXPECT_TRUE(IsRefusal(refused.ack.data(), refused.ack.size(), huge[0]));
    EXPECT_FALSE(Acknowledges(refused, huge[0]));
    EXPECT_EQ(refused.event, EReceiveEvent::TooLarge);
}

// An upload retried after a cancel or a failure comes from a new port of the same host at once: its
// header takes the transfer over, and the stalled one's packets are ignored from then on.
TEST_F(Receiver, ARetryFromTheSendersAddressTakesOverAtOnce) {
    const std::string strProject = "<Ombre>" + std::string(3000, 't') + "</Ombre>";
    const auto packets = Of(strProject);
    const CTransferPeer retry{a.nAddress, 40009};
    ASSERT_TRUE(Acknowledges(Feed(packets[0], a), packets[0]));
    ASSERT_TRUE(Acknowledges(Feed(packets[1], a), packets[1]));
    ASSERT_TRUE(Acknowledges(Feed(packets[0], retry), packets[0]));
    EXPECT_TRUE(Feed(packets[2], a).ack.empty());
    const CReceiveStep end = SendAll({packets.begin() + 1, packets.end()}, retry);
    EXPECT_TRUE(Acknowledges(end, packets.back()));
    EXPECT_EQ(end.event, EReceiveEvent::Received);
    EXPECT_EQ(receiver.TakeProject(), strProject);
}

// The transfer is its sender's as long as its packets keep coming, each within the idle time of the
// last; the idle time is shorter than the time the sender waits for an acknowledgement, so a sender
// that gave up finds the gateway free when it tries again.
TEST_F(Receiver, PacketsOfTheTransferRenewItsIdleTime) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(CTransferReceiver::kIdleTimeout).count(),
              CTransferOptions{}.nAckTimeoutMs);
    const std::string strProject = "<Ombre>" + std::string(3000, 'r') + "</Ombre>";
    const auto mine = Of(strProject);
    const auto theirs = Of("<Ombre>other</Ombre>");
    const auto justWithin = CTransferReceiver::kIdleTimeout - std::chrono::milliseconds(10);
    ASSERT_TRUE(Acknowledges(Feed(mine[0], a), mine[0]));
    for (std::size_t i = 1; i + 1 < mine.size(); ++i) {
        now += justWithin;
        ASSERT_TRUE(Acknowledges(Feed(mine[i], a), mine[i])) << i;
        EXPECT_TRUE(Feed(theirs[0], b).ack.empty()) << i;
    }
    now += justWithin;
    EXPECT_EQ(Feed(mine.back(), a).event, EReceiveEvent::Received);
    // Silent for the idle time: another sender may begin.
    Feed(mine[0], a);
    now += CTransferReceiver::kIdleTimeout;
    EXPECT_TRUE(Acknowledges(Feed(theirs[0], b), theirs[0]));
}

// Data packets are numbered from 1; a packet numbered 0 is no repeat of anything and gets no answer,
// before a header or after one.
TEST_F(Receiver, ADataPacketNumberedZeroIsNotAcknowledged) {
    const auto packets = Of("<Ombre>" + std::string(100, 'z') + "</Ombre>");
    CTransferPacket zero = packets[1];
    zero.bytes[1] = zero.bytes[2] = 0;
    EXPECT_TRUE(Feed(zero, a).ack.empty()) << "before any header";
    ASSERT_TRUE(Acknowledges(Feed(packets[0], a), packets[0]));
    EXPECT_TRUE(Feed(zero, a).ack.empty()) << "after the header";
    EXPECT_EQ(SendAll({packets.begin() + 1, packets.end()}, a).event, EReceiveEvent::Received);
}

TEST(TransferSender, BroadcastIsTheInterfacesBroadcastAddress) {
    auto ip = [](const char* p) {
        in_addr a{};
        inet_pton(AF_INET, p, &a);
        return uint32_t(a.s_addr);
    };
    // Interfaces on loopback /16 and /24 nets: the function only compares addresses, nothing is sent.
    const std::vector<uint32_t> broadcasts{ip("127.1.255.255"), ip("127.7.7.255")};
    struct Case {
        const char* pAddress;
        bool bBroadcast;
    };
    const Case cases[] = {{"127.1.255.255", true}, {"127.1.1.255", false}, {"127.7.7.255", true},
                          {"127.7.7.25", false},   {"255.255.255.255", true}, {"127.0.19.255", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsBroadcastDestination(ip(c.pAddress), broadcasts), c.bBroadcast) << c.pAddress;
}

TEST(TransferSender, RefusesMorePacketsThanSequenceNumbersCanNumber) {
    // A receiver that would count anything it is sent.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.19.9", &address.sin_addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t nLength = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength);
    CTransferOptions options;
    options.nPort = ntohs(address.sin_port);
    options.nAckTimeoutMs = 200;
    // The largest project gives 65534 data packets, with the header and the end packet 65536.
    EXPECT_EQ(kMaxTransferBytes / kMaxChunk + 2, 65536u);
    EXPECT_TRUE(FitsTransfer(65536));
    std::vector<CTransferPacket> packets(65537, CTransferPacket{{kDataType, 0, 0, 0, 1, 'x'}, 0});
    EXPECT_EQ(SendTransferPackets("127.0.19.9", packets, options), ETransferResult::TooLarge);
    uint8_t byte = 0;
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "nothing was sent";
    close(fd);
}

} // namespace
