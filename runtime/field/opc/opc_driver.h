// The OPC XML-DA client driver: polls the items of an OPC XML-DA server through the project's web-service
// binding (the Read and Write helpers that the studio's monitor uses) and writes them. The channel's
// address field names the server (ChannelEndpoint: "http://host:port/soap", or a host to which the
// channel's Port and "/soap" are added); a tag's address is its item name on the server, as Scan Tags
// makes it. Each device's tags are read in one Read per poll; the server's quality of each item is the
// tag's quality, an item the server refuses (an error result) is Bad alone. A call that fails (no
// connection, a time-out, a SOAP fault, an HTTP error) makes the device offline. Writes go out one
// Write per value, as text (numbers in their shortest exact form, Boolean as 0 or 1).
#pragma once

#include "field_driver.h"

#include <XmlDaCalls.h>

#include <set>
#include <string>

inline constexpr char kOpcPluginName[] = "OPC XML-DA Client";

class COpcDriver final : public CFieldDriver {
public:
    EFieldResult Open(const CChannelConfig& config, CFieldLog& log) override;
    EFieldResult Read(const CPollBlock& block, std::span<CRawValue> values) override;
    EFieldResult Write(const CWriteRequest& request) override;
    void Close() override {}
    // All of a device's tags in one Read.
    int MaxPointsPerBlock() const override { return 1 << 20; }
    CRawValue::EKind WriteKind(const CPollPoint& point, bool bBits) const override;
    std::string LastError() const override { return m_strLastError; }

private:
    // The log text of a call that failed ("no connection (Connection refused)", "SOAP fault 12", ...).
    static std::string CallFailureText(int nResult);

    CFieldLog* m_pLog = nullptr;
    std::string m_strChannel;
    std::string m_strEndpoint;
    ombrelux::webservice::CallOptions m_Options;
    std::set<std::string> m_Reported;
    std::string m_strLastError;
};

// Registers the driver under "OPC XML-DA Client".
void RegisterOpcDriver();
