// Nodes on the simulated RS-485 line (mstp_bus): the bus program with its pseudo-terminals, and a master
// node (CMstpPort, on one of them) that records what reaches it.
#pragma once

#include "mstp_port.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mstp_test {

// The bus program, started with its pseudo-terminals; commands go to its standard input.
class CBusProcess {
public:
    CBusProcess() = default;
    CBusProcess(const CBusProcess&) = delete;
    CBusProcess& operator=(const CBusProcess&) = delete;
    ~CBusProcess();
    // False when the program does not start or report its lines within 10 s.
    bool Start(uint32_t nBaud, int nNodes, const std::string& strCapture = {});
    const std::string& Path(int nNode) const { return m_Paths.at(static_cast<std::size_t>(nNode)); }
    void Command(const std::string& strLine);
    void Stop();

private:
    int m_nPid = -1;
    int m_nIn = -1;
    int m_nOut = -1;
    std::vector<std::string> m_Paths;
};

// A master node on a line of the bus that records its events and data, and answers requests at once.
class CBusNode final : public mstp::IMstpPortUser {
public:
    ~CBusNode() override { Stop(); }
    bool Start(const std::string& strPath, const mstp::CMstpConfig& config);
    void Stop();
    bool Send(mstp::EFrameType type, uint8_t nDestination, std::vector<uint8_t> data);
    // Waits up to ms for the condition on the recorded events and frames; whether it held.
    bool WaitFor(const std::function<bool()>& done, int ms);
    unsigned Count(mstp::EMstpEvent event) const;
    bool HasEvent(mstp::EMstpEvent event, uint8_t nAddress) const;
    std::vector<mstp::CMstpFrame> Received() const;
    mstp::CMstpPort& Port() { return m_Port; }

    void OnData(const mstp::CMstpFrame& frame) override;
    bool OnRequest(const mstp::CMstpFrame& frame, std::vector<uint8_t>& reply) override;
    void OnEvent(mstp::EMstpEvent event, uint8_t address) override;
    void OnLineError(int error) override;

private:
    mstp::CMstpPort m_Port;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<mstp::CMstpFrame> m_Received;
    std::vector<std::pair<mstp::EMstpEvent, uint8_t>> m_Events;
};

} // namespace mstp_test
