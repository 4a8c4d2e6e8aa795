// The field engine as a role of the runtime: it starts with the project (after the BACnet objects, so
// that the first values reach them) and stops with it, and while it runs the write path hands it the
// writes of field tags. From the role's making until the engine runs, and from before it stops, the
// write path refuses those writes at once (the BACnet server serves before the field runs).
#pragma once

#include "field_engine.h"
#include "runtime_role.h"

class CFieldRole : public CRuntimeRole {
public:
    CFieldRole(CRuntimeContext& context, CSerialPortMap ports);
    ~CFieldRole() override;
    void AddHandlers(ombrelux::webservice::XmlDaHandlers&, CCommandTable&) override {}
    bool Start() override;
    void Stop() override;
    // Between the two, field writes are refused, not stored as written.
    void ProjectChanging() override;
    void ProjectChanged() override;
    CFieldEngine& Engine() { return m_Engine; }

private:
    CRuntimeContext& m_Context;
    CFieldEngine m_Engine;
    bool m_bRunning = false;
};
