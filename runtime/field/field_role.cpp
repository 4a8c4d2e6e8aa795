#include "field_role.h"

#include "write_path.h"

CFieldRole::CFieldRole(CRuntimeContext& context, CSerialPortMap ports)
    : m_Context(context), m_Engine(context.tags, context.frames, std::move(ports)) {}

CFieldRole::~CFieldRole() {
    Stop();
}

bool CFieldRole::Start() {
    m_Engine.Start(m_Context.doc);
    m_Context.writes.SetFieldWriter(&m_Engine);
    m_bRunning = true;
    return true;
}

void CFieldRole::Stop() {
    if (!m_bRunning)
        return;
    m_bRunning = false;
    m_Context.writes.SetFieldWriter(nullptr);
    m_Engine.Stop();
}

void CFieldRole::ProjectChanging() {
    Stop();
    m_Context.writes.SetFieldWriter(&m_Engine.TakeOverWriter());
}

void CFieldRole::ProjectChanged() {
    m_Context.writes.SetFieldWriter(nullptr); // waits for a write being refused; the engine then rebuilds
    Start();
}
