/*
 * Finds one BACnet device on the network or serial line, reads its object list and then the names
 * and descriptions of its objects into the document. StartDiscovery sends a Who-Is; the answer
 * reaches OnIAm on the library's thread, which queues a read of the list's length, and that length
 * in turn queues the job that reads the elements and names. Jobs run one after another on a worker
 * thread, while results are posted to the main thread, where the device and the progress are
 * changed. The worker learns what has arrived through small sets guarded by m_WantedLock and
 * m_ArrivedLock. Stop ends the worker before the library is unloaded, and StartDiscovery begins
 * with it, so that nothing of an earlier scan is left.
 */
#include "device_scanner.h"

#include "doc.h"
#include "event_log.h"
#include "node.h"
#include "profile.h"
#include "program_folder.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QCoreApplication>
#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>

// The values are positional and must follow the member order of CScannerKind. The third one is the
// text by which FindDevice looks up the driver in the document.
const CScannerKind SCANNER_KIND_IP = {"IP_",
                                      "Quillbrook.so",
                                      "BACnetIP",
                                      PLUGIN_NETWORK,
                                      IDS_SEARCH_IP_DEVICES,
                                      IDS_NO_IP_DEVICES,
                                      IDS_IP_DEVICE_FOUND,
                                      true,
                                      true};
// The two false flags select the serial InitSDK and its address check in OnIAm, and turn off the
// logging of each library call.
const CScannerKind SCANNER_KIND_MSTP = {"MSTP_",
                                        "Marrowind.so",
                                        "BACnetMSTP",
                                        PLUGIN_SERIAL,
                                        IDS_SEARCH_MSTP_DEVICES,
                                        IDS_NO_MSTP_DEVICES,
                                        IDS_MSTP_DEVICE_FOUND,
                                        false,
                                        false};

namespace {

// The scanner behind each kind's callbacks: the library's callbacks carry no context, so each kind has
// its own set of functions that find their scanner here.
std::atomic<CDeviceScanner*> g_Scanners[2];

// Compares addresses, not contents: a scanner must be built on one of the two constants
// themselves, since a copy of the IP kind would be taken for MS/TP.
int KindIndex(const CScannerKind& kind) {
    return &kind == &SCANNER_KIND_IP ? 0 : 1;
}

// The index is part of the function's type, which gives each kind its own plain function pointer.
// An answer that comes when no scanner is registered is dropped.
template <int N>
void IAmCallback(int, const uint8_t* pAddress, int nAddressLength, int, int, int, uint32_t nDevice,
                 int nMaxApdu, const char* pszText) {
    if (CDeviceScanner* pScanner = g_Scanners[N].load())
        pScanner->OnIAm(pAddress, nAddressLength, nDevice, nMaxApdu, pszText);
}

template <int N>
void ReadPropertyCallback(int, uint32_t nDevice, int nObjectType, uint32_t nObjectInstance, int nProperty,
                          int nArrayIndex, int nAppTag, const char* pszValue) {
    if (CDeviceScanner* pScanner = g_Scanners[N].load())
        pScanner->OnReadPropertyResult(nDevice, nObjectType, nObjectInstance, nProperty, nArrayIndex, nAppTag,
                                       pszValue);
}

template <int N> void MessageCallback(int, int nLevel, const char* pszText) {
    if (CDeviceScanner* pScanner = g_Scanners[N].load())
        pScanner->OnSdkMessage(nLevel, pszText);
}

// The order in these three tables must match KindIndex: entry 0 for IP, entry 1 for MS/TP.
constexpr BACnetIAmNotifyProc kIAmCallbacks[2] = {IAmCallback<0>, IAmCallback<1>};
constexpr BACnetReadPropertyNotifyExProc kReadCallbacks[2] = {ReadPropertyCallback<0>,
                                                              ReadPropertyCallback<1>};
constexpr BACnetMessageNotifyProc kMessageCallbacks[2] = {MessageCallback<0>, MessageCallback<1>};

// The register id of a BACnet object type that tags carry (13, 14, 19 become 6, 7, 8); -1 for a type
// that tags do not carry.
int RegisterOfType(int nType) {
    switch (nType) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return nType;
    case 13:
        return 6;
    case 14:
        return 7;
    case 19:
        return 8;
    default:
        return -1;
    }
}

// The reverse of RegisterOfType, for example 7 gives 14. The two must stay in step: names are
// asked for with the type from here, and the answer finds its tag through RegisterOfType.
int TypeOfRegister(int nRegister) {
    static constexpr int kTypes[] = {0, 1, 2, 3, 4, 5, 13, 14, 19};
    return nRegister >= 0 && nRegister <= 8 ? kTypes[nRegister] : -1;
}

