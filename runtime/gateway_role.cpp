/*
 * Plays the gateway towards the studio: it answers the web service's device calls, carries out
 * numbered commands on the stored project file, and receives project uploads over UDP. Web-service
 * calls run the handlers set up by AddHandlers, while a thread made by Start feeds datagrams to
 * the transfer receiver, records each outcome and sends the acknowledgements. Both sides meet in
 * the project text, the callbacks and the records of requests, which m_Mutex guards. Callbacks are
 * copied under that lock and called after it is released. A new project reaches the rest of the
 * runtime through the received callback, whether it came from an upload or from the backup.
 */
#include "gateway_role.h"

#include "frame_log.h"
#include "project_checks.h"
#include "transfer_packets.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <utility>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using ombrelux::webservice::NewSoapString;

namespace {

// An optional SOAP element that is absent arrives as a null pointer and is read as empty text.
std::string Text(const std::string* p) {
    return p ? *p : std::string();
}

const char kNetworkRefusal[] = "the runtime does not own this PC's network: its address is set in the system's "
                               "network settings; nothing was changed";
const char kClockRefusal[] = "this PC's clock is the system's (set it there, or let time synchronisation keep "
                             "it); nothing was changed";

// A figure in bytes as the record carries it: unsigned 32-bit, so at most 4294967295.
uint32_t CappedBytes(uint64_t nBytes) {
    // A plain cast would wrap around: 5 GiB would be reported as 1 GiB.
    return nBytes > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(nBytes);
}

} // namespace

// These settings hold for the whole process. Setting a threshold also ends glibc's own adjusting
// of it, and the arena limit does not remove arenas that exist already, so this belongs at the
// start, before other threads allocate.
void KeepFreedMemoryForReuse() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // blocks below 32 MB come from the heap and are reused
    mallopt(M_TRIM_THRESHOLD, 64 << 20); // free memory at the heap's top is kept up to 64 MB
    mallopt(M_ARENA_MAX, 1);             // one heap for all threads (see the header)
}

// Takes over the project stored at strProject, if it can be read; otherwise the gateway begins
// with an empty one. No socket is opened before Start. The function given to m_Transfer decides
// whether an uploaded text is a project.
CGatewayRole::CGatewayRole(CFrameLog& frames, const QString& strProject, std::string strAddress,
                           uint16_t nTransferPort)
    : m_Frames(frames), m_strAddress(std::move(strAddress)), m_nTransferPort(nTransferPort),
      m_Transfer([](const std::string& strText) {
          pugi::xml_document document;
          QString strError;
          // fromRawData does not copy the text, which is fine here because strText outlives the
          // parse. Only the verdict is used; the parsed document is dropped.
          return projectcheck::ParseProjectText(QByteArray::fromRawData(strText.data(), qsizetype(strText.size())),
                                                document, strError);
      }) {
    m_strProjectPath = strProject.toStdString();
    QFile file(strProject);
    if (file.open(QIODevice::ReadOnly))
        m_strProject = file.readAll().toStdString();
}

// The receiver thread uses this object's members, and destroying a std::thread that is still
// joinable would end the process.
CGatewayRole::~CGatewayRole() {
    Stop();
}

