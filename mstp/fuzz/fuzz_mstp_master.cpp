// Runs a master node on a line that brings arbitrary octets at arbitrary times. Whatever arrives, the
// node sends only whole frames with its own address as source, polls and passes the token only to
// master addresses up to its Max_Master, and never sends two frames closer than the turnaround after
// an octet it received.
#include "fuzz_check.h"
#include "mstp_master.h"

using namespace mstp;

namespace {

constexpr uint8_t kMac = 5;
constexpr uint8_t kMaxMaster = 20;

struct CLine final : ILine {
    CMstpReceiver receiver;
    TimePoint now;
    TimePoint lastReceived;
    Duration turnaround{};
    void Send(std::span<const uint8_t> octets) override {
        Check(now - lastReceived >= turnaround);
        for (std::size_t i = 0; i < octets.size(); ++i) {
            const EFrameState state = receiver.Feed(octets[i]);
            Check(state == EFrameState::Complete ? i + 1 == octets.size() : state == EFrameState::Pending);
        }
        const CMstpFrame& frame = receiver.Frame();
        Check(frame.nSource == kMac);
        if (frame.eType == EFrameType::Token || frame.eType == EFrameType::PollForMaster)
            Check(frame.nDestination <= kMaxMaster && frame.nDestination != kMac);
    }
};

struct CUser final : IMstpUser {
    unsigned nFrames = 0;
    void OnData(const CMstpFrame&) override {}
    bool OnRequest(const CMstpFrame& frame, std::vector<uint8_t>& reply) override {
        reply = frame.data;
        return frame.data.size() % 2 == 0;
    }
    bool NextFrame(CMstpFrame& frame) override {
        if (++nFrames % 3 == 0)
            return false;
        frame.eType = nFrames % 2 ? EFrameType::DataExpectingReply : EFrameType::DataNotExpectingReply;
        frame.nDestination = static_cast<uint8_t>(nFrames);
        frame.data.assign(nFrames % 40, 0x42);
        return true;
    }
    void OnEvent(EMstpEvent, uint8_t) override {}
};

} // namespace

// Input: records of [gap in 100 us steps][count n, its top bit: read late][n octets]. A late read is a
// thread that slept through the gap: the node does not run in it, and the line was last seen empty at
// its start.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CLine line;
    CUser user;
    CMstpConfig config;
    config.nMac = kMac;
    config.nMaxMaster = kMaxMaster;
    config.nBaud = 38400;
    config.bListen = data && size > 0 && (data[0] & 1);
    line.now = TimePoint{} + std::chrono::hours(1);
    line.lastReceived = line.now - std::chrono::seconds(1);
    CMstpMaster master(config, line, user, line.now);
    line.turnaround = master.Turnaround();
    std::size_t i = size > 0 ? 1 : 0;
    while (i + 2 <= size) {
        const Duration gap = std::chrono::microseconds(100) * data[i] * (data[i] > 200 ? 50 : 1);
        const bool bLate = data[i + 1] & 0x80;
        std::size_t n = data[i + 1] & 0x7F;
        i += 2;
        n = std::min(n, size - i);
        // Run the node through the gap, at each time it asks for, unless it slept through it.
        const TimePoint emptyAt = line.now;
        const TimePoint until = line.now + gap;
        for (int step = 0; !bLate && step < 64 && line.now < until; ++step) {
            const TimePoint wake = master.Run(line.now);
            line.now = std::min(until, std::max(wake, line.now + std::chrono::microseconds(1)));
        }
        line.now = until;
        if (n > 0) {
            line.lastReceived = line.now;
            master.OnOctets(std::span<const uint8_t>(data + i, n), line.now, bLate ? emptyAt : line.now);
            i += n;
        }
        master.Run(line.now);
        Check(master.NextStation() <= kMaxMaster);
    }
    return 0;
}
