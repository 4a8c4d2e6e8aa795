// MS/TP frames and the receiver: frames built by EncodeFrame as Wireshark's MS/TP dissector reads them
// (CRCs checked by tshark, an independent reader), the receiver on whole, broken and interleaved streams.
#include "mstp_frame.h"
#include "mstp_receiver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace mstp;

namespace {

// A refused encoding fails the running test but does not stop it: the caller still gets whatever
// is in out, so later checks may fail too.
std::vector<uint8_t> Frame(EFrameType type, uint8_t destination, uint8_t source,
                           std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeFrame(type, destination, source, data, out));
    return out;
}

// Feeds octets; the states reported, one letter per octet that ended something (C complete, H bad
// header, D bad data, S skipped).
std::string FeedAll(CMstpReceiver& receiver, const std::vector<uint8_t>& octets) {
    std::string states;
    for (uint8_t octet : octets) {
        switch (receiver.Feed(octet)) {
        case EFrameState::Complete:
            states += 'C';
            break;
        case EFrameState::BadHeader:
            states += 'H';
            break;
        case EFrameState::BadData:
            states += 'D';
            break;
        case EFrameState::Skipped:
            states += 'S';
            break;
        // An octet that ends nothing leaves no letter, so "CC" means that two frames ended and
        // nothing else was reported, however many octets lay between.
        case EFrameState::Pending:
            break;
        }
    }
    return states;
}

std::string RunTshark(const std::string& pcap, const std::string& fields) {
    const std::string command = "tshark -r " + pcap + " -T fields " + fields + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

void WritePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames) {
    std::ofstream file(path, std::ios::binary);
    // Numbers go out in the host's byte order; a pcap reader learns that order from the magic
    // number written first.
    const auto u32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    u32(0xa1b2c3d4);
    u16(2);
    u16(4);
    u32(0);
    u32(0);
    u32(65535);
    u32(165); // LINKTYPE_BACNET_MS_TP
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The index serves as the timestamp in seconds; the captured and the original length are
        // equal because no frame is cut short.
        u32(static_cast<uint32_t>(i));
        u32(0);
        u32(static_cast<uint32_t>(frames[i].size()));
        u32(static_cast<uint32_t>(frames[i].size()));
        file.write(reinterpret_cast<const char*>(frames[i].data()),
                   static_cast<std::streamsize>(frames[i].size()));
    }
}

TEST(MstpFrames, TsharkReadsOurFramesWithGoodCrcs) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    // An NPDU with a Who-Is APDU, and a data field of the longest length.
    const std::vector<uint8_t> whoIs = {0x01, 0x20, 0xFF, 0xFF, 0x00, 0xFF, 0x10, 0x08};
    const std::vector<std::vector<uint8_t>> frames = {
        Frame(EFrameType::Token, 0x10, 0x05),
        Frame(EFrameType::PollForMaster, 0x7F, 0x00),
        Frame(EFrameType::ReplyToPollForMaster, 0x03, 0x7F),
        Frame(EFrameType::DataNotExpectingReply, kBroadcast, 0x05, whoIs),
        Frame(EFrameType::DataExpectingReply, 0x02, 0x01, std::vector<uint8_t>(kMaxData, 0xA5)),
        Frame(EFrameType::ReplyPostponed, 0x01, 0x02),
    };
    const std::string pcap = testing::TempDir() + "mstp_frames.pcap";
    WritePcap(pcap, frames);
    // Frame type, destination, source, length, the CRCs' status (1 good) and the APDU's service.
    const std::string out = RunTshark(pcap, "-e mstp.frame_type -e mstp.dst -e mstp.src -e mstp.len "
                                            "-e mstp.checksum.status -e bacapp.unconfirmed_service");
    // Columns follow the -e order with tabs between, so an empty last field leaves a tab before
    // the line end. A frame with data has two CRCs, header and data, hence "1,1"; one without has
    // a single status. In the fourth line the first 8 is the size of whoIs, the last one the
    // service Who-Is.
    EXPECT_EQ(out, "0\t16\t5\t0\t1\t\n"
                   "1\t127\t0\t0\t1\t\n"
                   "2\t3\t127\t0\t1\t\n"
                   "6\t255\t5\t8\t1,1\t8\n"
                   "5\t2\t1\t501\t1,1\t\n"
                   "7\t1\t2\t0\t1\t\n")
        << "the tshark output";
}

