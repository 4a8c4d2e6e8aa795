// Master nodes (CMstpPort, each on its own thread and pseudo-terminal) on the simulated RS-485 line of
// mstp_bus, which paces every octet at the baud rate: the ring forms and passes the token (counted by
// tshark in the bus's capture, CRCs checked), a node joins and leaves, the ring lives through corrupted,
// dropped and delayed octets and a node fallen silent, a node with a taken address keeps off the line.
// High baud rates where the test is not about timing.
#include "bus_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

using namespace mstp;
using namespace mstp_test;

namespace {

constexpr uint32_t kBaud = 230400;
constexpr int kWait = 10000; // ms; generous for a loaded machine

CMstpConfig Config(uint8_t nMac) {
    CMstpConfig config;
    config.nMac = nMac;
    config.nMaxMaster = 8;
    config.nBaud = kBaud;
    config.tListen = std::chrono::milliseconds(1500);
    return config;
}

// A request from `from` to `to` and its answer. Sent up to three times, as a BACnet client retries a
// confirmed request: a request or answer caught in a fault the test has just switched off may be lost,
// and the bus may still be sending what piled up while the line was held.
bool Exchange(CBusNode& from, uint8_t to, uint8_t tag) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t before = from.Received().size();
        if (!from.Send(EFrameType::DataExpectingReply, to, {tag}))
            return false;
        if (from.WaitFor(
                [&] {
                    const auto received = from.Received();
                    for (std::size_t i = before; i < received.size(); ++i)
                        if (received[i].nSource == to && received[i].data == std::vector<uint8_t>{tag, 0xEE})
                            return true;
                    return false;
                },
                kWait / 2))
            return true;
    }
    return false;
}

std::map<std::string, int> FramesInCapture(const std::string& strPcap) {
    std::map<std::string, int> counts;
    const std::string command =
        "tshark -r " + strPcap +
        " -T fields -e mstp.frame_type -e mstp.src -e mstp.dst -e mstp.checksum.status 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[128];
        while (fgets(line, sizeof line, pipe))
            ++counts[line];
        pclose(pipe);
    }
    return counts;
}

// The last frames of a capture, for a failure's message.
std::string CaptureTail(const std::string& strPcap) {
    std::string out;
    const std::string command =
        "tshark -r " + strPcap +
        " -T fields -e frame.time_relative -e mstp.frame_type -e mstp.src -e mstp.dst 2>/dev/null | tail -60";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[128];
        while (fgets(line, sizeof line, pipe))
            out += line;
        pclose(pipe);
    }
    return out;
}

class MstpBus : public testing::Test {
protected:
    CBusProcess m_Bus;
};

TEST_F(MstpBus, MastersPassTheTokenAndANodeJoinsAndLeaves) {
    const std::string capture = testing::TempDir() + "mstp_bus_ring.pcap";
    ASSERT_TRUE(m_Bus.Start(kBaud, 3, capture));
    CBusNode one, two, three;
    ASSERT_TRUE(one.Start(m_Bus.Path(0), Config(1)));
    ASSERT_TRUE(two.Start(m_Bus.Path(1), Config(2)));
    ASSERT_TRUE(one.WaitFor([&] { return one.HasEvent(EMstpEvent::NewSuccessor, 2); }, kWait));
    ASSERT_TRUE(two.WaitFor([&] { return two.Count(EMstpEvent::Joined) == 1; }, kWait));
    EXPECT_TRUE(Exchange(one, 2, 1));
    EXPECT_TRUE(Exchange(two, 1, 2));

    // Node 4 joins between 2 and 1: node 2 finds it by polling.
    ASSERT_TRUE(three.Start(m_Bus.Path(2), Config(4)));
    ASSERT_TRUE(two.WaitFor([&] { return two.HasEvent(EMstpEvent::NewSuccessor, 4); }, kWait));
    EXPECT_TRUE(Exchange(one, 4, 3));
    // ... and leaves: node 2 passes to it in vain, polls on and finds node 1 again.
    three.Stop();
    ASSERT_TRUE(two.WaitFor([&] { return two.HasEvent(EMstpEvent::NewSuccessor, 1); }, kWait));
    EXPECT_TRUE(Exchange(one, 2, 4));
    one.Stop();
    two.Stop();
    m_Bus.Stop();

    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    const auto frames = FramesInCapture(capture);
    int bad = 0; // the last field: the CRCs' status, 1 good, 0 bad
    for (const auto& [line, n] : frames)
        if (line.substr(line.rfind('\t')).find('0') != std::string::npos)
            bad += n;
    EXPECT_GT(frames.at("0\t1\t2\t1\n"), 10) << "tokens from 1 to 2";
    EXPECT_GT(frames.at("0\t2\t4\t1\n"), 0) << "tokens from 2 to 4";
    EXPECT_GT(frames.at("0\t4\t1\t1\n"), 0) << "tokens from 4 to 1";
    EXPECT_GT(frames.at("2\t4\t2\t1\n"), 0) << "node 4 answered a poll of node 2";
    EXPECT_EQ(bad, 0) << "frames with a bad CRC";
}

