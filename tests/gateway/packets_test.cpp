#include "transfer_packets.h"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
