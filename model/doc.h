// The project document: the drivers with everything below them, the internal variables, the scripts and
// the project-wide settings; the project file's reader and writer.
#pragma once

#include "node.h"
#include "script.h"
#include "server_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>

#include <pugixml.hpp>

// Update hints: what changed, passed with the changed object to every view.
enum : int {
    HINT_DRIVER_CREATED = 1000,
    HINT_DRIVER_ADDED = 1001,
    HINT_DRIVER_SELECTED = 1002,
    HINT_DRIVER_REMOVED = 1003,
    HINT_CHANNEL_ADDED = 1010,
    HINT_CHANNEL_PASTED = 1011,
    HINT_CHANNEL_SELECTED = 1012,
    HINT_CHANNEL_REMOVED = 1013,
    HINT_DEVICE_ADDED = 1020,
    HINT_DEVICE_REMOVED = 1021,
    HINT_DEVICE_SELECTED = 1022,
    HINT_DEVICE_PASTED = 1023,
    HINT_GROUP_ADDED = 1030,
    HINT_GROUP_REMOVED = 1031,
    HINT_GROUP_SELECTED = 1032,
    HINT_TAGS_ADDED = 1040,
    HINT_TAGS_REFRESH = 1042,
    HINT_PROJECT_LOADED = 1060,
    HINT_PROJECT_CLEARED = 1061,
    HINT_MONITOR_CHANGED = 1062,
    HINT_TAGS_REDRAW = 1063,
};

class CDoc : public QObject {
    Q_OBJECT
public:
    // The document reads and writes the given server settings (the process-wide set by default).
    explicit CDoc(CServerSettings& settings = TheServerSettings(), QObject* pParent = nullptr);
    ~CDoc() override;

    // Project file. SaveProject fills an empty XML document with the project's root element;
    // SaveProjectText gives the whole file (byte-order mark, declaration, root) as written to disk and
    // uploaded. LoadProject reads a parsed project into the empty document (false, nothing read, when it
    // has no "Ombre" root).
    void SaveProject(pugi::xml_document& document);
    QByteArray SaveProjectText();
    bool LoadProject(const pugi::xml_document& document);
    // Replaces the project by the project text. Text that cannot be parsed or has no "Ombre" root is
    // refused: the current project stays as it is, and the reason is given.
    bool LoadProjectText(const QByteArray& text, QString* pError = nullptr);
    // Opening and saving a project file. A refused or unreadable file leaves the current project as it
    // is and is logged; a failed save leaves the file as it was.
    bool OpenProjectFile(const QString& strPath, QString* pError = nullptr);
    bool SaveProjectFile(const QString& strPath, QString* pError = nullptr);

    // Empties the document (before a new or opened project, and at close).
    void DeleteContents();

    // Links every device and group tag to its registry slot; 1 when no instance is duplicated. Stores the
    // instance ends and logs the count of each object type in use.
    int LinkBACnetObjects();
    // The highest held instance of a type + 1 (0 when none), and the number of held slots.
    static int GetInstanceEnd(int nBacnetType);
    static int CountInstances(int nBacnetType);
    static void AdjustTagCount(int nDelta);

    void AddVariable(CTag* pTag);
    void DeleteVariable(CTag* pTag);
    CDriver* FindDriver(const QString& strName) const;
    CDriver* FindDriverByPlugin(const QString& strText) const;
    // The tag that a dotted item path names, or null.
    CTag* ResolveTagPath(const QString& strPath) const;
    CServerSettings& Settings() const { return m_Settings; }
    CDriver* GetDriver(qsizetype i) const { return static_cast<CDriver*>(m_Drivers.at(i)); }

    QString m_strGatewayIP;
    int m_bShowASCII = 0;
    int m_bUnicode = 0;
    int m_bResetValue = 0;
    int m_nAI = 0, m_nAO = 0, m_nAV = 0, m_nBI = 0, m_nBO = 0, m_nBV = 0, m_nMSI = 0, m_nMSO = 0, m_nMSV = 0;
    int m_nUpdateInterval = 0;
    CNodeList m_Drivers; // owned
    CDevice m_VarDevice; // holds the internal variables; its own parent, no name
    CScriptList m_Scripts;
    int m_bLinkOk = 0;
    CNode* m_pSelectedNode = nullptr;

signals:
    // One signal carries every update hint to the views.
    void UpdateAllViews(int nHint, void* pHint);

private:
    int* InstanceEnd(int nBacnetType);
    void ComputeInstanceEnds();
    void LoadVariables(const pugi::xml_node& vars);

    CServerSettings& m_Settings;
};

extern CDoc* g_pDoc;
// Read by the monitor thread on every pass.
extern std::atomic<int> g_bMonitoring;
extern std::atomic<int> g_bLocalMode;
extern std::atomic<int> g_nFrameLogPosition;