// Called first by each handler, which returns at once if the result is not SOAP_OK. The delay
// comes before the fault, so with both knobs set the fault arrives late. No lock is held during
// the sleep, so other calls and uploads go on.
int CGatewayRole::Misbehave(struct soap* soap) {
    if (const int nDelay = m_Knobs.nAnswerDelayMs; nDelay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
    if (m_Knobs.bFault)
        return soap_receiver_fault(soap, "gateway fault", nullptr);
    return SOAP_OK;
}

// The handlers and commands capture this object, so it must outlive both tables. What they put in
// a response is allocated in the soap context, which keeps it until the answer has been sent.
void CGatewayRole::AddHandlers(ombrelux::webservice::XmlDaHandlers& handlers, CCommandTable& commands) {
    handlers.onGetFirmWareInfo = [this](struct soap* soap, const GetFirmWareInfo&,
                                        GetFirmWareInfoResponse& response) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        response.GetFirmWareInfoResult = soap_new_FirmWare(soap);
        if (!response.GetFirmWareInfoResult)
            return soap->error = SOAP_EOM;
        // SetFirmwareName may change the name from another thread while it is being copied.
        std::lock_guard lock(m_Mutex);
        response.GetFirmWareInfoResult->Name = NewSoapString(soap, m_strFirmwareName);
        response.GetFirmWareInfoResult->Version = NewSoapString(soap, "3.0");
        return SOAP_OK;
    };
    handlers.onGetConfigFile = [this](struct soap* soap, const GetConfigFile&,
                                      GetConfigFileResponse& response) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        // A copy taken under the lock: an upload that completes while the answer is being built
        // cannot change its bytes or its length.
        const std::string strProject = Project();
        response.GetConfigFileResult = soap_new_xsd__base64Binary(soap);
        if (!response.GetConfigFileResult)
            return soap->error = SOAP_EOM;
        // The extra byte makes the request at least 1 even for an empty project; it is not counted
        // in __size.
        auto* pBytes = static_cast<unsigned char*>(soap_malloc(soap, strProject.size() + 1));
        if (!pBytes)
            return soap->error = SOAP_EOM;
        std::memcpy(pBytes, strProject.data(), strProject.size());
        response.GetConfigFileResult->__ptr = pBytes;
        response.GetConfigFileResult->__size = static_cast<int>(strProject.size());
        return SOAP_OK;
    };
    handlers.onGetMemoryInfo = [this](struct soap* soap, const GetMemoryInfo&,
                                      GetMemoryInfoResponse& response) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        const std::optional<CMemoryFigures> figures = ReadMemoryFigures();
        if (!figures)
            return soap_receiver_fault(soap, "the memory figures of this machine cannot be read (/proc/meminfo)",
                                       nullptr);
        response.GetMemoryInfoResult = soap_new_Memory(soap);
        if (!response.GetMemoryInfoResult)
            return soap->error = SOAP_EOM;
        response.GetMemoryInfoResult->MemoryLoad = figures->nLoad;
        response.GetMemoryInfoResult->TotalPhys = figures->nTotal;
        response.GetMemoryInfoResult->UsedPhys = figures->nUsed;
        return SOAP_OK;
    };
    // The machine's network belongs to its system (and the web service has no authentication): the
    // request is kept for what it said, and refused.
    handlers.onSetNetWorkParameter = [this](struct soap* soap, const SetNetWorkParameter& request,
                                            SetNetWorkParameterResponse&) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        if (request.NetWork_.empty() || !request.NetWork_.front() ||
            request.NetWork_.front()->Items.empty() || !request.NetWork_.front()->Items.front())
            return soap_sender_fault(soap, "no network record", nullptr);
        // Only the first record of the first list is read; the checks above make sure that both
        // exist.
        const NetWork& network = *request.NetWork_.front()->Items.front();
        {
            // The scope ends the lock before the log is written, as the log has a lock of its own.
            std::lock_guard lock(m_Mutex);
            m_Network = CGatewayNetwork{Text(network.Name), Text(network.IP), Text(network.Mask),
                                        Text(network.Gateway), Text(network.PrimaryDNS)};
        }
        m_Frames.Add("Error", "Network setting (address " + Text(network.IP) + ") refused: " + kNetworkRefusal);
        return soap_receiver_fault(soap, kNetworkRefusal, nullptr);
    };
    handlers.onGetSystemTime = [this](struct soap* soap, const GetSystemTime&,
                                      GetSystemTimeResponse& response) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        response.GetSystemTimeResult = soap_new_SystemTime(soap);
        if (!response.GetSystemTimeResult)
            return soap->error = SOAP_EOM;
        response.GetSystemTimeResult->UpdateInterval = 60;
        response.GetSystemTimeResult->DateTime = static_cast<time_t>(std::time(nullptr));
        return SOAP_OK;
    };
    // The clock is the system's: the studio sends its local wall-clock time without its time-zone
    // shift, over an unauthenticated call. Kept for what it said, refused, and nothing changes.
    handlers.onSetSystemTime = [this](struct soap* soap, const SetSystemTime& request,
                                      SetSystemTimeResponse&) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        {
            std::lock_guard lock(m_Mutex);
            m_SystemTime = std::make_pair(request.UpdateInterval, static_cast<int64_t>(request.DateTime));
        }
        m_Frames.Add("Error", std::string("System time setting refused: ") + kClockRefusal);
        return soap_receiver_fault(soap, kClockRefusal, nullptr);
    };
    for (int nAction = 1; nAction <= 6; ++nAction) {
        // nAction is captured by value, so each of the six entries keeps its own number after the
        // loop has moved on.
        commands.Add(kCommandAddressee, nAction, [this, nAction](struct soap* soap) {
            if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
                return nResult;
            {
                std::lock_guard lock(m_Mutex);
                // Noted before it is carried out, so Commands lists refused commands too, in the
                // order they arrived.
                m_Commands.push_back(nAction);
            }
            // An empty text means the command was done; any other text becomes the reason of the
            // SOAP fault the caller sees.
            const std::string strWhy = Carry(nAction);
            if (!strWhy.empty())
                return soap_receiver_fault(soap, strWhy.c_str(), nullptr);
            return SOAP_OK;
        });
    }
}

