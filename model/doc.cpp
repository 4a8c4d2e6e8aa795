/*
 * Holds the open project (the driver tree, the variables in a device of their own, the scripts and
 * the BACnet instance ends) and moves it to and from an XML file. Opening parses the text first,
 * then empties the model and reads settings, drivers, variables and scripts in that order, because
 * status tags are matched to their devices by path. Saving links the tags to BACnet objects and
 * builds the whole text in memory before it touches the file. Emptying, editing variables and
 * renumbering run under ModelLock, which the monitor thread also takes.
 */
#include "doc.h"

#include "event_log.h"
#include "profile.h"
#include "project_checks.h"
#include "string_splitter.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <tessovane.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

// Points to the document constructed last. The destructor clears it only if it still points to the
// document being destroyed.
CDoc* g_pDoc = nullptr;
// Atomic because the monitor thread checks it while DeleteContents clears it from another thread.
std::atomic<int> g_bMonitoring{0};
std::atomic<int> g_bLocalMode{0};
std::atomic<int> g_nFrameLogPosition{0};

namespace {

const char kDefaultGatewayIP[] = "192.168.1.88";
// A UTF-8 byte order mark and the XML declaration, which SaveProjectText puts in front of the XML
// that pugixml writes.
const char kFileHeader[] = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The long names of the registry's object types, in the order of BACNET_REGISTRY_TYPES.
const char* const kLongTypeNames[] = {"Analog Input ",    "Analog Output ",    "Analog Value ",
                                      "Binary Input ",    "Binary Output ",    "Binary Value ",
                                      "MutiState Input ", "MutiState Output ", "MutiState Value "};

// The root's attribute names of the instance ends, in the order of BACNET_REGISTRY_TYPES.
const char* const kInstanceEndNames[] = {"AI", "AO", "AV", "BI", "BO", "BV", "MSI", "MSO", "MSV"};

// Collects the writer's output, growing the buffer geometrically so that a large project is not copied
// over and over while it is written.
class CByteArrayWriter : public pugi::xml_writer {
public:
    explicit CByteArrayWriter(QByteArray& out) : m_Out(out) {}
    // Appends one piece of output behind what the array already holds. When the room runs out, the
    // capacity at least doubles: with 1000 bytes of capacity and 1001 needed, 2000 are reserved.
    void write(const void* pData, size_t nSize) override {
        const qsizetype nNeeded = m_Out.size() + static_cast<qsizetype>(nSize);
        if (nNeeded > m_Out.capacity())
            m_Out.reserve(std::max(nNeeded, 2 * m_Out.capacity()));
        m_Out.append(static_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    }

private:
    // A reference, so the array must outlive the writer.
    QByteArray& m_Out;
};

// Calls fn for every device of every channel of every driver, in tree order.
template <typename Fn> void ForEachDevice(const CNodeList& drivers, Fn fn) {
    // Relies on the third level holding devices, which the static_cast does not check. fn must not
    // add or remove nodes, as that would disturb the loops running over these lists.
    for (CNode* pDriver : drivers) {
        for (CNode* pChannel : pDriver->m_Children) {
            for (CNode* pDevice : pChannel->m_Children)
                fn(static_cast<CDevice*>(pDevice));
        }
    }
}

} // namespace

CDoc::CDoc(CServerSettings& settings, QObject* pParent) : QObject(pParent), m_Settings(settings) {
    // The variables' device is its own parent, so following m_pParent from it gives a node and not
    // null. A walk upwards that waits for null would not end here.
    m_VarDevice.m_pParent = &m_VarDevice;
    m_VarDevice.m_strName.clear();
    m_strGatewayIP = GetProfileString(QStringLiteral("Adapter"), QStringLiteral("IP"),
                                      QString::fromLatin1(kDefaultGatewayIP));
    m_bUnicode = GetProfileInt(QStringLiteral("Setting"), QStringLiteral("Unicode"), 0);
    g_pDoc = this;
    g_bLocalMode = 0;
}

CDoc::~CDoc() {
    // Each driver leaves the list before it is deleted, so nothing that runs meanwhile can reach a
    // half-destroyed one through m_Drivers.
    while (!m_Drivers.isEmpty())
        delete m_Drivers.takeFirst();
    m_Scripts.DeleteAll();
    if (g_pDoc == this)
        g_pDoc = nullptr;
}

void CDoc::AdjustTagCount(int nDelta) {
    ::AdjustTagCount(nDelta);
}

// ---------------------------------------------------------------------------------------------------
// Emptying, variables, look-ups

std::recursive_mutex& ModelLock() {
    // Created at the first call, which C++ makes thread-safe, so it does not depend on the order
    // in which globals are set up. It is recursive so that a slot called directly from the signals
    // in DeleteContents can use a method that locks again.
    static std::recursive_mutex lock;
    return lock;
}

void CDoc::DeleteContents() {
    if (m_pUi)
        m_pUi->BeginWaitCursor();
    g_bMonitoring = 0;
    // The monitor thread holds the model lock while it touches tags and checks the flag each time it
    // takes the lock, so once the lock is ours it has let go of them for good.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    // Sent while the nodes still exist, so that views can let go of their pointers before anything
    // is deleted.
    emit UpdateAllViews(HINT_PROJECT_CLEARED, nullptr);
    while (!m_Drivers.isEmpty()) {
        auto* pDriver = static_cast<CDriver*>(m_Drivers.takeFirst());
        // Stop, signal, delete, in this order: a view that gets the hint receives a driver that is
        // off the list but still alive. After the delete the pointer must not be used.
        pDriver->Stop();
        emit UpdateAllViews(HINT_DRIVER_REMOVED, pDriver);
        delete pDriver;
    }
    m_VarDevice.ClearTags(true);
    m_Scripts.DeleteAll();
    // The node it pointed to may have been part of the tree just deleted.
    m_pSelectedNode = nullptr;
    for (int nType : BACNET_REGISTRY_TYPES)
        *InstanceEnd(nType) = 0;
    m_nUpdateInterval = 0;
    m_Settings.m_bEnablePort = 0;
    g_nFrameLogPosition = 0;
    if (m_pUi)
        m_pUi->EndWaitCursor();
}

void CDoc::SetGatewayIP(const QString& strAddress) {
    // A QString must not be assigned in one thread while another reads it, hence the lock.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    m_strGatewayIP = strAddress;
}

// The document takes over the tag, and null is ignored. The owner is set before the tag enters the
// list, and the tag count goes up with it.
void CDoc::AddVariable(CTag* pTag) {
    if (!pTag)
        return;
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    pTag->m_pOwner = &m_VarDevice;
    m_VarDevice.m_Tags.AddSorted(pTag);
    AdjustTagCount(1);
}

// Deletes the tag only when it was found among the variables. A tag of a device or group is left
// alone, and the count stays.
void CDoc::DeleteVariable(CTag* pTag) {
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    if (!m_VarDevice.m_Tags.Remove(pTag))
        return;
    delete pTag;
    AdjustTagCount(-1);
}

CDriver* CDoc::FindDriver(const QString& strName) const {
    return static_cast<CDriver*>(m_Drivers.FindByName(strName));
}

// Several drivers can use the same plug-in; the first in list order is returned, or null when
// there is none.
CDriver* CDoc::FindDriverByPlugin(const QString& strPluginName) const {
    for (CNode* pNode : m_Drivers) {
        auto* pDriver = static_cast<CDriver*>(pNode);
        if (pDriver->m_strPluginName == strPluginName)
            return pDriver;
    }
    return nullptr;
}

CSerialPortChannel* CDoc::FindSerialChannelByPort(int nPort) const {
    for (CNode* pDriver : m_Drivers) {
        // Channels are cast to the serial class below, which holds only under a serial driver.
        if (pDriver->GetPluginType() != PLUGIN_SERIAL)
            continue;
        for (CNode* pChannel : pDriver->m_Children) {
            auto* pSerial = static_cast<CSerialPortChannel*>(pChannel);
            if (pSerial->m_nPort == nPort)
                return pSerial;
        }
    }
    return nullptr;
}

// Goes on after the first bad port, so that each one is logged, and beeps once at the end.
bool CDoc::CheckComPorts() {
    bool bOk = true;
    for (CNode* pDriver : m_Drivers) {
        if (pDriver->GetPluginType() != PLUGIN_SERIAL)
            continue;
        for (CNode* pChannel : pDriver->m_Children) {
            // Port 3 is the last that passes and 4 the first that is reported. The server's own
            // port below has the same limit, but is looked at only while m_bEnablePort is exactly
            // 1.
            if (static_cast<CSerialPortChannel*>(pChannel)->m_nPort >= 4) {
                LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_CHANNEL_PORT_OVER),
                                                  {pDriver->m_strName, pChannel->m_strName}));
                bOk = false;
            }
        }
    }
    if (m_Settings.m_bEnablePort == 1 && m_Settings.m_nComPort > 3) {
        LogEventId(LOG_ERROR, IDS_MSTP_PORT_OVER);
        bOk = false;
    }
    if (!bOk && m_pUi)
        m_pUi->Beep();
    return bOk;
}

