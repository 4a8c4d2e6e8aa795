// The OPC XML-DA client driver: polls the items of an OPC XML-DA server through the project's web-service
// binding (the Read and Write helpers that the studio's monitor uses) and writes them. The channel's
// address field names the server (ChannelEndpoint: "http://host:port/soap", or a host to which the
// channel's Port and "/soap" are added); a tag's address is its item name on the server, as Scan Tags
// makes it; an address text that is no such address is refused with a log line and the channel stays
// closed. Each device's tags are read in one Read per poll (a device of more items than one request
// may carry, in as few Reads as fit: ReadAllItems); the server's quality of each item is the
// tag's quality, an item the server refuses (an error result) is Bad alone. A SOAP fault is the server's
// refusal of the whole call: its tags are Bad, the server stays online, and the fault's reason is logged
// (once until it changes). A call that fails otherwise (no connection, a time-out, an HTTP error) makes
// the device offline. Writes go out one Write per value, as text (numbers in their shortest exact form,
// Boolean as 0 or 1). A stop of the channel cuts a call in flight short (Interrupt).
#pragma once

#include "field_driver.h"

#include <XmlDaCalls.h>

#include <map>
#include <memory>
#include <set>
#include <string>

inline constexpr char kOpcPluginName[] = "OPC XML-DA Client";

class COpcDriver final : public CFieldDriver {
public:
    EFieldResult Open(const CChannelConfig& config, CFieldLog& log) override;
    EFieldResult Read(const CPollBlock& block, std::span<CRawValue> values) override;
    EFieldResult Write(const CWriteRequest& request) override;
    void Close() override {}
    void Interrupt() override { m_pCanceller->Cancel(); }
    // All of a device's tags in one block, read in as few requests as the server takes.
    int MaxPointsPerBlock() const override { return 1 << 20; }
    CRawValue::EKind WriteKind(const CPollPoint& point, bool bBits) const override;
    std::string LastError() const override { return m_strLastError; }

private:
    // The log text of a call that failed ("no connection (Connection refused)", "SOAP fault: server
    // busy", ...), and whether the server answered it with a fault.
    static std::string CallFailureText(int nResult, bool* pFault = nullptr);

    CFieldLog* m_pLog = nullptr;
    std::string m_strChannel;
    std::string m_strEndpoint;
    ombrelux::webservice::CallOptions m_Options;
    // Cancels the calls of this driver from the thread that stops the channel; made once, before any
    // call, so that the calling thread and the stopping one share it without a lock.
    const std::shared_ptr<ombrelux::webservice::CallCanceller> m_pCanceller =
        std::make_shared<ombrelux::webservice::CallCanceller>();
    std::set<std::string> m_Reported;
    // Kept from poll to poll so that their room is reused.
    std::vector<std::string> m_Names;
    std::vector<ombrelux::webservice::ItemReading> m_Readings;
    std::map<std::string, std::string> m_ReadFaults; // by device: the fault of its Read logged last
    std::string m_strLastError;
};

// Registers the driver under "OPC XML-DA Client".
void RegisterOpcDriver();