// The backup lies beside the project: "plant.xml" gives "plant.xml.bak". Without a project path
// there is no backup path either, rather than a file named just ".bak".
std::string CGatewayRole::BackupPath() const {
    return m_strProjectPath.empty() ? std::string() : m_strProjectPath + ".bak";
}

// Carries out one command and returns an empty text on success, or the reason for refusing it,
// which refuse has then logged as well. Files are changed before the project in memory, so a file
// step that fails leaves the running project as it was.
std::string CGatewayRole::Carry(int nAction) {
    // Each command is logged with what it did, or why it did nothing.
    auto refuse = [this](const std::string& strCommand, const std::string& strWhy) {
        m_Frames.Add("Error", strCommand + " refused: " + strWhy);
        return strWhy;
    };
    std::function<void()> onRestart;
    std::function<void(std::string)> onReceived;
    {
        // The callbacks are copied here and called without the lock. m_Mutex is not recursive, so
        // a callback that asked for Project() under it would block forever.
        std::lock_guard lock(m_Mutex);
        onRestart = m_OnRestart;
        onReceived = m_OnReceived;
    }
    const QString strProject = QString::fromStdString(m_strProjectPath);
    const QString strBackup = QString::fromStdString(BackupPath());
    switch (nAction) {
    case 1: // reboot: the runtime starts again in place and runs its stored project
        if (!onRestart)
            return refuse("Reboot", "this runtime cannot start itself again");
        m_Frames.Add("Information", "Reboot: the runtime starts again with its stored project");
        onRestart();
        return {};
    case 2: { // delete the stored project: the gateway runs empty until the next upload
        if (m_strProjectPath.empty() || !QFileInfo::exists(strProject))
            return refuse("Delete Config File", "there is no stored project" +
                                                    (m_strProjectPath.empty() ? std::string() : " (" + m_strProjectPath + ")"));
        QFile file(strProject);
        if (!file.remove())
            return refuse("Delete Config File",
                          "cannot delete " + m_strProjectPath + ": " + file.errorString().toStdString());
        // Reached only when the file is gone, so a failed removal still leaves Project() returning
        // the old text.
        SetProject({});
        m_Frames.Add("Information", "Delete Config File: " + m_strProjectPath +
                                        " deleted; the gateway runs empty until a project is uploaded");
        // The project is deleted even when no restart callback is set; the callback only makes the
        // runtime start over without it.
        if (onRestart)
            onRestart();
        return {};
    }
    case 3: { // recover: the backup becomes the stored project and runs
        if (m_strProjectPath.empty() || !QFileInfo::exists(strBackup))
            return refuse("Recover Config File", "there is no backup of the project to recover (Backup Config "
                                                 "File makes one)");
        QFile file(strBackup);
        if (!file.open(QIODevice::ReadOnly))
            return refuse("Recover Config File",
                          "cannot read " + BackupPath() + ": " + file.errorString().toStdString());
        const QByteArray text = file.readAll();
        pugi::xml_document document;
        QString strError;
        // Parsed before anything is written, so a damaged backup cannot replace a stored project
        // that still works.
        if (!projectcheck::ParseProjectText(text, document, strError))
            return refuse("Recover Config File", BackupPath() + " is no project: " + strError.toStdString());
        QSaveFile restored(strProject);
        // QSaveFile writes to a temporary file and puts it in place on commit. If opening, writing
        // in full or committing fails, the earlier project file remains. The order of the three
        // tests is the order of the steps.
        if (!restored.open(QIODevice::WriteOnly) || restored.write(text) != text.size() || !restored.commit())
            return refuse("Recover Config File",
                          "cannot write " + m_strProjectPath + ": " + restored.errorString().toStdString());
        SetProject(text.toStdString());
        m_Frames.Add("Information", "Recover Config File: " + BackupPath() + " put back as " + m_strProjectPath +
                                        " and run");
        // Recovery takes the same way as an upload: the text goes to the received callback, not to
        // the restart callback.
        if (onReceived)
            onReceived(text.toStdString());
        return {};
    }
    case 6: { // back up the stored project beside it
        if (m_strProjectPath.empty() || !QFileInfo::exists(strProject))
            return refuse("Backup Config File", "there is no stored project to back up");
        QFile source(strProject);
        // An earlier backup stays in place until commit succeeds, so a failed copy does not cost
        // the user the last good one.
        QSaveFile copy(strBackup);
        if (!source.open(QIODevice::ReadOnly))
            return refuse("Backup Config File",
                          "cannot read " + m_strProjectPath + ": " + source.errorString().toStdString());
        // The bytes are copied as they are, without parsing; whether they form a project is tested
        // when they are recovered.
        const QByteArray text = source.readAll();
        if (!copy.open(QIODevice::WriteOnly) || copy.write(text) != text.size() || !copy.commit())
            return refuse("Backup Config File",
                          "cannot write " + BackupPath() + ": " + copy.errorString().toStdString());
        m_Frames.Add("Information", "Backup Config File: " + m_strProjectPath + " copied to " + BackupPath());
        return {};
    }
    default: // 4, 5: the service connection of the gateway device
        return refuse(nAction == 4 ? "Close RuredoDurar" : "Open RuredoDurar",
                      "this runtime has no service connection to close or open; nothing was done");
    }
}