// The number of dotted parts selects what is looked up: "Var" or "Any.Var" a variable,
// "Drv.Ch.Dev.Tag" a tag of the device, "Drv.Ch.Dev.Grp.Tag" one of a group and
// "$.Drv.Ch.Dev.Name" the status tag of the device. Another number of parts, or a node missing on
// the way, gives null.
CTag* CDoc::ResolveTagPath(const QString& strPath) const {
    const CStringSplitter parts(strPath, QStringLiteral("."));
    auto findDevice = [this](const QString& strDriver, const QString& strChannel,
                             const QString& strDevice) -> CDevice* {
        const CNode* pDriver = FindDriver(strDriver);
        const CNode* pChannel = pDriver ? pDriver->FindChild(strChannel) : nullptr;
        return pChannel ? static_cast<CDevice*>(pChannel->FindChild(strDevice)) : nullptr;
    };
    switch (parts.GetCount()) {
    case 1:
        return m_VarDevice.FindTagByName(parts.at(0));
    case 2:
        // The first of the two parts is not compared with anything.
        return m_VarDevice.FindTagByName(parts.at(1));
    case 4: {
        const CDevice* pDevice = findDevice(parts.at(0), parts.at(1), parts.at(2));
        return pDevice ? pDevice->FindTagByName(parts.at(3)) : nullptr;
    }
    case 5: {
        // The "$" is tested before the group form, as both have five parts. The last part is not
        // compared, because the device has a single status tag to return.
        if (parts.at(0) == QLatin1String("$")) {
            const CDevice* pDevice = findDevice(parts.at(1), parts.at(2), parts.at(3));
            return pDevice ? pDevice->GetStatusTag() : nullptr;
        }
        const CDevice* pDevice = findDevice(parts.at(0), parts.at(1), parts.at(2));
        const CNode* pGroup = pDevice ? pDevice->FindChild(parts.at(3)) : nullptr;
        return pGroup ? static_cast<const CGroup*>(pGroup)->FindTagByName(parts.at(4)) : nullptr;
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------
// Instance registry

int* CDoc::InstanceEnd(int nBacnetType) {
    switch (nBacnetType) {
    case BACNET_AI:
        return &m_nAI;
    case BACNET_AO:
        return &m_nAO;
    case BACNET_AV:
        return &m_nAV;
    case BACNET_BI:
        return &m_nBI;
    case BACNET_BO:
        return &m_nBO;
    case BACNET_BV:
        return &m_nBV;
    case BACNET_MSI:
        return &m_nMSI;
    case BACNET_MSO:
        return &m_nMSO;
    default:
        return &m_nMSV;
    }
}

// Searches from the top, so the first hit is the highest instance in use. With 0, 1 and 7 in use
// the result is 8, one past the last, gaps included; 0 means that none is in use.
int CDoc::GetInstanceEnd(int nBacnetType) {
    for (int i = BACNET_INSTANCE_COUNT - 1; i >= 0; --i) {
        if (IP_GetTagHandle(nBacnetType, i) != 0)
            return i + 1;
    }
    return 0;
}

// Counts without the gaps: for instances 0, 1 and 7 this is 3, where GetInstanceEnd gives 8.
int CDoc::CountInstances(int nBacnetType) {
    int nCount = 0;
    for (int i = 0; i < BACNET_INSTANCE_COUNT; ++i) {
        if (IP_GetTagHandle(nBacnetType, i) != 0)
            ++nCount;
    }
    return nCount;
}

void CDoc::UnlinkBACnetObjects() {
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    ForEachDevice(m_Drivers, [](CDevice* pDevice) {
        for (CTag* pTag : pDevice->m_Tags)
            pTag->ReleaseInstance();
        for (qsizetype i = 0; i < pDevice->m_Children.size(); ++i) {
            for (CTag* pTag : pDevice->GetGroup(i)->m_Tags)
                pTag->ReleaseInstance();
        }
        // The status tag is held apart from the device's m_Tags, so the loops above do not reach
        // it.
        if (CTag* pStatus = pDevice->GetStatusTag())
            pStatus->ReleaseInstance();
    });
    for (CTag* pTag : m_VarDevice.m_Tags)
        pTag->ReleaseInstance();
}

// The order of the passes decides who is numbered first: tags of devices and their groups, then
// the variables, then the status tags in a second walk over the devices.
void CDoc::RenumberInstances() {
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    auto renumber = [](CTag* pTag) {
        pTag->m_nBacnetAddr = 0;
        pTag->AssignInstance();
    };
    ForEachDevice(m_Drivers, [&renumber](CDevice* pDevice) {
        for (CTag* pTag : pDevice->m_Tags)
            renumber(pTag);
        for (qsizetype i = 0; i < pDevice->m_Children.size(); ++i) {
            for (CTag* pTag : pDevice->GetGroup(i)->m_Tags)
                renumber(pTag);
        }
    });
    for (CTag* pTag : m_VarDevice.m_Tags)
        renumber(pTag);
    ForEachDevice(m_Drivers, [&renumber](CDevice* pDevice) {
        if (CTag* pStatus = pDevice->GetStatusTag())
            renumber(pStatus);
    });
}

// Refreshes the stored ends from the registry, so that they reflect the instances in use at the
// time of the call.
void CDoc::ComputeInstanceEnds() {
    for (int nType : BACNET_REGISTRY_TYPES)
        *InstanceEnd(nType) = GetInstanceEnd(nType);
}

int CDoc::LinkBACnetObjects() {
    int bOk = 1;
    ForEachDevice(m_Drivers, [&bOk](CDevice* pDevice) {
        for (CTag* pTag : pDevice->m_Tags) {
            // A failure does not end the walk: the remaining tags are still linked, and 0 is
            // returned at the end.
            if (!pTag->LinkBACnetObject())
                bOk = 0;
        }
        for (qsizetype i = 0; i < pDevice->m_Children.size(); ++i) {
            for (CTag* pTag : pDevice->GetGroup(i)->m_Tags) {
                if (!pTag->LinkBACnetObject())
                    bOk = 0;
            }
        }
    });
    if (bOk)
        LogEventId(LOG_INFORMATION, IDS_LINK_BACNET_SUCCEED);
    else if (m_pUi)
        m_pUi->Beep();
    // Runs by index because kLongTypeNames is matched to the types by position.
    for (size_t i = 0; i < std::size(BACNET_REGISTRY_TYPES); ++i) {
        const int nType = BACNET_REGISTRY_TYPES[i];
        const int nEnd = GetInstanceEnd(nType);
        *InstanceEnd(nType) = nEnd;
        // Types without an instance are not logged. The log gives the number in use, while the
        // stored end is one past the highest: with 0 and 7 in use, the log says 2 and the end is
        // 8.
        if (nEnd > 0) {
            LogEvent(LOG_INFORMATION, QString::fromLatin1(kLongTypeNames[i]) +
                                          FormatMessage(LoadString(IDS_OBJECT_INSTANCE_ITEMS),
                                                        {QString::number(CountInstances(nType))}));
        }
    }
    return bOk;
}

// ---------------------------------------------------------------------------------------------------
// Project file: writer

void CDoc::SaveProject(pugi::xml_document& document) {
    // Status tags first, so that the instance ends written into the root already count them and a second
    // save without edits writes the same file.
    ForEachDevice(m_Drivers, [](CDevice* pDevice) { pDevice->CreateStatusTag(); });
    ComputeInstanceEnds();

    // A single object for the whole save, handed on to drivers, status tags and variables alike.
    CXmlIds ids;
    pugi::xml_node root = document.append_child("Ombre");
    xmlio::SetText(root, "GatewayIP", m_strGatewayIP);
    xmlio::SetText(root, "ModelName", m_Settings.m_strModelName);
    xmlio::SetInt(root, "Port", m_Settings.m_nPort);
    xmlio::SetInt(root, "DeviceID", m_Settings.m_nDeviceID);
    for (size_t i = 0; i < std::size(BACNET_REGISTRY_TYPES); ++i)
        xmlio::SetInt(root, kInstanceEndNames[i], *InstanceEnd(BACNET_REGISTRY_TYPES[i]));
    xmlio::SetInt(root, "EnablePort", m_Settings.m_bEnablePort);
    xmlio::SetInt(root, "MacAddress", m_Settings.m_byMacAddress);
    xmlio::SetInt(root, "ComPort", m_Settings.m_nComPort);
    xmlio::SetInt(root, "BaudRate", m_Settings.m_nBaudRate);
    xmlio::SetInt(root, "DataBits", m_Settings.m_nDataBits);
    xmlio::SetInt(root, "StopBits", m_Settings.m_nStopBits);
    xmlio::SetInt(root, "Paritybits", m_Settings.m_nParitybits);
    xmlio::SetInt(root, "Timeouts", m_Settings.m_nTimeouts);
    xmlio::SetInt(root, "WhichPort", m_Settings.m_nWhichPort);
    xmlio::SetInt(root, "ShowASCII", m_bShowASCII);
    xmlio::SetInt(root, "Unicode", m_bUnicode);
    xmlio::SetInt(root, "UpdateInterval", m_nUpdateInterval);
    xmlio::SetInt(root, "ResetValue", m_bResetValue);

    // The element order matters to LoadProject, which looks for the variables after the last
    // driver and for the scripts after the variables.
    for (CNode* pDriver : m_Drivers)
        pDriver->SaveXml(root.append_child("Driver"), ids);

    pugi::xml_node vars = root.append_child("Vars");
    for (CNode* pDriver : m_Drivers) {
        // Status tags are stored among the variables, not below their devices. Those that
        // LoadVariables kept for a driver of unknown type are written back here, so that saving
        // does not lose them.
        static_cast<CDriver*>(pDriver)->SaveUnreadStatusTags(vars, ids);
        for (CNode* pChannel : pDriver->m_Children) {
            for (CNode* pDevice : pChannel->m_Children) {
                // Makes sure that GetStatusTag has a tag to return, as its result is used without
                // a null check.
                static_cast<CDevice*>(pDevice)->CreateStatusTag();
                static_cast<CDevice*>(pDevice)->GetStatusTag()->SaveVariableXml(vars, ids);
            }
        }
    }
    for (CTag* pTag : m_VarDevice.m_Tags)
        pTag->SaveVariableXml(vars, ids);

    m_Scripts.SaveXml(root.append_child("JSs"));
}

QByteArray CDoc::SaveProjectText() {
    pugi::xml_document document;
    SaveProject(document);
    QByteArray text(kFileHeader);
    CByteArrayWriter writer(text);
    // The declaration is switched off because kFileHeader already supplies one, and a second one
    // behind it would make the XML malformed.
    document.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return text;
}

namespace {

// Takes the error number as a parameter, so that the caller reads errno before another call can
// change it.
QString SystemError(int nError) {
    return QString::fromLocal8Bit(std::strerror(nError));
}

// Runs io (a positioned read or write of count bytes at an offset) until nSize bytes are through, and
// counts them in nDone. The system's reason when that fails; nEndError when io stops short.
template <typename Io>
QString Transfer(Io io, qsizetype nSize, off_t nOffset, qsizetype& nDone, int nEndError) {
    nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = io(nDone, static_cast<size_t>(nSize - nDone), nOffset + nDone);
        // A signal came in before a byte was moved, so the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 would otherwise repeat for ever. It sets no errno, so the caller names the
        // reason: ENOSPC for a write, EIO for a file that ends before its reported size.
        if (n <= 0)
            return SystemError(n < 0 ? errno : nEndError);
        // Moving fewer bytes than asked is no error. If 4096 of 10000 bytes went through, the next
        // call asks for the other 5904, 4096 bytes further on.
        nDone += n;
    }
    return {};
}

// Writes the bytes at the offset; nWritten counts those that reached the file. The system's reason when
// that fails (the file device reports a full disk only as an unknown error).
QString WriteAt(int nHandle, const char* p, qsizetype nSize, off_t nOffset, qsizetype* pWritten = nullptr) {
    // pwrite takes its offset with each call and leaves the file position alone, so WriteInPlace
    // can write the tail before the front.
    auto write = [nHandle, p](qsizetype nAt, size_t nCount, off_t nOffsetAt) {
        return ::pwrite(nHandle, p + nAt, nCount, nOffsetAt);
    };
    qsizetype nDone = 0;
    const QString strError = Transfer(write, nSize, nOffset, nDone, ENOSPC);
    // Set on failure too, since WriteInPlace needs to know how many old bytes it has to put back.
    if (pWritten)
        *pWritten = nDone;
    return strError;
}

// Starts at offset 0 and does not shorten the file, which suits the new, empty file that QSaveFile
// opens.
QString WriteAll(int nHandle, const QByteArray& bytes) {
    return WriteAt(nHandle, bytes.constData(), bytes.size(), 0);
}

// Replaces the content of an existing file without a second file, so that a failure at any point leaves
// the old bytes as they were: what the new text adds beyond the old end is written first (a full disk
// stops it there, and the file is cut back to its old length); then the old bytes are overwritten,
// which takes no new space, and a failure on the way writes back those overwritten; a text shorter than
// the old one cuts the file last.
QString WriteInPlace(const QString& strPath, const QByteArray& text) {
    // Opened for reading as well, since the old bytes are needed for putting back. Without O_CREAT
    // and O_TRUNC a missing file is an error and the content survives the open.
    const int nHandle = ::open(QFile::encodeName(strPath).constData(), O_RDWR | O_CLOEXEC);
    if (nHandle < 0)
        return SystemError(errno);
    QByteArray old;
    QString strError;
    struct stat info {};
    if (::fstat(nHandle, &info) != 0) {
        strError = SystemError(errno);
    } else {
        // The whole old content stays in memory until the end, as it is the only copy to restore
        // from.
        old.resize(static_cast<qsizetype>(info.st_size));
        auto read = [nHandle, pOld = old.data()](qsizetype nAt, size_t nCount, off_t nOffsetAt) {
            return ::pread(nHandle, pOld + nAt, nCount, nOffsetAt);
        };
        qsizetype nRead = 0;
        strError = Transfer(read, old.size(), 0, nRead, EIO);
    }
    // With 100 old and 150 new bytes, bytes 100 to 149 are written first and then 0 to 99. With
    // 100 old and 60 new, bytes 0 to 59 are written and the file is cut to 60.
    const qsizetype nOld = old.size(), nNew = text.size();
    if (strError.isEmpty() && nNew > nOld) {
        strError = WriteAt(nHandle, text.constData() + nOld, nNew - nOld, nOld);
        if (!strError.isEmpty() && ::ftruncate(nHandle, nOld) != 0)
            strError += QStringLiteral("; ") + SystemError(errno);
    }
    if (strError.isEmpty()) {
        qsizetype nOverwritten = 0;
        strError = WriteAt(nHandle, text.constData(), std::min(nOld, nNew), 0, &nOverwritten);
        if (strError.isEmpty() && nNew < nOld && ::ftruncate(nHandle, nNew) != 0)
            strError = SystemError(errno);
        // Success is reported only once the system has passed the data on to the disk. When that
        // fails, it is unknown which bytes arrived, so the whole overwritten part counts as
        // changed and is put back.
        if (strError.isEmpty() && ::fsync(nHandle) != 0) {
            strError = SystemError(errno);
            nOverwritten = std::min(nOld, nNew);
        }
        if (!strError.isEmpty()) {
            // Back to the old bytes and the old length.
            if (!WriteAt(nHandle, old.constData(), nOverwritten, 0).isEmpty() ||
                ::ftruncate(nHandle, nOld) != 0)
                strError += QStringLiteral("; ") + SystemError(errno);
        }
    }
    // Closing can bring up a late write error. It is reported only when there is no earlier
    // reason, which would say more.
    if (::close(nHandle) != 0 && strError.isEmpty())
        strError = SystemError(errno);
    return strError;
}

} // namespace

bool CDoc::SaveProjectFile(const QString& strPath, QString* pError) {
    // Linking comes before the text is made, because it can change what the text records. A
    // failure is kept in m_bLinkOk and does not stop the save.
    m_bLinkOk = LinkBACnetObjects();
    const QByteArray text = SaveProjectText();
    // The file is replaced only once the new one is completely written.
    QSaveFile file(strPath);
    QString strError;
    // Unbuffered, because WriteAll writes to the handle directly and so bypasses the buffer of the
    // file object.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        strError = file.errorString();
        // Writing in place needs an existing file, so for a new path the error from open stands.
        // Otherwise the result of WriteInPlace replaces it, and an empty one means success.
        if (QFileInfo(strPath).isFile()) {
            // A folder that allows no temporary file (read-only) with a writable project in it: the
            // project is written in place, and the log says so.
            strError = WriteInPlace(strPath, text);
            if (strError.isEmpty())
                LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_PROJECT_SAVED_IN_PLACE), {strPath}));
        }
    } else if (strError = WriteAll(file.handle(), text); !strError.isEmpty()) {
        // After cancelWriting, commit throws the temporary file away and leaves the project's old
        // file as it was.
        file.cancelWriting();
        file.commit();
    } else if (!file.commit()) {
        strError = file.errorString();
    }
    if (strError.isEmpty())
        return true;
    if (pError)
        *pError = strError;
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Project file: reader

