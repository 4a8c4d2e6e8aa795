// Device discovery through one BACnet client library: the scanner loads the library, registers its
// three callbacks and runs a worker thread (CScanThread) that executes queued jobs. Who-Is goes out for
// the device's instance; the I-Am queues a read of the length of the device's object list; the length
// queues a job that reads every element (each becomes a tag of the device) and then the object name
// and description of every tag; at the end the main thread is told to show the device.
//
// Threads: callbacks arrive on the library's thread. The I-Am only queues a job; every result that
// touches the project is handed to the main thread (through the scanner's own queue, which a timer of
// the main thread empties) and applied there, so the project stays the main thread's. The object-list job asks the main thread for the device's tags
// in the same way, after every result posted before it has been applied. A result posted by a scan
// that has since been stopped is dropped.
#pragma once

#include "client_sdk.h"
#include "main_thread_queue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class CDevice;
class CDeviceScanner;

// BACnet numbers that discovery uses.
enum : int {
    BACNET_OBJECT_DEVICE = 8,
    BACNET_PROP_DESCRIPTION = 28,
    BACNET_PROP_OBJECT_LIST = 76,
    BACNET_PROP_OBJECT_NAME = 77,
    BACNET_APP_TAG_UNSIGNED = 2,
    BACNET_APP_TAG_OBJECT_ID = 12,
};
inline constexpr uint32_t BACNET_MAX_INSTANCE = 4194303;
// The most elements of one object list that a scan reads: a longer list (or a bogus length) is cut
// here, with a log line, so that a scan always ends.
inline constexpr uint32_t MAX_OBJECT_LIST_LENGTH = 16384;
// How often a scan asks for a value that does not come (a lost datagram, a refused request).
inline constexpr int SCAN_READ_ATTEMPTS = 2;

class CScanJob {
public:
    virtual ~CScanJob() = default;
    virtual void Execute(CDeviceScanner& scanner) = 0;
    virtual int GetKind() const = 0;
};

// Reads one property; the value arrives through the read-property callback. A read of a device's
// object-list length waits for its answer and is asked once more when none comes; without an answer
// the scan ends with nothing read.
class CReadPropertyJob : public CScanJob {
public:
    void Execute(CDeviceScanner& scanner) override;
    int GetKind() const override { return 2; }

    uint32_t m_nDevice = 0;
    uint16_t m_nObjectType = 0;
    uint32_t m_nObjectInstance = 0;
    uint16_t m_nProperty = 0;
    int32_t m_nArrayIndex = -1;
};

// Reads the elements of a device's object list, then the names and descriptions of its tags. Each
// read that got no answer within the reply time-out is asked once more; then the scan ends with what
// it got.
class CReadObjectListJob : public CScanJob {
public:
    void Execute(CDeviceScanner& scanner) override;
    int GetKind() const override { return 3; }

    uint32_t m_nDevice = 0;
    uint32_t m_nCount = 0;
};

// Owns the jobs it holds.
using CScanJobList = std::deque<std::unique_ptr<CScanJob>>;

// The worker thread of a scanner.
class CScanThread {
public:
    explicit CScanThread(CDeviceScanner* pScanner) : m_pScanner(pScanner) {}
    ~CScanThread();
    bool Start();
    // Waits for the thread to end (it has been told to stop) and joins it.
    void WaitForExit();

private:
    CDeviceScanner* m_pScanner;
    std::thread m_Thread;
    std::atomic<bool> m_bEnded{false};
};

// What a scan has done so far, for the studio's progress display.
struct CScanProgress {
    int nDevicesFound = 0;
    uint32_t nObjectsTotal = 0; // the length of the object list (after the cap)
    uint32_t nObjectsRead = 0;  // elements of the list that have arrived
    uint32_t nNamesTotal = 0;   // names and descriptions asked for (two a tag)
    uint32_t nNamesRead = 0;    // of these, the reads that have ended: answered, refused or timed out
    bool bListRead = false;     // the object-list job has ended: the scan is over
};

// The two halves of discovery differ only in these.
struct CScannerKind {
    const char* pszPrefix;     // entry-point prefix
    const char* pszLibrary;    // file name in Plugin/
    const char* pszPluginText; // the driver's plug-in name
    int nPluginType;           // the plug-in type of drivers of this kind
    unsigned nSearchingText;   // information text of a started discovery
    unsigned nNotFoundText;    // error text of a failed one
    unsigned nFoundText;       // "device found" text
    bool bLogCalls;            // the library wrappers log each call
    bool bIpAddress;           // I-Am addresses are B/IP (6 octets) rather than MS/TP MACs
};
extern const CScannerKind SCANNER_KIND_IP;
extern const CScannerKind SCANNER_KIND_MSTP;

class CDeviceScanner {
public:
    // Pauses of the object-list job (defaults as the network wants them; tests shorten them).
    struct CPacing {
        std::chrono::milliseconds before{100};
        std::chrono::milliseconds perElement{50};
        std::chrono::milliseconds after{100};
        std::chrono::milliseconds perTag{50};
    };

    explicit CDeviceScanner(const CScannerKind& kind);
    virtual ~CDeviceScanner();
    CDeviceScanner(const CDeviceScanner&) = delete;
    CDeviceScanner& operator=(const CDeviceScanner&) = delete;

    // Loads the library from strLibraryFolder (the program folder's Plugin/ unless set), registers the
    // callbacks and starts the worker thread. Always true.
    bool Start();
    // Shuts the library down (no callback afterwards), stops the worker, drops queued jobs and results
    // not yet applied, and unloads the library. Always true.
    bool Stop();
    void PushJob(std::unique_ptr<CScanJob> pJob);
    bool PopJob(std::unique_ptr<CScanJob>& pJob);
    void WorkerLoop();
    void UnloadSdk() { m_Sdk.Unload(); }

