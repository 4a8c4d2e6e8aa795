// Command routing. Every command has a numeric id; a command target either carries it out or, when
// asked with an update object, says whether it is available and checked. Windows that take part in
// routing derive from CCmdTarget and register their handlers by id.
#pragma once

#include <QString>

#include <functional>
#include <unordered_map>

// The state of one command as the handlers decide it during an update.
class CCmdUI {
public:
    explicit CCmdUI(unsigned nID) : m_nID(nID) {}
    void Enable(bool bOn = true) { m_bEnabled = bOn; }
    void SetCheck(int nCheck = 1) { m_nCheck = nCheck; }

    unsigned m_nID;
    bool m_bEnabled = true;
    int m_nCheck = 0;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Carries out the command (pCmdUI null) or decides its state (pCmdUI set); false when this target
    // has no handler for the id.
    virtual bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) {
        auto it = m_Handlers.find(nID);
        if (it == m_Handlers.end())
            return false;
        if (pCmdUI) {
            if (it->second.update)
                it->second.update(*pCmdUI);
        } else if (it->second.run) {
            it->second.run();
        }
        return true;
    }

protected:
    void OnCommand(unsigned nID, std::function<void()> run) { m_Handlers[nID].run = std::move(run); }
    void OnUpdate(unsigned nID, std::function<void(CCmdUI&)> update) {
        m_Handlers[nID].update = std::move(update);
    }

private:
    struct Handler {
        std::function<void()> run;
        std::function<void(CCmdUI&)> update;
    };
    std::unordered_map<unsigned, Handler> m_Handlers;
};
