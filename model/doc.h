// The project document: the drivers with everything below them, the internal variables, the scripts and
// the project-wide settings; the project file's reader and writer.
#pragma once

#include "doc_ui.h"
#include "node.h"
#include "script.h"
#include "server_settings.h"

#include <QByteArray>
#include <QMimeData>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <span>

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

class CDoc;
extern CDoc* g_pDoc;
// Read by the monitor thread on every pass.
extern std::atomic<int> g_bMonitoring;
extern std::atomic<int> g_bLocalMode;
extern std::atomic<int> g_nFrameLogPosition;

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

    // Empties the document (before a new or opened project, and at close). When monitoring is on it is
    // switched off first, and the tags go only once the monitor thread has let go of the model lock.
    void DeleteContents();

    // Document life. Each gives false, and keeps the project and the modified mark, when it fails; the
    // modified mark is cleared only by a successful open, new or save.
    bool OnNewDocument();
    bool OnOpenDocument(const QString& strPath, QString* pError = nullptr);
    bool OnSaveDocument(const QString& strPath, QString* pError = nullptr);

    // The modified mark, kept in step with the window title (" *" appended while modified).
    void SetModified(bool bModified);
    bool IsModified() const { return m_bModified; }
    void SetTitle(const QString& strTitle);
    QString GetTitle() const { return m_strTitle; }

    // The windows' side; null runs headless. Not owned.
    void SetUi(IDocUi* pUi) { m_pUi = pUi; }
    IDocUi* Ui() const { return m_pUi; }

    // The commands of the document: HEX, ASCII, Unchanged, Reset 0, Unicode, UTF-8, Local PC and Remote
    // GateWay. False for another id.
    bool OnCommand(unsigned nCommandId);

    // Monitoring (the runtime itself is started and stopped by the studio). StartDrivers sets the
    // frame-log position to 0; StopDrivers resets the live value of every tag below the drivers.
    // OnStartMonitor: StartDrivers, monitoring on, HINT_MONITOR_CHANGED. OnStopMonitor: monitoring off,
    // StopDrivers, HINT_MONITOR_CHANGED. The reset runs under the model lock, and the monitor thread
    // applies values only under it and only while monitoring is on, so no poll still in flight can
    // bring a value back after the reset.
    void StartDrivers();
    void StopDrivers();
    void OnStartMonitor();
    void OnStopMonitor();

    // Edit operations. Each sends its update hints and marks the project modified.
    CDriver* NewDriver();
    void AddDriver(CDriver* pDriver, bool bNotify);
    void DeleteDriver(CDriver* pDriver);
    CChannel* NewChannel(CDriver* pDriver);
    void DeleteChannel(CChannel* pChannel);
    CDevice* NewDevice(CChannel* pChannel);
    void DeleteDevice(CDevice* pDevice);
    CGroup* NewGroup(CDevice* pDevice);
    void DeleteGroup(CGroup* pGroup);
    // A tag for the selected device or group.
    CTag* NewTag();
    // Deletes those of the tags that belong to the selected device or group.
    void DeleteTags(std::span<CTag* const> tags);
    void SelectNode(CNode* pNode);

    // Clipboard. Copy gives the format and the bytes of a node (an empty format for a node that has
    // none) or of tags. Paste takes the first format of the data that it knows, in the order driver,
    // network channel, serial channel, device, group, tags, and adds its content at the selected node;
    // tags go to the given owner (the selected device or group when null; the variable device for
    // internal variables). False, with nothing changed, when nothing fits or the data is damaged.
    static QString CopyNode(const CNode& node, QByteArray& data);
    static QByteArray CopyTags(std::span<CTag* const> tags);
    bool Paste(const QMimeData& data, CGroup* pTagOwner = nullptr);
    // Whether the data holds something that Paste would take at the selected node.
    bool CanPaste(const QMimeData& data, bool bTagsOnly = false) const;

    // Links every device and group tag to its registry slot; 1 when no instance is duplicated. Stores the
    // instance ends and logs the count of each object type in use.
    int LinkBACnetObjects();
    // The highest held instance of a type + 1 (0 when none), and the number of held slots.
    static int GetInstanceEnd(int nBacnetType);
    static int CountInstances(int nBacnetType);
    // Frees the registry slots of every tag, variable and status tag; then numbers each object type
    // densely from 0: device tags and group tags in tree order, the variables, the status tags.
    void UnlinkBACnetObjects();
    void RenumberInstances();
    static void AdjustTagCount(int nDelta);

    void AddVariable(CTag* pTag);
    void DeleteVariable(CTag* pTag);
    CDriver* FindDriver(const QString& strName) const;
    // The driver of exactly that plug-in.
    CDriver* FindDriverByPlugin(const QString& strPluginName) const;
    CSerialPortChannel* FindSerialChannelByPort(int nPort) const;
    // True when every serial channel (and the MS/TP slave port when enabled) is on COM1 to COM4; every
    // other one is logged.
    bool CheckComPorts();
    // The tag that a dotted item path names, or null.
    CTag* ResolveTagPath(const QString& strPath) const;
    CServerSettings& Settings() const { return m_Settings; }
    CDriver* GetDriver(qsizetype i) const { return static_cast<CDriver*>(m_Drivers.at(i)); }

    // The gateway's address ("host" or "host:port"). The monitor reads it from its own thread under the
    // model lock, so it is changed through SetGatewayIP, which takes the lock.
    QString m_strGatewayIP;
    void SetGatewayIP(const QString& strAddress);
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
    void Hint(int nHint, void* pHint = nullptr) { emit UpdateAllViews(nHint, pHint); }
    // Shows the title with the modified mark added or taken off as the mark stands.
    void ShowTitle(QString strTitle);
    // Clears the selection when it is the node or lies below it.
    void ForgetSelection(const CNode* pNode);
    bool PasteNode(const QString& strFormat, const QByteArray& data);
    bool PasteTags(const QByteArray& data, CGroup* pOwner);
    int* InstanceEnd(int nBacnetType);
    void ComputeInstanceEnds();
    void LoadVariables(const pugi::xml_node& vars);

    CServerSettings& m_Settings;
    IDocUi* m_pUi = nullptr;
    bool m_bModified = false;
    QString m_strTitle;
};

// Held by every thread other than the main thread while it walks the tree or touches tags (the monitor,
// discovery callbacks), and by the document while it changes the tree. Recursive, so the document's
// own operations nest.
std::recursive_mutex& ModelLock();

// Monitoring is off while an edit dialog is open, and back on afterwards when it was on.
class CMonitorPause {
public:
    CMonitorPause() : m_nWas(g_bMonitoring.exchange(0)) {}
    ~CMonitorPause() {
        if (m_nWas)
            g_bMonitoring = 1;
    }
    CMonitorPause(const CMonitorPause&) = delete;
    CMonitorPause& operator=(const CMonitorPause&) = delete;

private:
    int m_nWas;
};
