// A bus of MS/TP master nodes in simulated time: every frame a node sends reaches every other node
// octet by octet, each at the time it has crossed the line at the bus's baud rate; the nodes run at
// the times they ask for. No thread, no real clock: seconds of traffic take milliseconds.
#pragma once

#include "mstp_master.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mstp_test {

using namespace mstp;

struct CVirtualNode;

class CVirtualBus {
public:
    explicit CVirtualBus(uint32_t nBaud) : m_nBaud(nBaud) {}
    CVirtualNode& Add(CMstpConfig config);
    void Remove(uint8_t nMac); // the node falls silent and leaves
    // Runs until `duration` of simulated time has passed.
    void RunFor(Duration duration);
    // Runs until the condition holds (checked after each event) or `limit` passes; whether it held.
    bool RunUntil(const std::function<bool()>& done, Duration limit);
    TimePoint Now() const { return m_Now; }
    CVirtualNode* Node(uint8_t nMac);
    // Every frame that crossed the line, in order (type, destination, source), as "T 1>2" texts.
    std::vector<std::string> m_Log;
    // Every n-th octet is corrupted (0: none).
    unsigned m_nCorruptEvery = 0;

    void Transmit(CVirtualNode& sender, std::span<const uint8_t> octets);

private:
    struct COctet {
        TimePoint at;
        CVirtualNode* pSender;
        uint8_t octet;
    };
    bool Step(TimePoint limit);

    uint32_t m_nBaud;
    TimePoint m_Now = TimePoint{} + std::chrono::hours(1);
    TimePoint m_LineFree = m_Now;
    std::deque<COctet> m_InFlight;
    std::vector<std::unique_ptr<CVirtualNode>> m_Nodes;
    unsigned m_nOctets = 0;
    CMstpReceiver m_Monitor;
};

struct CVirtualNode final : ILine, IMstpUser {
    CVirtualNode(CVirtualBus& bus, const CMstpConfig& config)
        : m_Bus(bus), m_Config(config), m_Master(config, *this, *this, bus.Now()) {}

    void Send(std::span<const uint8_t> octets) override { m_Bus.Transmit(*this, octets); }
    void OnData(const CMstpFrame& frame) override { m_Received.push_back(frame); }
    bool OnRequest(const CMstpFrame& frame, std::vector<uint8_t>& reply) override {
        m_Requests.push_back(frame);
        if (!m_bAnswerAtOnce) {
            m_Postponed.push_back(frame);
            return false;
        }
        reply = frame.data;
        reply.push_back(0xEE);
        return true;
    }
    bool NextFrame(CMstpFrame& frame) override {
        ++m_nTokens;
        if (m_Queue.empty())
            return false;
        frame = m_Queue.front();
        m_Queue.pop_front();
        return true;
    }
    void OnEvent(EMstpEvent event, uint8_t address) override { m_Events.emplace_back(event, address); }
    unsigned Count(EMstpEvent event) const {
        unsigned n = 0;
        for (const auto& [e, a] : m_Events)
            n += e == event;
        return n;
    }

    CVirtualBus& m_Bus;
    CMstpConfig m_Config;
    CMstpMaster m_Master;
    TimePoint m_Wake{};
    bool m_bAnswerAtOnce = true;
    unsigned m_nTokens = 0; // times NextFrame was asked: the token was held
    std::deque<CMstpFrame> m_Queue;
    std::vector<CMstpFrame> m_Received;
    std::vector<CMstpFrame> m_Requests;
    std::vector<CMstpFrame> m_Postponed;
    std::vector<std::pair<EMstpEvent, uint8_t>> m_Events;
};

} // namespace mstp_test
