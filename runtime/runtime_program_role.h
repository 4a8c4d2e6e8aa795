// The runtime-program role: the project's tag values through Read and Write, the frame log through
// GetAlarmList, the stop command SetCommand("Ombrelux", 0) (in gateway mode only from its own machine), and the project's BACnet objects served
// through Tessovane, kept in step with the tag values both ways.
#pragma once

#include <sys/socket.h>

#include "bacnet_bridge.h"
#include "runtime_role.h"

class CRuntimeProgramRole : public CRuntimeRole {
public:
    explicit CRuntimeProgramRole(CRuntimeContext& context);
    void AddHandlers(ombrelux::webservice::XmlDaHandlers& handlers, CCommandTable& commands) override;
    bool Start() override;
    void Stop() override;
    void ProjectChanged() override;

private:
    CRuntimeContext& m_Context;
    CBacnetBridge m_Bacnet;
};

// Whether a request's peer address is on this machine: loopback, or the local address it came in on.
bool SameHost(const sockaddr_storage& peer, const sockaddr_storage& local);