    // Discovery of one device (Scan Tags): restarts the scanner, initialises the library (BACnet/IP
    // with the local address or null; MS/TP with the serial channel's settings) and sends Who-Is for
    // the device's station id. False (with the error text logged and the scanner stopped) when that
    // fails.
    bool StartDiscovery(CDevice& device, const QString& strLocalAddress);

    // The scan's state; main thread.
    const CScanProgress& Progress() const { return m_Progress; }
    bool IsScanning() const { return m_Thread != nullptr; }
    // The device that the current scan fills (null when none).
    CDevice* ScannedDevice() const;

    const CScannerKind& Kind() const { return m_Kind; }
    CClientSdk& Sdk() { return m_Sdk; }
    bool StopRequested() const { return m_bStop.load(); }
    // Waits up to the duration or until the scanner is told to stop; false when it was.
    bool Pause(std::chrono::milliseconds duration);
    // Waits until done() holds, at most the reply time-out and a second more (an answer the library
    // took in time may still wait for the main thread); false when stopped.
    bool WaitForAnswers(const std::function<bool()>& done);
    uint32_t NamesApplied() const { return m_nNamesApplied.load(); }
    // Whether the length of the device's object list has come (or the scan gave up on it).
    bool LengthAnswered(uint32_t nDevice);
    // The read of the length got no answer: the scan ends with nothing read. False when the length
    // has come meanwhile.
    bool GiveUpLength(uint32_t nDevice);
    // The elements of the object list (array indexes) and the objects (type, instance) whose name
    // or description has come in this scan.
    bool ElementArrived(uint32_t nIndex);
    bool NameArrived(int nType, uint32_t nInstance);

    // Runs a function on the main thread unless the scan that posted it has been stopped since.
    void PostToMain(std::function<void()> fn);
    // Runs fn on the main thread and waits for it; false when the scanner stopped meanwhile.
    bool RunOnMain(std::function<void()> fn);

    // Main thread: a result of the library, as the read-property callback gave it.
    void ApplyReadResult(uint32_t nDevice, int nObjectType, uint32_t nObjectInstance, int nProperty,
                         int nArrayIndex, int nAppTag, const QByteArray& value);
    // Main thread: an object-list job has read the elements and asks for the names of its tags.
    void ApplyNamesRequested(uint32_t nCount);
    // Main thread: an object-list job has ended; reads still unanswered count as ended.
    void ApplyListRead(uint32_t nDevice);

    // Library thread: an I-Am.
    void OnIAm(const uint8_t* pAddress, int nAddressLength, uint32_t nDevice, int nMaxApdu,
               const char* pszText);
    // Library thread: a read-property result.
    void OnReadPropertyResult(uint32_t nDevice, int nObjectType, uint32_t nObjectInstance, int nProperty,
                              int nArrayIndex, int nAppTag, const char* pszValue);
    // Library thread: a message of the library.
    void OnSdkMessage(int nLevel, const char* pszText);

    // The driver and the device of a result (main thread); null when either is missing.
    CDevice* FindDevice(uint32_t nDevice) const;

    // Called on the main thread when a device's objects have been read (the studio shows the device).
    std::function<void(int nPluginType, CDevice* pDevice)> m_OnObjectsRead;
    // Called on the main thread whenever the progress changed.
    std::function<void(const CScanProgress&)> m_OnProgress;
    // Where the library lies; empty: the program folder's Plugin/.
    QString m_strLibraryFolder;
    CPacing m_Pacing;

private:
    friend class CScanThread;
    void NotifyProgress();

    const CScannerKind& m_Kind;
    std::mutex m_Lock; // the job list
    std::condition_variable m_JobEvent;
    bool m_bJobSignalled = false;
    CScanJobList m_Jobs;
    std::atomic<bool> m_bStop{false};
    std::unique_ptr<CScanThread> m_Thread;
    CClientSdk m_Sdk;
    // Functions for the main thread (made by Start when there is an application); Stop drops what a
    // stopped scan posted.
    std::unique_ptr<CMainThreadQueue> m_pMainQueue;
    // The device instances the current scan asked for; an I-Am of any other is ignored. A device
    // answers every Who-Is on the network, so only its first I-Am is taken (m_Answered), and its object
    // list is read once: the length is taken once, leaving m_Wanted.
    std::mutex m_WantedLock;
    std::set<uint32_t> m_Wanted;
    std::set<uint32_t> m_Answered;
    CScanProgress m_Progress;
    // What has come of the reads of the object list, written on the main thread as the answers are
    // applied, read by the job that waits for them (and asks again for what is missing).
    std::mutex m_ArrivedLock;
    std::set<uint32_t> m_ElementsArrived;
    std::set<std::pair<int, uint32_t>> m_NamesArrived;
    std::atomic<uint32_t> m_nNamesApplied{0};
    // The library's reply time-out (the channel's), the longest the job waits for an answer.
    std::chrono::milliseconds m_ReplyTimeout{1000};
    uint32_t m_nScannedStation = 0; // the station id of the device that the scan fills
    bool m_bHasScannedDevice = false;
};

// The local IPv4 address for a BACnet/IP discovery: the channel's IP text has a fifth field that
// indexes the machine's IPv4 addresses (getifaddrs order, counted from 0), else index 0. When the index
// matches no address, the profile value Setting/DiscoveryAddress (empty: none) is used.
QString DiscoveryLocalAddress(const QString& strChannelIP);
// The machine's IPv4 addresses in getifaddrs order.
QStringList LocalIPv4Addresses();