void CDoc::LoadVariables(const pugi::xml_node& vars) {
    std::vector<CTag*> variables; // in file order, so that a repeated name is renamed where it repeats
    for (pugi::xml_node item = vars.child("Tag"); item; item = item.next_sibling("Tag")) {
        const QString strItemID = xmlio::GetText(item, "ItemID");
        const CStringSplitter parts(strItemID, QStringLiteral("."));
        // Five parts mark the path of a status tag, such as "$.Drv.Ch.Dev.Name". An item with
        // another number of parts is read as an ordinary variable.
        if (parts.GetCount() != 5) {
            auto* pTag = new CTag;
            pTag->m_pOwner = &m_VarDevice;
            pTag->LoadXml(item);
            variables.push_back(pTag);
            continue;
        }
        if (parts.at(0) != QLatin1String("$")) {
            LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_VARIABLE_DOTTED_SKIPPED), {strItemID}));
            continue;
        }
        CDriver* pDriver = FindDriver(parts.at(1));
        // The channels of such a driver were not read, so looking up the device would fail and the
        // tag would be lost at the next save.
        if (pDriver && pDriver->HasUnknownPluginType()) {
            pDriver->KeepUnreadStatusTag(item); // saved back with the driver's unread channels
            continue;
        }
        const CNode* pChannel = pDriver ? pDriver->FindChild(parts.at(2)) : nullptr;
        auto* pDevice = pChannel ? static_cast<CDevice*>(pChannel->FindChild(parts.at(3))) : nullptr;
        if (!pDevice) {
            LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_STATUS_TAG_NO_DEVICE), {strItemID}));
            continue;
        }
        auto* pTag = new CTag;
        pTag->m_strName = strItemID;
        pTag->m_strActiveText = xmlio::GetText(item, "ActiveText");
        pTag->m_strInactiveText = xmlio::GetText(item, "InactiveText");
        pTag->m_strDescription = xmlio::GetText(item, "Description");
        projectcheck::CNumberReader numbers(item, [&strItemID] { return strItemID; });
        pTag->m_nBacnetType = numbers.Int("BacnetType");
        numbers.Keep("BacnetType", pTag->m_nBacnetType, IsKnownObjectType(pTag->m_nBacnetType));
        pTag->m_nBacnetAddr = numbers.Int("BacnetAddr");
        pTag->m_bWritable = numbers.Int("Writable");
        pTag->m_bDigital = numbers.Int("Digital");
        // Not taken from the file: a status tag is boolean whatever the item says.
        pTag->m_nDataType = DATA_TYPE_BOOLEAN;
        pDevice->SetStatusTag(pTag); // a status tag read before is deleted first
        // Runs after the object type and number are set, since these say which instance is
        // claimed.
        pTag->ClaimInstance();
        AdjustTagCount(1);
    }
    // The names are settled before AddSorted places the tags in the list.
    projectcheck::MakeVariableNamesUnique(variables);
    for (CTag* pTag : variables)
        m_VarDevice.m_Tags.AddSorted(pTag);
    AdjustTagCount(static_cast<int>(variables.size()));
}