// A name or description as a tag takes it: the value's double quotes at both ends removed, and every
// "." (which tag paths use as their separator) turned into "_".
QString TagText(const QByteArray& value) {
    // Quotes inside the text stay; only the runs at both ends go. For example "Room.1" in quotes
    // becomes Room_1, and a value made of nothing but quotes becomes empty.
    QString strText = QString::fromUtf8(value);
    qsizetype nStart = 0, nEnd = strText.size();
    while (nStart < nEnd && strText.at(nStart) == u'"')
        ++nStart;
    while (nEnd > nStart && strText.at(nEnd - 1) == u'"')
        --nEnd;
    strText = strText.mid(nStart, nEnd - nStart);
    strText.replace(u'.', u'_');
    return strText;
}

// nResult tells whether the library accepted the request, not whether the device answered; the
// value comes later through the read callback.
void LogPropertyRead(CDeviceScanner& scanner, int nResult, int nProperty) {
    const QString strName = scanner.Sdk().BACnetPropertyName(nProperty);
    LogEvent(
        nResult ? LOG_INFORMATION : LOG_ERROR,
        FormatMessage(LoadString(nResult ? IDS_READ_PROPERTY_SUCCEED : IDS_READ_PROPERTY_FAILED), {strName}));
}

// Parses a decimal count as the library sends it; false for anything else.
bool ParseCount(const QByteArray& value, uint32_t& nCount) {
    bool bOk = false;
    const qulonglong n = value.trimmed().toULongLong(&bOk);
    if (!bOk)
        return false;
    // Saturates instead of wrapping: 4294967296 becomes 0xFFFFFFFF and is then cut to the list
    // limit, where a plain cast would make it 0 and the device would look empty.
    nCount = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
    return true;
}

} // namespace

// ---- CScanThread

CScanThread::~CScanThread() {
    // Destroying a std::thread that is still joinable ends the program, so the destructor joins if
    // WaitForExit was not called.
    if (m_Thread.joinable())
        m_Thread.join();
}