// Opens and binds the UDP socket, then starts the receiver thread. On failure it returns false
// with the reason in m_strStartError, no thread running and m_nSocket at -1, so a later Stop has
// nothing to close.
bool CGatewayRole::Start() {
    const std::string strWhere = m_strAddress + ":" + std::to_string(m_nTransferPort);
    m_strStartError.clear();
    m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_nSocket < 0) {
        m_strStartError = "cannot receive project uploads on " + strWhere + ": " + std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_nTransferPort);
    if (inet_pton(AF_INET, m_strAddress.c_str(), &address.sin_addr) != 1) {
        m_strStartError = "cannot receive project uploads on " + strWhere + ": not an IPv4 address";
        close(std::exchange(m_nSocket, -1));
        return false;
    }
    if (bind(m_nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The text is made before close, which may itself change errno.
        m_strStartError = "cannot receive project uploads on " + strWhere + ": " + std::strerror(errno) +
                          (errno == EADDRINUSE ? " (is another gateway running?)" : "");
        close(std::exchange(m_nSocket, -1));
        return false;
    }
    socklen_t nLength = sizeof address;
    // With a transfer port of 0 the system picks a free one; asking the socket gives the port
    // really in use for m_nBoundPort.
    getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &nLength);
    // Reads block for at most 100 ms, so that Stop is seen; one system call per datagram.
    const timeval slice{0, 100000};
    setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    m_nBoundPort = ntohs(address.sin_port);
    // Cleared before the thread starts: after an earlier Stop the flag is still set, and Receive
    // would return at once.
    m_bStop = false;
    m_Receiver = std::thread([this] { Receive(); });
    return true;
}

// The thread is joined before the socket is closed, so it never reads from a descriptor that is
// closed or already reused. The join can take as long as one blocked read plus the datagram in
// hand. A second call finds no thread and no socket and does nothing, which lets the destructor
// call it in any case.
void CGatewayRole::Stop() {
    m_bStop = true;
    if (m_Receiver.joinable())
        m_Receiver.join();
    if (m_nSocket >= 0) {
        close(m_nSocket);
        m_nSocket = -1;
    }
}