TEST_F(MstpBus, TheRingLivesThroughLineFaultsAndASilentNode) {
    const std::string capture = testing::TempDir() + "mstp_bus_faults.pcap";
    ASSERT_TRUE(m_Bus.Start(kBaud, 3, capture));
    CBusNode one, two, three;
    ASSERT_TRUE(one.Start(m_Bus.Path(0), Config(1)));
    ASSERT_TRUE(two.Start(m_Bus.Path(1), Config(2)));
    ASSERT_TRUE(three.Start(m_Bus.Path(2), Config(3)));
    ASSERT_TRUE(three.WaitFor([&] { return three.Count(EMstpEvent::Joined) == 1; }, kWait));
    ASSERT_TRUE(Exchange(one, 3, 1));

    const char* const kFaults[] = {"corrupt 37", "drop 41", "delay 29 45"};
    uint8_t tag = 10;
    for (const char* fault : kFaults) {
        m_Bus.Command(fault);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        m_Bus.Command(std::string(fault).substr(0, std::string(fault).find(' ')) + " 0");
        EXPECT_TRUE(Exchange(one, 3, ++tag)) << fault;
        EXPECT_TRUE(Exchange(three, 2, ++tag)) << fault;
    }
    EXPECT_GT(one.Count(EMstpEvent::InvalidFrame) + two.Count(EMstpEvent::InvalidFrame) +
                  three.Count(EMstpEvent::InvalidFrame),
              10u);

    // Node 2 falls silent (its writes go nowhere): node 1 passes the token to 3 instead.
    m_Bus.Command("mute 1");
    ASSERT_TRUE(one.WaitFor([&] { return one.HasEvent(EMstpEvent::NewSuccessor, 3); }, kWait));
    EXPECT_TRUE(Exchange(one, 3, ++tag));
    m_Bus.Command("unmute 1");
    // It answers polls again and is back in the ring.
    EXPECT_TRUE(Exchange(one, 2, ++tag)) << CaptureTail(capture);
    EXPECT_TRUE(Exchange(two, 3, ++tag)) << CaptureTail(capture);
}

TEST_F(MstpBus, ANodeWithATakenAddressRefusesToJoin) {
    ASSERT_TRUE(m_Bus.Start(kBaud, 3));
    CBusNode one, two, intruder;
    ASSERT_TRUE(one.Start(m_Bus.Path(0), Config(1)));
    ASSERT_TRUE(two.Start(m_Bus.Path(1), Config(2)));
    ASSERT_TRUE(two.WaitFor([&] { return two.Count(EMstpEvent::Joined) == 1; }, kWait));
    ASSERT_TRUE(intruder.Start(m_Bus.Path(2), Config(2)));
    ASSERT_TRUE(intruder.WaitFor([&] { return intruder.Count(EMstpEvent::DuplicateMac) == 1; }, kWait));
    EXPECT_EQ(intruder.Port().State(), CMstpMaster::EState::Refused);
    EXPECT_TRUE(Exchange(one, 2, 1));
    EXPECT_EQ(one.Count(EMstpEvent::DuplicateMac) + two.Count(EMstpEvent::DuplicateMac), 0u);
}

// Frames queued from another thread while the port starts and stops again and again: a queue call sees
// either a running node (the frame is taken) or none (refused), never a thread half started or joined
// (ThreadSanitizer checks the hand-over), and none is taken once Stop has returned.
TEST_F(MstpBus, FramesQueuedWhileThePortStartsAndStopsAreTakenOrRefused) {
    ASSERT_TRUE(m_Bus.Start(kBaud, 1));
    CBusNode node;
    std::atomic<bool> bDone{false};
    std::atomic<unsigned> nTaken{0};
    std::thread sender([&] {
        while (!bDone)
            nTaken += node.Send(EFrameType::DataNotExpectingReply, kBroadcast, {1}) ? 1 : 0;
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(node.Start(m_Bus.Path(0), Config(1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        node.Stop();
        EXPECT_FALSE(node.Send(EFrameType::DataNotExpectingReply, kBroadcast, {2}));
    }
    bDone = true;
    sender.join();
    EXPECT_GT(nTaken.load(), 0u);
    EXPECT_EQ(node.Port().QueuedCount(), 0u);
}

} // namespace
