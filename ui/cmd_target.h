// Command routing. Every command has a numeric id; a command target either carries it out or, when
// asked with an update object, says whether it is available and checked. Windows that take part in
// routing derive from CCmdTarget and register their handlers by id.
//
// A target answers for the two halves of a command apart: the one that carries a command out need not
// be the one that decides its state. A command that no target carries out is unavailable whatever its
// state rule says; one that some target carries out and that no rule speaks about is available.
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

    // pCmdUI null: carries the command out; false when this target has no command handler for the id.
    // pCmdUI set: decides the command's state; false when this target has no update handler for it.
    virtual bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) {
        auto it = m_Handlers.find(nID);
        if (it == m_Handlers.end())
            return false;
        if (pCmdUI) {
            if (!it->second.update)
                return false;
            it->second.update(*pCmdUI);
            return true;
        }
        if (!it->second.run)
            return false;
        it->second.run();
        return true;
    }

    // Whether OnCmdMsg would carry the command out.
    virtual bool HasCommandHandler(unsigned nID) const {
        auto it = m_Handlers.find(nID);
        return it != m_Handlers.end() && it->second.run;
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