bool CScanThread::Start() {
    if (!m_pScanner)
        return false;
    try {
        m_Thread = std::thread([this] {
            m_pScanner->WorkerLoop();
            // Set as the worker's last act; WaitForExit polls it.
            m_bEnded = true;
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CScanThread::WaitForExit() {
    // The worker sees the stop flag within one pause step; wait for it in 20 ms steps, then join (a
    // worker inside a library call that outlasts the steps is still waited for, never abandoned).
    for (int i = 0; i < 101 && !m_bEnded; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (m_Thread.joinable())
        m_Thread.join();
}

// ---- CDeviceScanner

// Scanners may be static objects (the application's): the constructor touches nothing but members and
// the constant-initialised scanner table.
CDeviceScanner::CDeviceScanner(const CScannerKind& kind)
    : m_Kind(kind), m_Sdk(kind.pszPrefix, kind.bLogCalls) {
    // Of two scanners of the same kind, the one built last receives the callbacks.
    g_Scanners[KindIndex(kind)] = this;
}

CDeviceScanner::~CDeviceScanner() {
    Stop();
    CDeviceScanner* pSelf = this;
    // Gives up the slot only if it still holds this scanner, so one of the same kind built later
    // keeps its callbacks.
    g_Scanners[KindIndex(m_Kind)].compare_exchange_strong(pSelf, nullptr);
}

bool CDeviceScanner::Start() {
    // Must come before the thread starts, or WorkerLoop would see the flag of the last Stop and
    // return at once. A job signal left over from Stop does no more than cause one pass over an
    // empty queue.
    m_bStop = false;
    // Made here and not in the constructor, because a static scanner is built before the
    // application object exists. Later starts keep the same queue.
    if (!m_pMainQueue && QCoreApplication::instance())
        m_pMainQueue = std::make_unique<CMainThreadQueue>();
    // Scanned objects learn their type numbers from the library of their driver's kind.
    SetBACnetObjectTypeResolver([](int nPluginType, const QString& strTypeName) {
        // The lambda captures nothing and finds the scanner through the table, so it serves both
        // kinds, whichever scanner installed it last. A plugin type other than PLUGIN_NETWORK is
        // taken for MS/TP.
        CDeviceScanner* pScanner = g_Scanners[nPluginType == PLUGIN_NETWORK ? 0 : 1].load();
        if (!pScanner)
            return -1;
        int nType = -1;
        pScanner->Sdk().BACnetObjectTypeIndex(strTypeName.trimmed().toUtf8().constData(), &nType);
        return nType;
    });
    const QString strFolder =
        m_strLibraryFolder.isEmpty() ? ProgramFolder() + QStringLiteral("/Plugin") : m_strLibraryFolder;
    // The result is not looked at: without a library the wrappers return 0, InitSDK included, and
    // StartDiscovery then reports the failure.
    m_Sdk.Load(strFolder + u'/' + QString::fromLatin1(m_Kind.pszLibrary));
    const int nIndex = KindIndex(m_Kind);
    // The callbacks are set again after each load, as the library was unloaded before, and ahead
    // of InitSDK and WhoIs, whose answers they receive.
    m_Sdk.EnableWhoIsNotify(kIAmCallbacks[nIndex]);
    m_Sdk.EnableReadPropertyNotifyEx(kReadCallbacks[nIndex]);
    m_Sdk.EnableMessageNotify(kMessageCallbacks[nIndex]);
    auto pThread = std::make_unique<CScanThread>(this);
    if (pThread->Start())
        m_Thread = std::move(pThread);
    return true;
}

bool CDeviceScanner::Stop() {
    m_Sdk.UninitSDK();
    {
        // Both flags change under the lock, so a worker that has just tested its wait condition
        // cannot miss the notification. WorkerLoop waits on m_bJobSignalled and Pause on m_bStop,
        // hence both are set and all waiters woken.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bStop = true;
        m_bJobSignalled = true;
    }
    m_JobEvent.notify_all();
    if (m_Thread) {
        m_Thread->WaitForExit();
        m_Thread.reset();
    }
    {
        // Jobs not yet started are dropped after the join, when the worker can no longer take one.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Jobs.clear();
    }
    // Neither the library nor the worker posts any more: what this scan posted is not applied.
    if (m_pMainQueue)
        m_pMainQueue->Clear();
    // Must follow the join: a worker still inside a library call would otherwise return into
    // unmapped code.
    UnloadSdk();
    std::lock_guard<std::mutex> guard(m_WantedLock);
    m_Wanted.clear();
    return true;
}

// Called from the library's thread by OnIAm and from the main thread by ApplyReadResult; neither
// waits for the job to run.
void CDeviceScanner::PushJob(std::unique_ptr<CScanJob> pJob) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Jobs.push_back(std::move(pJob));
        m_bJobSignalled = true;
    }
    m_JobEvent.notify_one();
}

bool CDeviceScanner::PopJob(std::unique_ptr<CScanJob>& pJob) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Jobs.empty())
        return false;
    pJob = std::move(m_Jobs.front());
    m_Jobs.pop_front();
    return true;
}

void CDeviceScanner::WorkerLoop() {
    while (!m_bStop) {
        {
            std::unique_lock<std::mutex> guard(m_Lock);
            m_JobEvent.wait(guard, [this] { return m_bJobSignalled; });
            // Cleared before the queue is drained, so a job pushed meanwhile sets it again and
            // causes another pass. It is a flag and not a count: two pushes may give one wake-up,
            // which is why the inner loop empties the queue.
            m_bJobSignalled = false;
        }
        std::unique_ptr<CScanJob> pJob;
        while (PopJob(pJob)) {
            // A stop between two jobs leaves the rest unrun; the job just taken is freed with
            // pJob.
            if (m_bStop)
                return;
            pJob->Execute(*this);
            pJob.reset();
        }
    }
}

// Sleeps on the job event so that Stop can cut the pause short. A pushed job also notifies that
// event, but the condition looks at the stop flag alone, so the pause goes on. True when the time
// has passed, false when stopped.
bool CDeviceScanner::Pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> guard(m_Lock);
    m_JobEvent.wait_for(guard, duration, [this] { return m_bStop.load(); });
    return !m_bStop;
}

namespace {

} // namespace

bool CDeviceScanner::WaitForAnswers(const std::function<bool()>& done) {
    // Allows the library its own timeout plus a second, so 1000 ms gives two seconds in all.
    const auto deadline = std::chrono::steady_clock::now() + m_ReplyTimeout + std::chrono::milliseconds(1000);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!Pause(std::chrono::milliseconds(5)))
            return false;
    // True also when the time ran out, so the caller must test its condition again to know whether
    // the answers came.
    return !StopRequested();
}

// A device stays in m_Wanted from the start of the scan until its list length has been accepted,
// so being absent means answered.
bool CDeviceScanner::LengthAnswered(uint32_t nDevice) {
    std::lock_guard<std::mutex> guard(m_WantedLock);
    return !m_Wanted.count(nDevice);
}

// ApplyReadResult erases the same entry under the same lock, so exactly one side wins: either the
// late length starts the list job, or the scan is closed without it.
bool CDeviceScanner::GiveUpLength(uint32_t nDevice) {
    std::lock_guard<std::mutex> guard(m_WantedLock);
    return m_Wanted.erase(nDevice) != 0;
}

// The set is filled on the main thread and asked by the worker, hence the lock. NameArrived works
// the same way.
bool CDeviceScanner::ElementArrived(uint32_t nIndex) {
    std::lock_guard<std::mutex> guard(m_ArrivedLock);
    return m_ElementsArrived.count(nIndex) != 0;
}