TEST(MstpFrames, LongerDataIsRefused) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(EncodeFrame(EFrameType::DataExpectingReply, 1, 2, std::vector<uint8_t>(kMaxData + 1), out));
    // out was empty before the call, so this shows that a refusal leaves no half-built frame in
    // it.
    EXPECT_TRUE(out.empty());
}

TEST(MstpReceiver, ReadsFramesBetweenNoise) {
    CMstpReceiver receiver;
    std::vector<uint8_t> stream = {0x00, 0x55, 0x12, 0x55, 0x55}; // noise, a false start, repeated preambles
    const std::vector<uint8_t> token = Frame(EFrameType::Token, 3, 4);
    const std::vector<uint8_t> data = Frame(EFrameType::DataNotExpectingReply, 255, 4, {1, 2, 3});
    stream.insert(stream.end(), token.begin() + 1, token.end()); // after 0x55 0x55 the 0xFF follows
    stream.insert(stream.end(), data.begin(), data.end());
    // The noise gives no letter: octets that never get as far as a header are not reported as
    // errors.
    EXPECT_EQ(FeedAll(receiver, stream), "CC");
    EXPECT_EQ(receiver.Frame().eType, EFrameType::DataNotExpectingReply);
    EXPECT_EQ(receiver.Frame().nDestination, 255);
    EXPECT_EQ(receiver.Frame().nSource, 4);
    EXPECT_EQ(receiver.Frame().data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MstpReceiver, BrokenFramesAreReportedAndTheNextOneIsRead) {
    // 14 octets: preamble at 0 and 1, type 2, destination 3, source 4, length 5 and 6, header CRC
    // 7, data 8 to 11, data CRC 12 and 13. The indices in kCases point into this layout.
    const std::vector<uint8_t> good = Frame(EFrameType::DataExpectingReply, 7, 8, {9, 8, 7, 6});
    const struct {
        const char* what;
        std::size_t nIndex; // the octet changed
        const char* expected;
    } kCases[] = {
        {"a header octet", 3, "HC"},
        {"the header CRC", 7, "HC"},
        {"a data octet", 9, "DC"},
        {"the data CRC", 13, "DC"},
    };
    for (const auto& c : kCases) {
        CMstpReceiver receiver;
        std::vector<uint8_t> stream = good;
        // One flipped bit, for example destination 7 turning into 0x17, which a CRC is sure to
        // catch. After a bad header the data and its CRC are still in the stream, and those six
        // octets must add no letter before the good copy.
        stream[c.nIndex] ^= 0x10;
        stream.insert(stream.end(), good.begin(), good.end());
        EXPECT_EQ(FeedAll(receiver, stream), c.expected) << c.what;
        EXPECT_EQ(receiver.Frame().data, (std::vector<uint8_t>{9, 8, 7, 6})) << c.what;
    }
}

TEST(MstpReceiver, AbortDropsAFrameCutOff) {
    CMstpReceiver receiver;
    const std::vector<uint8_t> good = Frame(EFrameType::DataExpectingReply, 7, 8, {1, 2, 3});
    // Nine octets are the whole header and the first of three data octets, so the receiver has
    // accepted the header and waits for data.
    EXPECT_EQ(FeedAll(receiver, std::vector<uint8_t>(good.begin(), good.begin() + 9)), "");
    EXPECT_TRUE(receiver.InFrame());
    EXPECT_TRUE(receiver.Abort());
    EXPECT_FALSE(receiver.InFrame());
    EXPECT_FALSE(receiver.Abort());
    EXPECT_EQ(FeedAll(receiver, good), "C");
}

TEST(MstpReceiver, LongFramesOfOtherTypesArePassedOver) {
    // An extended frame (type 32) of 1000 octets: header read, data skipped unchecked.
    std::vector<uint8_t> header = {0x55, 0xFF, 32, 9, 8, 0x03, 0xE8};
    // The header CRC runs over type to length, index 2 to 6, without the preamble, and is sent
    // complemented.
    uint8_t crc = kHeaderCrcInitial;
    for (std::size_t i = 2; i < header.size(); ++i)
        crc = HeaderCrc(crc, header[i]);
    header.push_back(static_cast<uint8_t>(~crc));
    // 1000 data octets (0x03E8) and two of CRC. Being 0x55 they look like preambles; a receiver
    // that skipped too many would swallow the start of the token, and the C would be missing.
    header.insert(header.end(), 1002, 0x55);
    const std::vector<uint8_t> token = Frame(EFrameType::Token, 1, 2);
    header.insert(header.end(), token.begin(), token.end());
    CMstpReceiver receiver;
    EXPECT_EQ(FeedAll(receiver, header), "SC");
    EXPECT_EQ(receiver.Frame().eType, EFrameType::Token);
}

// A frame of the basic types carries at most 501 data octets: one that says it has more is passed over
// (its data neither kept nor checked, whatever its CRC), and the frame after it is read.
TEST(MstpReceiver, DataBeyond501OctetsIsNotKept) {
    // Built by hand because EncodeFrame refuses more than kMaxData octets. The length goes high
    // octet first: 502 is 0x01F6, sent as 0x01, 0xF6; the data CRC goes low octet first.
    const auto frame = [](std::size_t nLength) {
        std::vector<uint8_t> out = {0x55, 0xFF, static_cast<uint8_t>(EFrameType::DataNotExpectingReply), 9, 8,
                                    static_cast<uint8_t>(nLength >> 8), static_cast<uint8_t>(nLength)};
        uint8_t crc = kHeaderCrcInitial;
        for (std::size_t i = 2; i < out.size(); ++i)
            crc = HeaderCrc(crc, out[i]);
        out.push_back(static_cast<uint8_t>(~crc));
        uint16_t dataCrc = kDataCrcInitial;
        for (std::size_t i = 0; i < nLength; ++i) {
            // The data counts up and wraps after 255, so 0x55 is followed by 0x56 and no 0x55 0xFF
            // preamble appears inside it.
            out.push_back(static_cast<uint8_t>(i));
            dataCrc = DataCrc(dataCrc, static_cast<uint8_t>(i));
        }
        dataCrc = static_cast<uint16_t>(~dataCrc);
        out.push_back(static_cast<uint8_t>(dataCrc));
        out.push_back(static_cast<uint8_t>(dataCrc >> 8));
        return out;
    };
    const struct {
        std::size_t nLength;
        const char* expected; // what the frame ends as
        std::size_t nKept;    // its data octets kept
    } kCases[] = {{1, "C", 1}, {500, "C", 500}, {501, "C", 501}, {502, "S", 0}, {1497, "S", 0}, {65535, "S", 0}};
    for (const auto& c : kCases) {
        CMstpReceiver receiver;
        EXPECT_EQ(FeedAll(receiver, frame(c.nLength)), c.expected) << c.nLength;
        EXPECT_EQ(receiver.Frame().data.size(), c.nKept) << c.nLength;
        // The same receiver goes on, so a skip that ran too far would lose this token. For 65535,
        // the most two length octets can say, 65537 octets are passed over with the CRC.
        EXPECT_EQ(FeedAll(receiver, Frame(EFrameType::Token, 1, 2)), "C") << c.nLength;
    }
}

} // namespace