// Expects an emptied model, as drivers and variables are added to what is there. Without an
// "Ombre" root it returns false before a setting is touched.
bool CDoc::LoadProject(const pugi::xml_document& document) {
    const pugi::xml_node root = document.child("Ombre");
    if (!root)
        return false;

    const QString strGatewayIP = xmlio::GetText(root, "GatewayIP");
    // An empty address falls back to the profile entry and, if there is none, to the built-in
    // default.
    SetGatewayIP(strGatewayIP.isEmpty() ? GetProfileString(QStringLiteral("Adapter"), QStringLiteral("IP"),
                                                           QString::fromLatin1(kDefaultGatewayIP))
                                        : strGatewayIP);
    const QString strModelName = xmlio::GetText(root, "ModelName");
    // An empty model name in the file keeps the one already set.
    if (!strModelName.isEmpty())
        m_Settings.m_strModelName = strModelName;
    projectcheck::CNumberReader numbers(root, [] { return QStringLiteral("Ombre"); });
    m_Settings.m_nPort = numbers.Int("Port", 0, 65535);
    m_Settings.m_nDeviceID = numbers.Int("DeviceID");
    numbers.Keep("DeviceID", m_Settings.m_nDeviceID,
                 m_Settings.m_nDeviceID >= 0 && m_Settings.m_nDeviceID <= 4194303);
    m_Settings.m_bEnablePort = numbers.Int("EnablePort");
    m_Settings.m_byMacAddress = static_cast<quint8>(numbers.Int("MacAddress", 0, 255));
    m_Settings.m_nComPort = numbers.Int("ComPort");
    m_Settings.m_nBaudRate = numbers.Int("BaudRate");
    // 6 is the highest value kept. From 7 on, the setting comes from Instead, which is given 2 as
    // the replacement.
    if (m_Settings.m_nBaudRate > 6)
        m_Settings.m_nBaudRate = numbers.Instead("BaudRate", 2);
    m_Settings.m_nDataBits = numbers.Int("DataBits");
    m_Settings.m_nStopBits = numbers.Int("StopBits");
    m_Settings.m_nParitybits = numbers.Int("Paritybits");
    m_Settings.m_nTimeouts = numbers.Int("Timeouts", 0, INT_MAX);
    m_Settings.m_nWhichPort = numbers.Int("WhichPort");
    m_bShowASCII = numbers.Int("ShowASCII");
    m_bUnicode = numbers.Int("Unicode");
    m_nUpdateInterval = numbers.Int("UpdateInterval");
    m_bResetValue = numbers.Int("ResetValue");

    // Drivers wherever they are among the root's children; the variables after the last driver and the
    // scripts after the variables.
    pugi::xml_node last;
    for (pugi::xml_node item = root.child("Driver"); item; item = item.next_sibling("Driver")) {
        auto* pDriver = new CDriver;
        // In the list before it reads itself, so that look-ups over m_Drivers made during LoadXml
        // include it.
        m_Drivers.Add(pDriver);
        pDriver->LoadXml(item);
        last = item;
    }
    // Before the status tags are matched to their devices by path.
    projectcheck::MakeSiblingNamesUnique(*this);
    const pugi::xml_node vars = xmlio::FindNext(root, "Vars", last);
    if (vars)
        LoadVariables(vars);
    // Without a "Vars" element the search for the scripts starts at the last driver.
    m_Scripts.LoadXml(xmlio::FindNext(root, "JSs", vars ? vars : last));
    projectcheck::MakeScriptNamesUnique(m_Scripts);
    return true;
}

bool CDoc::LoadProjectText(const QByteArray& text, QString* pError) {
    pugi::xml_document document;
    QString strError;
    // Parsed into a separate document first, so that a text that cannot be parsed returns here
    // with the open project untouched.
    if (!projectcheck::ParseProjectText(text, document, strError)) {
        if (pError)
            *pError = strError;
        return false;
    }
    DeleteContents();
    LoadProject(document);
    return true;
}

bool CDoc::OpenProjectFile(const QString& strPath, QString* pError) {
    QString strError;
    QFile file(strPath);
    bool bOk = false;
    if (!file.open(QIODevice::ReadOnly))
        strError = file.errorString();
    else
        bOk = LoadProjectText(file.readAll(), &strError);
    if (!bOk) {
        // The log gets the reason in any case, since the caller may pass no pError.
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_PROJECT_NOT_READ), {strPath, strError}));
        if (pError)
            *pError = strError;
        return false;
    }
    // Sent once drivers, variables and scripts are all in place, so that views build themselves
    // from the finished tree.
    emit UpdateAllViews(HINT_PROJECT_LOADED, nullptr);
    LogEvent(LOG_INFORMATION, FormatMessage(LoadString(IDS_OPEN_PROJECT), {strPath}));
    return true;
}