bool CDeviceScanner::NameArrived(int nType, uint32_t nInstance) {
    std::lock_guard<std::mutex> guard(m_ArrivedLock);
    return m_NamesArrived.count({nType, nInstance}) != 0;
}

void CDeviceScanner::PostToMain(std::function<void()> fn) {
    if (m_pMainQueue)
        m_pMainQueue->Post(std::move(fn));
}

bool CDeviceScanner::RunOnMain(std::function<void()> fn) {
    // The flag is shared because a stop makes this method return while the function may still be
    // queued. For the same reason fn must not hold references to the caller's locals.
    auto pDone = std::make_shared<std::atomic<bool>>(false);
    PostToMain([pDone, fn = std::move(fn)] {
        fn();
        *pDone = true;
    });
    while (!*pDone) {
        if (!Pause(std::chrono::milliseconds(5)))
            return false;
    }
    return true;
}

CDevice* CDeviceScanner::FindDevice(uint32_t nDevice) const {
    // Instances above the limit are refused before the cast to int, which FindDeviceByStation
    // takes.
    if (!g_pDoc || nDevice > BACNET_MAX_INSTANCE)
        return nullptr;
    CDriver* pDriver = g_pDoc->FindDriverByPlugin(QString::fromLatin1(m_Kind.pszPluginText));
    return pDriver ? pDriver->FindDeviceByStation(static_cast<int>(nDevice)) : nullptr;
}

// Looks the device up anew by its station number on each call instead of keeping a pointer, so a
// device deleted during the scan gives null.
CDevice* CDeviceScanner::ScannedDevice() const {
    return m_bHasScannedDevice ? FindDevice(m_nScannedStation) : nullptr;
}

void CDeviceScanner::NotifyProgress() {
    if (m_OnProgress)
        m_OnProgress(m_Progress);
}

bool CDeviceScanner::StartDiscovery(CDevice& device, const QString& strLocalAddress) {
    // Stopping first drops the jobs and posted results of an earlier scan; Start then loads the
    // library afresh with an idle worker.
    Stop();
    Start();
    m_Progress = CScanProgress{};
    m_nNamesApplied = 0;
    {
        std::lock_guard<std::mutex> guard(m_ArrivedLock);
        m_ElementsArrived.clear();
        m_NamesArrived.clear();
    }
    const int nStation = ReadLeadingInt(device.m_strStationID);
    // The cast is made before the number is checked; a negative one is masked by
    // m_bHasScannedDevice, which ScannedDevice tests first.
    m_nScannedStation = static_cast<uint32_t>(nStation);
    m_bHasScannedDevice = nStation >= 0;
    int nResult = 0;
    if (nStation < 0 || static_cast<uint32_t>(nStation) > BACNET_MAX_INSTANCE) {
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_DISCOVERY_BAD_INSTANCE), {device.m_strStationID}));
    } else {
        {
            // Must be set before WhoIs is sent, because the answer may come on the library's
            // thread before that call returns, and OnIAm ignores devices not listed here.
            std::lock_guard<std::mutex> guard(m_WantedLock);
            m_Wanted = {static_cast<uint32_t>(nStation)};
            m_Answered.clear();
        }
        CNode* pChannel = device.m_pParent;
        if (m_Kind.bIpAddress) {
            const auto* pNet = dynamic_cast<const CNetWorkChannel*>(pChannel);
            const QByteArray address = strLocalAddress.toLatin1();
            // Kept for WaitForAnswers as well, so the worker's patience follows the timeout given
            // to the library. A channel of another type falls back to 1000 ms.
            m_ReplyTimeout = std::chrono::milliseconds(pNet ? pNet->m_nTimeOut : 1000);
            nResult = m_Sdk.InitSDK(address.isEmpty() ? nullptr : address.constData(),
                                    pNet ? pNet->m_nTimeOut : 1000);
        } else if (const auto* pSerial = dynamic_cast<const CSerialPortChannel*>(pChannel)) {
            // The port is stored from zero: m_nPort 0 gives "COM1:".
            const QByteArray port = QStringLiteral("COM%1:").arg(pSerial->m_nPort + 1).toLatin1();
            m_ReplyTimeout = std::chrono::milliseconds(pSerial->m_nTimeOut);
            nResult =
                m_Sdk.InitSDK(port.constData(), pSerial->m_nBaud, pSerial->m_nDataBits, pSerial->m_nStop,
                              pSerial->m_nParity, pSerial->m_nFlow, pSerial->m_nTimeOut, 127, 10000);
        }
        if (nResult) {
            LogEventId(LOG_INFORMATION, m_Kind.nSearchingText);
            // Low and high limit are the same, so the request is addressed to this one instance.
            nResult = m_Sdk.WhoIs(nStation, nStation);
        }
    }
    // Reached with 0 for a bad instance, a channel that is not serial under MS/TP, a failed
    // InitSDK or a failed WhoIs. Stop then unloads the library again.
    if (!nResult) {
        LogEventId(LOG_ERROR, m_Kind.nNotFoundText);
        Stop();
        m_bHasScannedDevice = false;
        return false;
    }
    NotifyProgress();
    // True means that the request went out, not that a device was found; that shows later in the
    // progress.
    return true;
}