void CGatewayRole::Receive() {
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::vector<uint8_t> buffer(65536);
    while (!m_bStop) {
        sockaddr_in from{};
        socklen_t nFromLength = sizeof from;
        const ssize_t nReceived = recvfrom(m_nSocket, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &nFromLength);
        // A time-out or an error gives -1 and an empty datagram 0; both just lead back to the test
        // of m_bStop.
        if (nReceived > 0)
            HandleDatagram(buffer.data(), static_cast<std::size_t>(nReceived), &from, nFromLength);
    }
}

// Sends the acknowledgement of one packet, or spoils it as the knobs ask. It runs on the receiver
// thread, so a delay here also holds up the reading of the next datagram.
void CGatewayRole::SendAck(const std::vector<uint8_t>& ack, const void* pFrom, unsigned nFromLength) {
    // Counted even when the acknowledgement is then dropped. HandleDatagram resets the count when
    // a transfer starts, so the start packet's acknowledgement is number 0 and the next one is 1.
    const int nPacket = m_nPacketIndex++;
    if (nPacket == m_Knobs.nDropAckOf)
        return;
    if (const int nDelay = m_Knobs.nAckDelayMs; nDelay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
    auto send = [&](const std::vector<uint8_t>& bytes) {
        sendto(m_nSocket, bytes.data(), bytes.size(), 0, static_cast<const sockaddr*>(pFrom), nFromLength);
    };
    // First goes a fragment of three bytes, then an acknowledgement of full form built from the
    // same first byte and 16-bit number, with 0 as its last value. The number is read high byte
    // first: 0x01 and 0x2C give 300. The acknowledgement must therefore have at least three bytes.
    if (nPacket == m_Knobs.nMalformedAckOf) {
        send(std::vector<uint8_t>(ack.begin(), ack.begin() + 3));
        send(MakeAcknowledgement(ack[0], static_cast<uint16_t>(ack[1] << 8 | ack[2]), 0));
        return;
    }
    send(ack);
    if (m_Knobs.bDuplicateAcks)
        send(ack);
}

void CGatewayRole::HandleDatagram(const uint8_t* pBytes, std::size_t nLength, const void* pFrom,
                                  unsigned nFromLength) {
    const auto* pAddress = static_cast<const sockaddr_in*>(pFrom);
    // The address stays in network byte order and the port is turned into host order; together
    // they tell the transfer receiver which sender a packet came from.
    const CTransferPeer from{pAddress->sin_addr.s_addr, ntohs(pAddress->sin_port)};
    uint8_t header[kHeaderSize];
    if (m_Knobs.bDigestMismatch && nLength == kHeaderSize && pBytes[0] == kHeaderType) {
        // The received bytes are const, so the change is made in a local copy. That copy is
        // declared outside this block because pBytes points to it until Handle has returned.
        std::memcpy(header, pBytes, kHeaderSize);
        header[7] ^= 0xff; // the end packet finds the digest wrong
        pBytes = header;
    }
    const CReceiveStep step = m_Transfer.Handle(pBytes, nLength, from, CTransferReceiver::Clock::now());
    // Must come before SendAck, which takes the packet's number from this counter.
    if (step.event == EReceiveEvent::Started)
        m_nPacketIndex = 0;
    // The outcome of a transfer is in place before its end packet is answered; a data packet is
    // answered at once, and its chunk digested while the sender sends the next.
    Record(step.event);
    // An empty acknowledgement means that this datagram gets no answer.
    if (!step.ack.empty())
        SendAck(step.ack, pFrom, nFromLength);
    m_Transfer.Settle();
}

// Logs how a transfer ended and, for a complete one, publishes the project. It writes no file
// itself. None and Started change nothing here.
void CGatewayRole::Record(EReceiveEvent event) {
    switch (event) {
    case EReceiveEvent::TooLarge:
        m_Frames.Add("Error", "Upload refused: project too large");
        break;
    case EReceiveEvent::Mismatch:
        m_Frames.Add("Error", "Upload refused: length or digest does not match");
        break;
    case EReceiveEvent::NotAProject:
        m_Frames.Add("Error", "Upload refused: the text received is not a project");
        break;
    case EReceiveEvent::Received: {
        // Taken out before m_Mutex is locked, as m_Transfer is used by the receiver thread here.
        // One copy stays in m_strProject and the text itself is moved on to the callback.
        std::string strProject = m_Transfer.TakeProject();
        std::function<void(std::string)> onReceived;
        {
            std::lock_guard lock(m_Mutex);
            m_strProject = strProject;
            ++m_nCompleted;
            onReceived = m_OnReceived;
        }
        m_Frames.Add("Information", "Project received");
        // Runs on the receiver thread, before the end packet is answered, so a slow callback
        // delays that answer. It must not call Stop, which would make the thread wait for itself.
        if (onReceived)
            onReceived(std::move(strProject));
        break;
    }
    case EReceiveEvent::None:
    case EReceiveEvent::Started:
        break;
    }
}

// Reads the total and available memory from a file in the form of /proc/meminfo, whose figures are
// in units of 1024 bytes. Returns nothing if the file cannot be opened, if either figure is
// absent, or if the total is 0, by which the load could not be divided.
std::optional<CMemoryFigures> ReadMemoryFigures(const char* pszMeminfo) {
    QFile file(QString::fromLocal8Bit(pszMeminfo));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    uint64_t nTotalK = 0, nAvailableK = 0;
    bool bTotal = false, bAvailable = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // simplified() reduces the padding to single spaces, so "MemTotal:    16384 kB" splits
        // into the name, "16384" and "kB".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool bOk = false;
        const uint64_t nValue = fields.at(1).toULongLong(&bOk);
        if (!bOk)
            continue;
        if (fields.at(0) == "MemTotal:") {
            nTotalK = nValue;
            bTotal = true;
        } else if (fields.at(0) == "MemAvailable:") {
            nAvailableK = nValue;
            bAvailable = true;
        }
    }
    if (!bTotal || !bAvailable || nTotalK == 0)
        return std::nullopt;
    // The figures are unsigned: an available amount above the total would wrap to a huge number,
    // so it counts as nothing used.
    const uint64_t nUsedK = nAvailableK < nTotalK ? nTotalK - nAvailableK : 0;
    CMemoryFigures figures;
    // Half the total is added to round to the nearest percent: 2 used of 3 gives (200 + 1) / 3 =
    // 67, where plain division would give 66. The load comes from the uncapped figures, so it
    // stays right on machines whose byte figures are capped below.
    figures.nLoad = static_cast<uint32_t>((nUsedK * 100 + nTotalK / 2) / nTotalK);
    figures.nTotal = CappedBytes(nTotalK * 1024);
    figures.nUsed = CappedBytes(nUsedK * 1024);
    return figures;
}

