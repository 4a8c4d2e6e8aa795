#include "field_role.h"

#include "write_path.h"

CFieldRole::CFieldRole(CRuntimeContext& context, CSerialPortMap ports)
    : m_Context(context), m_Engine(context.tags, context.frames, std::move(ports)) {
    m_Context.writes.SetFieldWriter(&m_Engine.Refusal("the field is starting"));
}

CFieldRole::~CFieldRole() {
    Stop();
    m_Context.writes.SetFieldWriter(nullptr);
}

bool CFieldRole::Start() {
    // The engine takes the writes before its first read: a client that saw a value of the project
    // can write it.
    m_Engine.Build(m_Context.doc);
    m_Context.writes.SetFieldWriter(&m_Engine); // waits for writes being refused
    m_Engine.Run();
    m_bRunning = true;
    return true;
}

void CFieldRole::Stop() {
    if (!m_bRunning)
        return;
    m_bRunning = false;
    // Refused from here on; those the engine took are sent or refused as it stops.
    m_Context.writes.SetFieldWriter(&m_Engine.Refusal("the runtime is stopping"));
    m_Engine.Stop();
}

void CFieldRole::ProjectChanging() {
    if (m_bRunning) {
        m_bRunning = false;
        m_Context.writes.SetFieldWriter(&m_Engine.Refusal("the project is being taken over"));
        m_Engine.Stop();
    }
}

void CFieldRole::ProjectChanged() {
    Start();
}