// ---- callbacks (library thread)

void CDeviceScanner::OnIAm(const uint8_t* pAddress, int nAddressLength, uint32_t nDevice, int nMaxApdu,
                           const char* pszText) {
    // Only the low byte of the length counts. BACnet/IP needs exactly 6 bytes, four of address and
    // two of port, which the log lines below index without further checks; MS/TP reads the first
    // byte alone.
    const int nLength = nAddressLength & 0xFF;
    if (!pAddress || (m_Kind.bIpAddress ? nLength != 6 : nLength == 0))
        return;
    {
        // The insert tests and marks in one step under the lock, so repeated answers from one
        // device start a single length read.
        std::lock_guard<std::mutex> guard(m_WantedLock);
        if (!m_Wanted.count(nDevice) || !m_Answered.insert(nDevice).second)
            return; // a device this scan did not ask for, or one that has answered already
    }
    LogEvent(LOG_INFORMATION, QStringLiteral("MaxApdu:%1").arg(nMaxApdu));
    // The port is sent high byte first: 0xBA and 0xC0 give 186 * 256 + 192 = 47808.
    if (m_Kind.bIpAddress)
        LogEvent(LOG_INFORMATION, QStringLiteral("%1.%2.%3.%4:%5")
                                      .arg(pAddress[0])
                                      .arg(pAddress[1])
                                      .arg(pAddress[2])
                                      .arg(pAddress[3])
                                      .arg(pAddress[4] << 8 | pAddress[5]));
    else
        LogEvent(LOG_INFORMATION, QStringLiteral("MacAddress:%1").arg(pAddress[0]));
    QByteArray text;
    if (TakeSdkText(pszText, text))
        LogEvent(LOG_INFORMATION, QString::fromUtf8(text));
    LogEvent(LOG_INFORMATION, FormatMessage(LoadString(m_Kind.nFoundText), {QString::number(nDevice)}));
    // m_Progress has no lock of its own, so it is changed on the main thread. Capturing this holds
    // because Stop empties the queue.
    PostToMain([this] {
        ++m_Progress.nDevicesFound;
        NotifyProgress();
    });
    auto pJob = std::make_unique<CReadPropertyJob>();
    pJob->m_nDevice = nDevice;
    pJob->m_nObjectType = BACNET_OBJECT_DEVICE;
    pJob->m_nObjectInstance = nDevice;
    pJob->m_nProperty = BACNET_PROP_OBJECT_LIST;
    // Element 0 of a BACnet array is its length; the elements themselves start at 1.
    pJob->m_nArrayIndex = 0;
    PushJob(std::move(pJob));
}

void CDeviceScanner::OnReadPropertyResult(uint32_t nDevice, int nObjectType, uint32_t nObjectInstance,
                                          int nProperty, int nArrayIndex, int nAppTag, const char* pszValue) {
    // The text is copied here, because the posted function runs after this callback has returned
    // to the library.
    QByteArray value;
    if (!TakeSdkText(pszValue, value)) {
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_DISCOVERY_VALUE_TOO_LONG),
                                          {QString::number(nDevice), QString::number(MAX_SDK_TEXT)}));
        return;
    }
    PostToMain([this, nDevice, nObjectType, nObjectInstance, nProperty, nArrayIndex, nAppTag, value] {
        // The masks keep the low 16 bits, the width in which the read calls pass type and
        // property.
        ApplyReadResult(nDevice, nObjectType & 0xFFFF, nObjectInstance, nProperty & 0xFFFF, nArrayIndex,
                        nAppTag & 0xFFFF, value);
    });
}

void CDeviceScanner::OnSdkMessage(int nLevel, const char* pszText) {
    QByteArray text;
    if (TakeSdkText(pszText, text))
        LogEvent(nLevel, QString::fromUtf8(text));
}

// ---- results (main thread)

