#include "gateway_role.h"

#include "frame_log.h"
#include "project_checks.h"
#include "transfer_packets.h"

#include <QFile>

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

std::string Text(const std::string* p) {
    return p ? *p : std::string();
}

} // namespace

void KeepFreedMemoryForReuse() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // blocks below 32 MB come from the heap and are reused
    mallopt(M_TRIM_THRESHOLD, 64 << 20); // free memory at the heap's top is kept up to 64 MB
}

CGatewayRole::CGatewayRole(CFrameLog& frames, const QString& strProject, std::string strAddress,
                           uint16_t nTransferPort)
    : m_Frames(frames), m_strAddress(std::move(strAddress)), m_nTransferPort(nTransferPort),
      m_Transfer([](const std::string& strText) {
          pugi::xml_document document;
          QString strError;
          return projectcheck::ParseProjectText(QByteArray::fromRawData(strText.data(), qsizetype(strText.size())),
                                                document, strError);
      }) {
    QFile file(strProject);
    if (file.open(QIODevice::ReadOnly))
        m_strProject = file.readAll().toStdString();
}

CGatewayRole::~CGatewayRole() {
    Stop();
}

int CGatewayRole::Misbehave(struct soap* soap) {
    if (const int nDelay = m_Knobs.nAnswerDelayMs; nDelay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
    if (m_Knobs.bFault)
        return soap_receiver_fault(soap, "gateway fault", nullptr);
    return SOAP_OK;
}

void CGatewayRole::AddHandlers(ombrelux::webservice::XmlDaHandlers& handlers, CCommandTable& commands) {
    handlers.onGetFirmWareInfo = [this](struct soap* soap, const GetFirmWareInfo&,
                                        GetFirmWareInfoResponse& response) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        response.GetFirmWareInfoResult = soap_new_FirmWare(soap);
        if (!response.GetFirmWareInfoResult)
            return soap->error = SOAP_EOM;
        std::lock_guard lock(m_Mutex);
        response.GetFirmWareInfoResult->Name = NewSoapString(soap, m_strFirmwareName);
        response.GetFirmWareInfoResult->Version = NewSoapString(soap, "3.0");
        return SOAP_OK;
    };
    handlers.onGetConfigFile = [this](struct soap* soap, const GetConfigFile&,
                                      GetConfigFileResponse& response) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        const std::string strProject = Project();
        response.GetConfigFileResult = soap_new_xsd__base64Binary(soap);
        if (!response.GetConfigFileResult)
            return soap->error = SOAP_EOM;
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
        response.GetMemoryInfoResult = soap_new_Memory(soap);
        if (!response.GetMemoryInfoResult)
            return soap->error = SOAP_EOM;
        response.GetMemoryInfoResult->MemoryLoad = 37;
        response.GetMemoryInfoResult->TotalPhys = 64u << 20;
        response.GetMemoryInfoResult->UsedPhys = 24u << 20;
        return SOAP_OK;
    };
    handlers.onSetNetWorkParameter = [this](struct soap* soap, const SetNetWorkParameter& request,
                                            SetNetWorkParameterResponse&) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        if (request.NetWork_.empty() || !request.NetWork_.front() ||
            request.NetWork_.front()->Items.empty() || !request.NetWork_.front()->Items.front())
            return soap_sender_fault(soap, "no network record", nullptr);
        const NetWork& network = *request.NetWork_.front()->Items.front();
        std::lock_guard lock(m_Mutex);
        m_Network = CGatewayNetwork{Text(network.Name), Text(network.IP), Text(network.Mask),
                                    Text(network.Gateway), Text(network.PrimaryDNS)};
        return SOAP_OK;
    };
    handlers.onGetSystemTime = [this](struct soap* soap, const GetSystemTime&,
                                      GetSystemTimeResponse& response) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        response.GetSystemTimeResult = soap_new_SystemTime(soap);
        if (!response.GetSystemTimeResult)
            return soap->error = SOAP_EOM;
        std::lock_guard lock(m_Mutex);
        response.GetSystemTimeResult->UpdateInterval =
            m_SystemTime ? static_cast<unsigned>(m_SystemTime->first) : 60;
        response.GetSystemTimeResult->DateTime = static_cast<time_t>(std::time(nullptr));
        return SOAP_OK;
    };
    handlers.onSetSystemTime = [this](struct soap* soap, const SetSystemTime& request,
                                      SetSystemTimeResponse&) {
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        std::lock_guard lock(m_Mutex);
        m_SystemTime = std::make_pair(request.UpdateInterval, static_cast<int64_t>(request.DateTime));
        return SOAP_OK;
    };
    for (int nAction = 1; nAction <= 6; ++nAction) {
        commands.Add(kCommandAddressee, nAction, [this, nAction](struct soap* soap) {
            if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
                return nResult;
            std::lock_guard lock(m_Mutex);
            m_Commands.push_back(nAction);
            return SOAP_OK;
        });
    }
}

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
        m_strStartError = "cannot receive project uploads on " + strWhere + ": " + std::strerror(errno) +
                          (errno == EADDRINUSE ? " (is another gateway running?)" : "");
        close(std::exchange(m_nSocket, -1));
        return false;
    }
    socklen_t nLength = sizeof address;
    getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &nLength);
    // Reads block for at most 100 ms, so that Stop is seen; one system call per datagram.
    const timeval slice{0, 100000};
    setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    m_nBoundPort = ntohs(address.sin_port);
    m_bStop = false;
    m_Receiver = std::thread([this] { Receive(); });
    return true;
}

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
    std::vector<uint8_t> buffer(65536);
    while (!m_bStop) {
        sockaddr_in from{};
        socklen_t nFromLength = sizeof from;
        const ssize_t nReceived = recvfrom(m_nSocket, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &nFromLength);
        if (nReceived > 0)
            HandleDatagram(buffer.data(), static_cast<std::size_t>(nReceived), &from, nFromLength);
    }
}

