// The master node's state machine on a bus in simulated time (virtual_bus.h): token passing in a ring,
// Poll For Master when nodes join and leave, answers and Reply Postponed, lost tokens, CRC errors, a
// node with a taken address that keeps off the line.
#include "virtual_bus.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace mstp_test;
using namespace std::chrono_literals;

namespace {

CMstpConfig Config(uint8_t nMac, uint8_t nMaxMaster = 8) {
    CMstpConfig config;
    config.nMac = nMac;
    config.nMaxMaster = nMaxMaster;
    return config;
}

// The ring as each node sees it: its next station.
std::string Ring(CVirtualBus& bus, std::initializer_list<uint8_t> macs) {
    std::string ring;
    for (uint8_t mac : macs)
        ring += std::to_string(mac) + ">" + std::to_string(bus.Node(mac)->m_Master.NextStation()) + " ";
    return ring;
}

CMstpFrame Data(EFrameType type, uint8_t nDestination, std::vector<uint8_t> data) {
    CMstpFrame frame;
    frame.eType = type;
    frame.nDestination = nDestination;
    frame.data = std::move(data);
    return frame;
}

// Tokens each node sent in the last part of the log.
std::map<std::string, int> TokenCounts(const std::vector<std::string>& log, std::size_t from) {
    std::map<std::string, int> counts;
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].rfind("0 ", 0) == 0)
            ++counts[log[i].substr(2)];
    return counts;
}

TEST(MstpMaster, ThreeMastersFormARingAndPassTheTokenInTurn) {
    CVirtualBus bus(38400);
    for (uint8_t mac : {3, 1, 6})
        bus.Add(Config(mac));
    ASSERT_TRUE(bus.RunUntil(
        [&] {
            for (uint8_t mac : {1, 3, 6})
                if (bus.Node(mac)->Count(EMstpEvent::Joined) == 0)
                    return false;
            return true;
        },
        10s));
    bus.RunFor(2s);
    EXPECT_EQ(Ring(bus, {1, 3, 6}), "1>3 3>6 6>1 ");
    const std::size_t from = bus.m_Log.size();
    bus.RunFor(1s);
    // Each passes the token to its successor, as often as the others.
    auto counts = TokenCounts(bus.m_Log, from);
    ASSERT_EQ(counts.size(), 3u) << testing::PrintToString(counts);
    EXPECT_NEAR(counts.at("1>3"), counts.at("3>6"), 2);
    EXPECT_NEAR(counts.at("3>6"), counts.at("6>1"), 2);
    // 8-octet tokens at 38400 bit/s with the turnaround take 3.1 ms each: some 100 rotations a second,
    // less the maintenance polls of the empty addresses.
    EXPECT_GT(counts.at("1>3"), 60);
    for (uint8_t mac : {1, 3, 6})
        EXPECT_EQ(bus.Node(mac)->Count(EMstpEvent::LostToken), mac == 1 ? 1u : 0u) << int(mac);
}

TEST(MstpMaster, ANodeJoinsThroughPollForMasterAndTheRingClosesWhenItLeaves) {
    CVirtualBus bus(115200);
    bus.Add(Config(1));
    bus.Add(Config(5));
    bus.RunFor(3s);
    ASSERT_EQ(Ring(bus, {1, 5}), "1>5 5>1 ");
    bus.Add(Config(3));
    // Node 1 polls 2, 3, 4 one by one every 50 tokens.
    ASSERT_TRUE(bus.RunUntil([&] { return bus.Node(1)->m_Master.NextStation() == 3; }, 10s));
    bus.RunFor(500ms);
    EXPECT_EQ(Ring(bus, {1, 3, 5}), "1>3 3>5 5>1 ");
    EXPECT_EQ(bus.Node(1)->Count(EMstpEvent::NewSuccessor), 2u) << "5 at the start, then 3";

    bus.Remove(3);
    ASSERT_TRUE(bus.RunUntil([&] { return bus.Node(1)->m_Master.NextStation() == 5; }, 5s));
    const std::size_t from = bus.m_Log.size();
    bus.RunFor(1s);
    auto counts = TokenCounts(bus.m_Log, from);
    EXPECT_GT(counts["1>5"], 50);
    EXPECT_GT(counts["5>1"], 50);
    EXPECT_EQ(bus.Node(1)->Count(EMstpEvent::LostToken) + bus.Node(5)->Count(EMstpEvent::LostToken), 1u)
        << "the leave was handled by a new successor, not by a lost token";
}

