/*
 * Plays a shared serial line in simulated time, without real waiting. Transmit stamps each octet
 * with its arrival time and queues it; Step jumps the clock to the next arrival or wake-up, hands
 * due octets to the nodes other than their sender, then runs the nodes that are due. RunFor and
 * RunUntil repeat Step.
 */
#include "virtual_bus.h"

#include <algorithm>

namespace mstp_test {

CVirtualNode& CVirtualBus::Add(CMstpConfig config) {
    config.nBaud = m_nBaud;
    m_Nodes.push_back(std::make_unique<CVirtualNode>(*this, config));
    m_Nodes.back()->m_Wake = m_Now;
    return *m_Nodes.back();
}

void CVirtualBus::Remove(uint8_t nMac) {
    // Octets go before nodes: each one points to its sender, and this test reads through that
    // pointer.
    std::erase_if(m_InFlight, [&](const COctet& o) { return o.pSender->m_Config.nMac == nMac; });
    std::erase_if(m_Nodes, [&](const auto& node) { return node->m_Config.nMac == nMac; });
}

CVirtualNode* CVirtualBus::Node(uint8_t nMac) {
    for (auto& node : m_Nodes)
        if (node->m_Config.nMac == nMac)
            return node.get();
    return nullptr;
}

void CVirtualBus::Transmit(CVirtualNode& sender, std::span<const uint8_t> octets) {
    // Ten bits an octet (start, eight data, stop) in microseconds, rounded down: 260 at 38400
    // baud.
    const Duration octetTime(10'000'000 / m_nBaud);
    // Octets sent while the line is busy queue behind the earlier ones, which keeps m_InFlight in
    // time order, as Step needs when it looks only at the front.
    m_LineFree = std::max(m_LineFree, m_Now);
    for (uint8_t octet : octets) {
        m_LineFree += octetTime;
        if (m_nCorruptEvery && ++m_nOctets % m_nCorruptEvery == 0)
            octet ^= 0x08;
        m_InFlight.push_back({m_LineFree, &sender, octet});
    }
}

bool CVirtualBus::Step(TimePoint limit) {
    TimePoint next = TimePoint::max();
    if (!m_InFlight.empty())
        next = std::min(next, m_InFlight.front().at);
    for (auto& node : m_Nodes)
        next = std::min(next, node->m_Wake);
    if (next > limit)
        return false;
    m_Now = std::max(m_Now, next);
    while (!m_InFlight.empty() && m_InFlight.front().at <= m_Now) {
        const COctet o = m_InFlight.front();
        m_InFlight.pop_front();
        if (m_Monitor.Feed(o.octet) == EFrameState::Complete) {
            const CMstpFrame& f = m_Monitor.Frame();
            m_Log.push_back(std::to_string(static_cast<int>(f.eType)) + " " + std::to_string(f.nSource) +
                            ">" + std::to_string(f.nDestination));
        }
        for (auto& node : m_Nodes)
            if (node.get() != o.pSender) {
                node->m_Master.OnOctets(std::span<const uint8_t>(&o.octet, 1), m_Now);
                node->m_Wake = m_Now;
            }
    }
    for (std::size_t i = 0; i < m_Nodes.size(); ++i) {
        CVirtualNode& node = *m_Nodes[i];
        // The next wake-up is at least 1 microsecond ahead; a node asking for the present moment
        // again would otherwise hold the clock still and RunFor would not end.
        if (node.m_Wake <= m_Now)
            node.m_Wake = std::max(node.m_Master.Run(m_Now), m_Now + std::chrono::microseconds(1));
    }
    return true;
}

void CVirtualBus::RunFor(Duration duration) {
    const TimePoint limit = m_Now + duration;
    while (Step(limit)) {
    }
    // The last event may lie before the limit, so the clock is moved the rest of the way.
    m_Now = limit;
}

bool CVirtualBus::RunUntil(const std::function<bool()>& done, Duration limit) {
    const TimePoint end = m_Now + limit;
    while (!done()) {
        if (!Step(end))
            return false;
    }
    return true;
}

} // namespace mstp_test