void CGatewayRole::SendAck(const std::vector<uint8_t>& ack, const void* pFrom, unsigned nFromLength) {
    const int nPacket = m_nPacketIndex++;
    if (nPacket == m_Knobs.nDropAckOf)
        return;
    if (const int nDelay = m_Knobs.nAckDelayMs; nDelay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
    auto send = [&](const std::vector<uint8_t>& bytes) {
        sendto(m_nSocket, bytes.data(), bytes.size(), 0, static_cast<const sockaddr*>(pFrom), nFromLength);
    };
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
    const CTransferPeer from{pAddress->sin_addr.s_addr, ntohs(pAddress->sin_port)};
    uint8_t header[kHeaderSize];
    if (m_Knobs.bDigestMismatch && nLength == kHeaderSize && pBytes[0] == kHeaderType) {
        std::memcpy(header, pBytes, kHeaderSize);
        header[7] ^= 0xff; // the end packet finds the digest wrong
        pBytes = header;
    }
    const CReceiveStep step = m_Transfer.Handle(pBytes, nLength, from, CTransferReceiver::Clock::now());
    if (step.event == EReceiveEvent::Started)
        m_nPacketIndex = 0;
    // The outcome of a transfer is in place before its end packet is answered; a data packet is
    // answered at once, and its chunk digested while the sender sends the next.
    Record(step.event);
    if (!step.ack.empty())
        SendAck(step.ack, pFrom, nFromLength);
    m_Transfer.Settle();
}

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
        std::string strProject = m_Transfer.TakeProject();
        std::function<void(std::string)> onReceived;
        {
            std::lock_guard lock(m_Mutex);
            m_strProject = strProject;
            ++m_nCompleted;
            onReceived = m_OnReceived;
        }
        m_Frames.Add("Information", "Project received");
        if (onReceived)
            onReceived(std::move(strProject));
        break;
    }
    case EReceiveEvent::None:
    case EReceiveEvent::Started:
        break;
    }
}

void CGatewayRole::SetOnReceived(std::function<void(std::string)> onReceived) {
    std::lock_guard lock(m_Mutex);
    m_OnReceived = std::move(onReceived);
}

void CGatewayRole::SetFirmwareName(std::string strName) {
    std::lock_guard lock(m_Mutex);
    m_strFirmwareName = std::move(strName);
}

std::string CGatewayRole::Project() const {
    std::lock_guard lock(m_Mutex);
    return m_strProject;
}

void CGatewayRole::SetProject(std::string strProject) {
    std::lock_guard lock(m_Mutex);
    m_strProject = std::move(strProject);
}

int CGatewayRole::CompletedTransfers() const {
    std::lock_guard lock(m_Mutex);
    return m_nCompleted;
}

std::vector<int> CGatewayRole::Commands() const {
    std::lock_guard lock(m_Mutex);
    return m_Commands;
}

std::optional<CGatewayNetwork> CGatewayRole::Network() const {
    std::lock_guard lock(m_Mutex);
    return m_Network;
}

std::optional<std::pair<int, int64_t>> CGatewayRole::SystemTimeSet() const {
    std::lock_guard lock(m_Mutex);
    return m_SystemTime;
}