void CDeviceScanner::ApplyReadResult(uint32_t nDevice, int nObjectType, uint32_t nObjectInstance,
                                     int nProperty, int nArrayIndex, int nAppTag, const QByteArray& value) {
    if (nObjectType == BACNET_OBJECT_DEVICE) {
        if (nProperty == BACNET_PROP_OBJECT_LIST && nAppTag == BACNET_APP_TAG_UNSIGNED) {
            uint32_t nCount = 0;
            {
                // An unreadable count leaves the entry in place, so the worker goes on waiting and
                // asks again. A second valid length finds the entry gone and is ignored, which
                // keeps the list job from being queued twice.
                std::lock_guard<std::mutex> guard(m_WantedLock);
                if (!ParseCount(value, nCount) || !m_Wanted.erase(nObjectInstance))
                    return;
            }
            // The limit also bounds the memory and the number of requests of the list job, which
            // makes one entry per element.
            if (nCount > MAX_OBJECT_LIST_LENGTH) {
                LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_DISCOVERY_LIST_CAPPED),
                                                  {QString::number(nObjectInstance), QString::number(nCount),
                                                   QString::number(MAX_OBJECT_LIST_LENGTH)}));
                nCount = MAX_OBJECT_LIST_LENGTH;
            }
            m_Progress.nObjectsTotal = nCount;
            NotifyProgress();
            auto pJob = std::make_unique<CReadObjectListJob>();
            pJob->m_nDevice = nObjectInstance;
            pJob->m_nCount = nCount;
            // The worker may still be waiting in the length job; it sees the entry erased, ends
            // that job and then takes this one.
            PushJob(std::move(pJob));
            return;
        }
        CDevice* pDevice = FindDevice(nDevice);
        if (!pDevice)
            return;
        pDevice->AddScannedObject(m_Kind.nPluginType, nAppTag, value);
        if (nProperty == BACNET_PROP_OBJECT_LIST && nAppTag == BACNET_APP_TAG_OBJECT_ID) {
            // An element asked for twice (its first answer came late) counts once.
            bool bNew = true;
            if (nArrayIndex > 0) {
                std::lock_guard<std::mutex> guard(m_ArrivedLock);
                bNew = m_ElementsArrived.insert(static_cast<uint32_t>(nArrayIndex)).second;
            }
            // The total was fixed by the length answer, and the count does not go past it.
            if (bNew && m_Progress.nObjectsRead < m_Progress.nObjectsTotal) {
                ++m_Progress.nObjectsRead;
                NotifyProgress();
            }
        }
        return;
    }
    const int nRegister = RegisterOfType(nObjectType);
    if (nRegister < 0 || nObjectInstance > BACNET_MAX_INSTANCE)
        return;
    CDevice* pDevice = FindDevice(nDevice);
    if (!pDevice)
        return;
    // Held to the end of the method, over both the search for the tag and the change of its name
    // or description.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    CTag* pTag = pDevice->m_Tags.FindByRegister(nRegister, QString::number(nObjectInstance));
    if (!pTag)
        return;
    // The property is recognised by the library's own name for it, so without that entry point
    // neither names nor descriptions are applied.
    const QString strProperty = m_Sdk.BACnetPropertyName(nProperty);
    if (strProperty == QLatin1String("object-name")) {
        QString strName = TagText(value);
        // Tag paths must stay unique: a name another tag of the device has gets a number added.
        if (!strName.isEmpty() && strName != pTag->m_strName) {
            CTag* pOther = pDevice->m_Tags.FindByName(strName);
            if (pOther && pOther != pTag)
                pDevice->MakeUniqueTagName(strName);
            pTag->m_strName = strName;
        }
    } else if (strProperty == QLatin1String("description")) {
        pTag->m_strDescription = TagText(value);
    } else {
        return;
    }
    {
        // An empty name or one the tag already has changes nothing but still counts as arrived,
        // otherwise the worker would ask for it again.
        std::lock_guard<std::mutex> guard(m_ArrivedLock);
        m_NamesArrived.insert({nObjectType, nObjectInstance});
    }
    ++m_nNamesApplied;
    // After the list is closed, late answers are still applied to their tags but no longer move
    // the progress.
    if (!m_Progress.bListRead && m_Progress.nNamesRead < m_Progress.nNamesTotal) {
        ++m_Progress.nNamesRead;
        NotifyProgress();
    }
}

// Runs inside the function that CReadObjectListJob hands to RunOnMain, between the pass over the
// elements and the pass over the names.
void CDeviceScanner::ApplyNamesRequested(uint32_t nCount) {
    // Every element read has ended by now, answered or not.
    m_Progress.nObjectsRead = std::max(m_Progress.nObjectsRead, m_Progress.nObjectsTotal);
    m_Progress.nNamesTotal = nCount;
    NotifyProgress();
}

// Closes the scan on the main thread. Names that never came are counted as read, so the progress
// reaches its end. After a length that never came, the totals are still 0 and the callback is
// called all the same, provided the device still exists.
void CDeviceScanner::ApplyListRead(uint32_t nDevice) {
    m_Progress.nNamesRead = m_Progress.nNamesTotal;
    m_Progress.bListRead = true;
    NotifyProgress();
    CDevice* pDevice = FindDevice(nDevice);
    if (pDevice && m_OnObjectsRead)
        m_OnObjectsRead(m_Kind.nPluginType, pDevice);
}