// Takes effect from the next command on; a command that has already copied the old callback still
// calls that one. An empty function makes Reboot refused.
void CGatewayRole::SetOnRestart(std::function<void()> onRestart) {
    std::lock_guard lock(m_Mutex);
    m_OnRestart = std::move(onRestart);
}

void CGatewayRole::SetOnReceived(std::function<void(std::string)> onReceived) {
    std::lock_guard lock(m_Mutex);
    m_OnReceived = std::move(onReceived);
}

void CGatewayRole::SetFirmwareName(std::string strName) {
    std::lock_guard lock(m_Mutex);
    m_strFirmwareName = std::move(strName);
}

// Returns a copy, so the caller can use it without the lock while another thread replaces the
// project.
std::string CGatewayRole::Project() const {
    std::lock_guard lock(m_Mutex);
    return m_strProject;
}

// Changes only the text in memory. The stored file, the callbacks and the count of transfers are
// left to the caller.
void CGatewayRole::SetProject(std::string strProject) {
    std::lock_guard lock(m_Mutex);
    m_strProject = std::move(strProject);
}

// Counts uploads that arrived complete and were accepted as projects; a recovered backup is not
// counted.
int CGatewayRole::CompletedTransfers() const {
    std::lock_guard lock(m_Mutex);
    return m_nCompleted;
}

std::vector<int> CGatewayRole::Commands() const {
    std::lock_guard lock(m_Mutex);
    return m_Commands;
}

// Empty until a network request with a record has arrived, then the latest one, although each was
// refused.
std::optional<CGatewayNetwork> CGatewayRole::Network() const {
    std::lock_guard lock(m_Mutex);
    return m_Network;
}

// The pair holds the update interval and the time in seconds, as the latest request gave them; it
// is empty before the first.
std::optional<std::pair<int, int64_t>> CGatewayRole::SystemTimeSet() const {
    std::lock_guard lock(m_Mutex);
    return m_SystemTime;
}