TEST(MstpMaster, RequestsAreAnsweredAtOnceOrPostponed) {
    CVirtualBus bus(76800);
    CVirtualNode& client = bus.Add(Config(1));
    CVirtualNode& device = bus.Add(Config(2));
    bus.RunFor(2s);
    client.m_Queue.push_back(Data(EFrameType::DataExpectingReply, 2, {1, 2, 3}));
    ASSERT_TRUE(bus.RunUntil([&] { return !client.m_Received.empty(); }, 2s));
    EXPECT_EQ(client.m_Received[0].nSource, 2);
    EXPECT_EQ(client.m_Received[0].data, (std::vector<uint8_t>{1, 2, 3, 0xEE}));

    // Postponed: the device answers on its own token.
    device.m_bAnswerAtOnce = false;
    client.m_Queue.push_back(Data(EFrameType::DataExpectingReply, 2, {7}));
    ASSERT_TRUE(bus.RunUntil([&] { return client.Count(EMstpEvent::Postponed) == 1; }, 2s));
    ASSERT_EQ(device.m_Postponed.size(), 1u);
    device.m_Queue.push_back(Data(EFrameType::DataNotExpectingReply, 1, {8}));
    ASSERT_TRUE(bus.RunUntil([&] { return client.m_Received.size() == 2; }, 2s));
    EXPECT_EQ(client.m_Received[1].data, (std::vector<uint8_t>{8}));

    // A broadcast reaches every node; a test request is echoed.
    client.m_Queue.push_back(Data(EFrameType::DataNotExpectingReply, kBroadcast, {9}));
    client.m_Queue.push_back(Data(EFrameType::TestRequest, 2, {4, 5}));
    ASSERT_TRUE(bus.RunUntil([&] { return client.m_Received.size() == 3; }, 2s));
    EXPECT_EQ(client.m_Received[2].eType, EFrameType::TestResponse);
    EXPECT_EQ(client.m_Received[2].data, (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(device.m_Received.back().data, (std::vector<uint8_t>{9}));
}

TEST(MstpMaster, ASilentDestinationCostsOneReplyTimeout) {
    CVirtualBus bus(38400);
    CVirtualNode& client = bus.Add(Config(1));
    bus.Add(Config(2));
    bus.RunFor(2s);
    client.m_Queue.push_back(Data(EFrameType::DataExpectingReply, 40, {1}));
    ASSERT_TRUE(bus.RunUntil([&] { return client.Count(EMstpEvent::ReplyTimeout) == 1; }, 2s));
    const std::size_t from = bus.m_Log.size();
    bus.RunFor(500ms);
    EXPECT_GT(TokenCounts(bus.m_Log, from)["1>2"], 30) << "the token goes on";
}

TEST(MstpMaster, ASoleMasterKeepsTheTokenAndStillSends) {
    CVirtualBus bus(38400);
    CVirtualNode& node = bus.Add(Config(4, 6));
    ASSERT_TRUE(bus.RunUntil([&] { return node.Count(EMstpEvent::SoleMaster) > 0; }, 5s));
    node.m_Queue.push_back(Data(EFrameType::DataNotExpectingReply, kBroadcast, {1}));
    ASSERT_TRUE(bus.RunUntil([&] { return node.m_Queue.empty(); }, 1s));
    EXPECT_TRUE(node.m_Master.IsSoleMaster());
    // It polls the others now and then: a master that appears is found.
    bus.Add(Config(6, 6));
    ASSERT_TRUE(bus.RunUntil([&] { return node.m_Master.NextStation() == 6; }, 10s));
    EXPECT_FALSE(node.m_Master.IsSoleMaster());
}

TEST(MstpMaster, TheRingSurvivesCorruptedOctets) {
    CVirtualBus bus(38400);
    for (uint8_t mac : {1, 2, 3})
        bus.Add(Config(mac));
    bus.RunFor(3s);
    bus.m_nCorruptEvery = 97;
    const std::size_t from = bus.m_Log.size();
    bus.RunFor(5s);
    bus.m_nCorruptEvery = 0;
    auto counts = TokenCounts(bus.m_Log, from);
    EXPECT_GT(counts.at("1>2") + counts.at("2>3") + counts.at("3>1"), 300);
    bus.RunFor(1s);
    EXPECT_EQ(Ring(bus, {1, 2, 3}), "1>2 2>3 3>1 ");
    unsigned invalid = 0;
    for (uint8_t mac : {1, 2, 3})
        invalid += bus.Node(mac)->Count(EMstpEvent::InvalidFrame);
    EXPECT_GT(invalid, 20u);
}

TEST(MstpMaster, ANodeWithATakenAddressListensAndKeepsOff) {
    CVirtualBus bus(38400);
    CMstpConfig config = Config(1);
    bus.Add(config);
    bus.Add(Config(2));
    bus.RunFor(3s);
    // A second node 2 that listens first: it sees node 2's tokens and refuses to join.
    CMstpConfig late = Config(2);
    late.bListen = true;
    late.nBaud = 38400;
    auto& intruder = bus.Add(late);
    const std::size_t from = bus.m_Log.size();
    bus.RunFor(2s);
    EXPECT_EQ(intruder.Count(EMstpEvent::DuplicateMac), 1u);
    EXPECT_EQ(intruder.m_Master.State(), CMstpMaster::EState::Refused);
    EXPECT_EQ(intruder.m_nTokens, 0u);
    EXPECT_EQ(Ring(bus, {1}), "1>2 ");
    EXPECT_GT(TokenCounts(bus.m_Log, from)["2>1"], 100);
}

TEST(MstpMaster, AListeningNodeJoinsAQuietLineAndABusyOne) {
    CVirtualBus bus(38400);
    CMstpConfig config = Config(3);
    config.bListen = true;
    CVirtualNode& first = bus.Add(config);
    ASSERT_TRUE(bus.RunUntil([&] { return first.Count(EMstpEvent::SoleMaster) > 0; }, 5s));
    config.nMac = 7;
    CVirtualNode& second = bus.Add(config);
    // The sole master's polls reach address 7 within a sweep: the poll ends the listening (the line is
    // never silent for Tno_token, and no token passes twice).
    ASSERT_TRUE(bus.RunUntil([&] { return second.Count(EMstpEvent::Joined) > 0; }, 1500ms));
    EXPECT_EQ(second.Count(EMstpEvent::DuplicateMac), 0u);
    bus.RunFor(1s);
    EXPECT_EQ(Ring(bus, {3, 7}), "3>7 7>3 ");
}

} // namespace

namespace {

// One node alone with a fake line: the frames it sends, and frames handed to it as from others.
struct CFakeLine final : ILine, IMstpUser {
    std::vector<std::string> sent; // "type>destination"
    CMstpReceiver receiver;
    void Send(std::span<const uint8_t> octets) override {
        for (uint8_t octet : octets)
            if (receiver.Feed(octet) == EFrameState::Complete)
                sent.push_back(std::to_string(static_cast<int>(receiver.Frame().eType)) + ">" +
                               std::to_string(receiver.Frame().nDestination));
    }
    std::vector<CMstpFrame> data; // what reached the layer above as data
    void OnData(const CMstpFrame& frame) override { data.push_back(frame); }
    bool OnRequest(const CMstpFrame&, std::vector<uint8_t>&) override { return false; }
    bool NextFrame(CMstpFrame&) override { return false; }
    void OnEvent(EMstpEvent, uint8_t) override {}
};

void Hand(CMstpMaster& node, EFrameType type, uint8_t destination, uint8_t source, TimePoint at) {
    std::vector<uint8_t> octets;
    EncodeFrame(type, destination, source, {}, octets);
    node.OnOctets(octets, at);
}

TEST(MstpMasterAlone, NeverPassesTheTokenToItselfNorTakesAReplyFromAStationNotPolled) {
    CFakeLine line;
    CMstpConfig config = Config(5, 20);
    TimePoint t = TimePoint{} + std::chrono::hours(1);
    CMstpMaster node(config, line, line, t);
    // Silence: after Tno_token and its slot it makes a token and polls 6.
    t += 600ms;
    node.Run(t);
    ASSERT_EQ(line.sent, (std::vector<std::string>{"1>6"}));
    // A reply from 9, which was not polled, is not taken as the successor.
    Hand(node, EFrameType::ReplyToPollForMaster, 5, 9, t += 2ms);
    node.Run(t += 1ms);
    EXPECT_EQ(node.NextStation(), 5);
    // Other traffic cuts the polls short; then a token comes.
    Hand(node, EFrameType::Token, 8, 7, t += 1ms);
    node.Run(t += 1ms);
    Hand(node, EFrameType::Token, 5, 3, t += 5ms);
    line.sent.clear();
    node.Run(t += 5ms);
    // No successor known: it polls for one instead of sending itself the token.
    ASSERT_FALSE(line.sent.empty());
    EXPECT_EQ(line.sent[0], "1>6");
    for (const std::string& frame : line.sent)
        EXPECT_NE(frame, "0>5");
}

// A request split over two reads, the second one late (its thread woke 40 ms after the octets came):
// only a silence the reader saw (the line empty until emptyAt) cuts the frame off; one it did not see
// was not there, and the node answers with Reply Postponed (the fake user answers nothing at once).
TEST(MstpMasterAlone, OnlyASilenceSeenOnTheLineCutsAFrameOff) {
    const struct {
        std::chrono::milliseconds emptyAfter; // the line last seen empty, after the first half
        bool bAnswered;
    } kCases[] = {{1ms, true}, {29ms, true}, {30ms, false}, {40ms, false}};
    for (const auto& c : kCases) {
        CFakeLine line;
        TimePoint t = TimePoint{} + std::chrono::hours(1);
        CMstpConfig config = Config(5, 20);
        config.bListen = false;
        CMstpMaster node(config, line, line, t);
        std::vector<uint8_t> octets;
        const std::vector<uint8_t> data(40, 0x33);
        EncodeFrame(EFrameType::DataExpectingReply, 5, 7, data, octets);
        const std::span<const uint8_t> all(octets);
        node.OnOctets(all.first(20), t += 1ms);
        const TimePoint firstHalf = t;
        node.OnOctets(all.subspan(20), t += 40ms, firstHalf + c.emptyAfter);
        node.Run(t += 5ms); // after the turnaround
        const bool bPostponed = std::find(line.sent.begin(), line.sent.end(), "7>7") != line.sent.end();
        EXPECT_EQ(bPostponed, c.bAnswered) << c.emptyAfter.count() << " ms";
    }
}

// Address 255 is no station: nothing a frame from it asks for is done (a token, a poll, a request, data);
// a request or test request to 255 gets no answer and is data that expects no reply. Frames from
// station 7 show what the node does otherwise.
TEST(MstpMasterAlone, Address255IsNoSourceAndABroadcastRequestIsNotAnswered) {
    const struct {
        EFrameType type;
        uint8_t destination, source;
        std::vector<std::string> sent; // "type>destination" after the turnaround
        bool bData;                    // handed up as data
    } kCases[] = {
        {EFrameType::Token, 5, 255, {}, false},
        {EFrameType::Token, 5, 7, {"1>6"}, false}, // no successor yet: it polls for one
        {EFrameType::PollForMaster, 5, 255, {}, false},
        {EFrameType::PollForMaster, 5, 7, {"2>7"}, false},
        {EFrameType::DataExpectingReply, 5, 255, {}, false},
        {EFrameType::DataExpectingReply, 5, 7, {"7>7"}, false}, // the fake user postpones
        {EFrameType::TestRequest, 5, 255, {}, false},
        {EFrameType::TestRequest, 5, 7, {"4>7"}, false},
        {EFrameType::DataNotExpectingReply, 5, 255, {}, false},
        {EFrameType::DataNotExpectingReply, 5, 7, {}, true},
        {EFrameType::DataNotExpectingReply, 255, 255, {}, false},
        {EFrameType::DataNotExpectingReply, 255, 7, {}, true},
        {EFrameType::DataExpectingReply, 255, 7, {}, true},
        {EFrameType::TestRequest, 255, 7, {}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + std::to_string(c.source) + ">" +
                     std::to_string(c.destination));
        CFakeLine line;
        TimePoint t = TimePoint{} + std::chrono::hours(1);
        CMstpConfig config = Config(5, 20);
        config.bListen = false;
        CMstpMaster node(config, line, line, t);
        std::vector<uint8_t> octets;
        const std::vector<uint8_t> data = {1, 2, 3};
        EncodeFrame(c.type, c.destination, c.source, data, octets);
        node.OnOctets(octets, t += 1ms);
        node.Run(t += 5ms);
        EXPECT_EQ(line.sent, c.sent);
        EXPECT_EQ(line.data.size(), c.bData ? 1u : 0u);
        if (c.bData && !line.data.empty()) {
            EXPECT_EQ(line.data[0].data, data);
        }
    }
}

} // namespace