// ---- jobs (worker thread)

void CReadPropertyJob::Execute(CDeviceScanner& scanner) {
    // Only the list length is waited for and repeated, because the rest of the scan hangs on it.
    // Any other read is sent once and the job ends.
    const bool bLength = m_nObjectType == BACNET_OBJECT_DEVICE && m_nObjectInstance == m_nDevice &&
                         m_nProperty == BACNET_PROP_OBJECT_LIST && m_nArrayIndex == 0;
    for (int nAttempt = 0; nAttempt < (bLength ? SCAN_READ_ATTEMPTS : 1); ++nAttempt) {
        const int nResult = scanner.Sdk().ReadSingleProperty(m_nDevice, m_nObjectType, m_nObjectInstance,
                                                             m_nProperty, m_nArrayIndex);
        LogPropertyRead(scanner, nResult, m_nProperty);
        if (!bLength)
            return;
        const uint32_t nDevice = m_nDevice;
        if (!scanner.WaitForAnswers([&scanner, nDevice] { return scanner.LengthAnswered(nDevice); }))
            return; // stopped
        // Answered: ApplyReadResult has already queued the list job, so nothing is left to do
        // here.
        if (scanner.LengthAnswered(nDevice))
            return;
    }
    // The scan ends with nothing read rather than wait for a length that does not come; an answer that
    // comes after all is dropped.
    if (!scanner.GiveUpLength(m_nDevice))
        return;
    LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_DISCOVERY_NO_LENGTH), {QString::number(m_nDevice)}));
    const uint32_t nDevice = m_nDevice;
    // Posted, not called, because ApplyListRead changes the progress and calls back into the
    // application.
    scanner.PostToMain([&scanner, nDevice] { scanner.ApplyListRead(nDevice); });
    LogEventId(LOG_INFORMATION, IDS_SEARCH_OBJECTS_FINISHED);
}

namespace {

// Asks for the items of a pass (each with its pause after it) and waits for their answers; then asks
// once more for those without answer and waits again. The read ends either way: what never came is
// logged and the scan goes on. False when the scanner was stopped.
template <class Item>
bool ReadWithRetry(CDeviceScanner& scanner, uint32_t nDevice, const std::vector<Item>& items,
                   const std::function<int(const Item&)>& ask, const std::function<bool(const Item&)>& arrived,
                   std::chrono::milliseconds pause) {
    // Each pass shrinks this list to the items without answer: if two of five are missing, the
    // next pass asks for those two.
    std::vector<Item> pending = items;
    for (int nAttempt = 0; nAttempt < SCAN_READ_ATTEMPTS && !pending.empty(); ++nAttempt) {
        if (nAttempt > 0)
            LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_DISCOVERY_READS_REPEATED),
                                              {QString::number(nDevice), QString::number(pending.size())}));
        std::vector<Item> asked;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            // A request the library refused is not waited for in this pass, as no answer can be
            // expected.
            if (ask(pending[i]))
                asked.push_back(pending[i]);
            if (scanner.StopRequested())
                return false;
            // Spaces the requests out so that the device is not flooded; there is no pause after
            // the last one, as the wait follows.
            if (i + 1 < pending.size() && !scanner.Pause(pause))
                return false;
        }
        if (!scanner.WaitForAnswers([&] {
                for (const Item& item : asked)
                    if (!arrived(item))
                        return false;
                return true;
            }))
            return false;
        // Built from pending and not from asked, so refused requests get their second chance too.
        std::vector<Item> missing;
        for (const Item& item : pending)
            if (!arrived(item))
                missing.push_back(item);
        pending = std::move(missing);
    }
    if (!pending.empty())
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_DISCOVERY_READS_UNANSWERED),
                                          {QString::number(nDevice), QString::number(pending.size())}));
    return true;
}

} // namespace

void CReadObjectListJob::Execute(CDeviceScanner& scanner) {
    // Copied once, so the whole job runs with the same pauses.
    const CDeviceScanner::CPacing pacing = scanner.m_Pacing;
    const uint32_t nDevice = m_nDevice;
    if (!scanner.Pause(pacing.before))
        return;
    // Elements are numbered from 1: a count of 3 asks for 1, 2 and 3. A count of 0 leaves the list
    // empty, and the read below returns at once.
    std::vector<uint32_t> elements(m_nCount);
    for (uint32_t i = 0; i < m_nCount; ++i)
        elements[i] = i + 1;
    // The item type is spelled out because it cannot be deduced from lambdas passed as
    // std::function.
    const bool bElementsRead = ReadWithRetry<uint32_t>(
        scanner, nDevice, elements,
        [&scanner, nDevice](const uint32_t& nIndex) {
            const int nResult = scanner.Sdk().ReadSingleProperty(nDevice, BACNET_OBJECT_DEVICE, nDevice,
                                                                 BACNET_PROP_OBJECT_LIST, static_cast<int>(nIndex));
            LogPropertyRead(scanner, nResult, BACNET_PROP_OBJECT_LIST);
            return nResult;
        },
        [&scanner](const uint32_t& nIndex) { return scanner.ElementArrived(nIndex); }, pacing.perElement);
    if (!bElementsRead || !scanner.Pause(pacing.after))
        return;

    // The device's tags, taken on the main thread after every element posted before has been added.
    struct CObjectRef {
        int nType;
        int nInstance;
    };
    // Shared with the posted function, which may still be queued when a stop ends this job and its
    // locals.
    auto pRefs = std::make_shared<std::vector<CObjectRef>>();
    if (!scanner.RunOnMain([&scanner, pRefs, nDevice] {
            CDevice* pDevice = scanner.FindDevice(nDevice);
            if (!pDevice)
                return;
            for (const CTag* pTag : pDevice->m_Tags) {
                // Tags whose register stands for no BACnet type are left out, as there is nothing
                // to ask the device for.
                const int nType = TypeOfRegister(pTag->m_nRegisterID);
                if (nType >= 0)
                    pRefs->push_back({nType, ReadLeadingInt(pTag->m_strAddress)});
            }
            // Two answers are expected per tag, name and description: 3 tags make a total of 6.
            scanner.ApplyNamesRequested(static_cast<uint32_t>(pRefs->size() * 2));
        }))
        return;
    // One request asks for an object's name and description; it has been answered when either came
    // (a device without descriptions answers the name alone).
    const bool bNamesRead = ReadWithRetry<CObjectRef>(
        scanner, nDevice, *pRefs,
        [&scanner, nDevice](const CObjectRef& ref) {
            // Six numbers of at most 11 characters, five spaces and the terminator need 72 bytes,
            // so the list is not cut.
            char szList[96];
            std::snprintf(szList, sizeof szList, "%d %d %d %d %d %d", ref.nType, ref.nInstance,
                          BACNET_PROP_OBJECT_NAME, ref.nType, ref.nInstance, BACNET_PROP_DESCRIPTION);
            const int nResult = scanner.Sdk().ReadMultipleProperties(nDevice, szList);
            LogEventId(nResult ? LOG_INFORMATION : LOG_ERROR,
                       nResult ? IDS_READ_PROPERTIES_SUCCEED : IDS_READ_PROPERTIES_FAILED);
            return nResult;
        },
        [&scanner](const CObjectRef& ref) {
            return scanner.NameArrived(ref.nType, static_cast<uint32_t>(ref.nInstance));
        },
        pacing.perTag);
    if (!bNamesRead)
        return;
    // Queued after the answers already posted, so those are applied before the list is closed.
    scanner.PostToMain([&scanner, nDevice] { scanner.ApplyListRead(nDevice); });
    LogEventId(LOG_INFORMATION, IDS_SEARCH_OBJECTS_FINISHED);
}

// ---- local address

QStringList LocalIPv4Addresses() {
    // Lists the addresses in the order the system reports them and filters no interface out, so
    // the positions used by DiscoveryLocalAddress depend on that order. The result is empty when
    // the query fails.
    QStringList addresses;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return addresses;
    for (const ifaddrs* pEntry = pList; pEntry; pEntry = pEntry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before its
        // family is read.
        if (!pEntry->ifa_addr || pEntry->ifa_addr->sa_family != AF_INET)
            continue;
        char szText[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(pEntry->ifa_addr)->sin_addr, szText,
                  sizeof szText);
        addresses.append(QString::fromLatin1(szText));
    }
    // The list belongs to the caller of getifaddrs; the texts have been copied out of it by now.
    freeifaddrs(pList);
    return addresses;
}

QString DiscoveryLocalAddress(const QString& strChannelIP) {
    const QStringList fields = strChannelIP.split(u'.');
    // A fifth field after the four of the address selects the local interface: "192.168.1.5.2"
    // gives index 2, and a plain address gives 0, the first one. An index outside the list falls
    // through to the configured address.
    const int nIndex = fields.size() > 4 ? ReadLeadingInt(fields.at(4)) : 0;
    const QStringList addresses = LocalIPv4Addresses();
    if (nIndex >= 0 && nIndex < addresses.size())
        return addresses.at(nIndex);
    return GetProfileString(QStringLiteral("Setting"), QStringLiteral("DiscoveryAddress"), QString())
        .trimmed();
}
