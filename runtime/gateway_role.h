// The gateway role of the runtime: what the studio's gateway link talks to. It receives an uploaded
// project over UDP (the transfer on port 21818 of its address, one sender at a time), checks its length
// and digest at the end packet and keeps it when it reads as a project, so that GetConfigFile returns
// it. It answers GetFirmWareInfo, GetMemoryInfo (this machine's figures) and GetSystemTime; it refuses
// SetNetWorkParameter and SetSystemTime with a fault that says why (the PC's network and clock belong to
// its system); and it carries out the system commands SetCommand("Lintmoor", n) on the stored project:
// 1 starts the runtime again in place, 2 deletes the project file (the gateway then runs empty), 3 puts
// the backup back and runs it, 6 keeps a backup beside the project file ("<project>.bak"); 4 and 5 (the
// gateway device's service connection) are refused. Every command is logged; a refusal answers a fault
// with the reason. It records what it was sent. Knobs let tests make it misbehave.
#pragma once

#include "runtime_role.h"
#include "transfer_receiver.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// An upload's end is checked by parsing the received text into a document of some five times its size.
// glibc hands freed blocks of that size back to the system, and the next upload faults them in again
// page by page, which costs more than the transfer itself. The runtime program calls this once at
// start-up, so that memory freed after one upload stays with the process for the next one (up to 64 MB).
// All threads share that one heap: with a heap per thread (the allocator's default, up to eight per
// core) each would keep up to 64 MB, and the web service's workers, each of which once made a large
// answer, kept some 500 MB after its callers had gone; one heap is also the one that malloc_trim
// empties, which the web service calls once large requests and answers are done.
void KeepFreedMemoryForReuse();

// This machine's memory as GetMemoryInfo reports it: the load in percent (used of total), total and
// used physical memory in bytes (used: total less what is available), each capped at 4294967295, as
// the record's members are unsigned 32-bit. Nullopt when the file cannot be read.
struct CMemoryFigures {
    uint32_t nLoad = 0, nTotal = 0, nUsed = 0;
};
std::optional<CMemoryFigures> ReadMemoryFigures(const char* pszMeminfo = "/proc/meminfo");

// Ways to misbehave, for tests. Packet numbers count the packets of one transfer from 0 (the header).
struct CGatewayKnobs {
    std::atomic<int> nDropAckOf{-1};          // this packet gets no acknowledgement
    std::atomic<int> nMalformedAckOf{-1};     // this packet gets a 3-byte reply and one with neither mark
    std::atomic<int> nAckDelayMs{0};          // every acknowledgement goes out this late
    std::atomic<bool> bDuplicateAcks{false};  // every acknowledgement goes out twice
    std::atomic<bool> bDigestMismatch{false}; // the end packet finds the digest wrong
    std::atomic<bool> bFault{false};          // every web-service operation of the role answers with a fault
    std::atomic<int> nAnswerDelayMs{0};       // every web-service operation of the role answers this late
};

struct CGatewayNetwork {
    std::string strName, strIP, strMask, strGateway, strPrimaryDNS;
};

class CGatewayRole : public CRuntimeRole {
public:
    // The firmware name the gateway reports.
    static constexpr char kFirmwareName[] = "Lintmoor BACnet Gateway";
    // The addressee of the system commands.
    static constexpr char kCommandAddressee[] = "Lintmoor";

    // Receives the transfer on address:nTransferPort (0: a free port, see TransferPort); starts out
    // holding the project file strProject. Logs to the frame log.
    CGatewayRole(CFrameLog& frames, const QString& strProject, std::string strAddress,
                 uint16_t nTransferPort);
    ~CGatewayRole() override;

    void AddHandlers(ombrelux::webservice::XmlDaHandlers& handlers, CCommandTable& commands) override;
    bool Start() override;
    std::string StartError() const override { return m_strStartError; }
    void Stop() override;

    CGatewayKnobs& Knobs() { return m_Knobs; }
    // Called on the receiver's thread with each project received whole and checked (the runtime takes
    // it over); none by default.
    void SetOnReceived(std::function<void(std::string)> onReceived);
    // Called on the web service's thread by the reboot command (and after a delete), once its answer
    // is decided: the runtime starts itself again. Without one, the reboot is refused.
    void SetOnRestart(std::function<void()> onRestart);
    // The project file the commands act on, and its backup.
    std::string ProjectPath() const { return m_strProjectPath; }
    std::string BackupPath() const;
    // The firmware name reported by GetFirmWareInfo (kFirmwareName unless a test names another).
    void SetFirmwareName(std::string strName);
    uint16_t TransferPort() const { return m_nBoundPort; }

    // What the studio sent (copies; any thread).
    std::string Project() const;
    void SetProject(std::string strProject);
    int CompletedTransfers() const;
    std::vector<int> Commands() const;
    std::optional<CGatewayNetwork> Network() const;
    std::optional<std::pair<int, int64_t>> SystemTimeSet() const; // interval (minutes), seconds since 1970

private:
    void Receive();
    void HandleDatagram(const uint8_t* pBytes, std::size_t nLength, const void* pFrom, unsigned nFromLength);
    void SendAck(const std::vector<uint8_t>& ack, const void* pFrom, unsigned nFromLength);
    void Record(EReceiveEvent event);
    int Misbehave(struct soap* soap);
    // Carries out system command nAction; empty, or why it did nothing.
    std::string Carry(int nAction);

    CFrameLog& m_Frames;
    std::string m_strAddress;
    std::string m_strProjectPath;
    uint16_t m_nTransferPort;
    uint16_t m_nBoundPort = 0;
    std::string m_strStartError;
    CGatewayKnobs m_Knobs;
    int m_nSocket = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_Receiver;

    // The transfer in progress (receiver thread only).
    CTransferReceiver m_Transfer;
    int m_nPacketIndex = 0;

    mutable std::mutex m_Mutex;
    std::string m_strFirmwareName = kFirmwareName;
    std::string m_strProject;
    int m_nCompleted = 0;
    std::vector<int> m_Commands;
    std::optional<CGatewayNetwork> m_Network;
    std::optional<std::pair<int, int64_t>> m_SystemTime;
    std::function<void(std::string)> m_OnReceived; // under m_Mutex
    std::function<void()> m_OnRestart;             // under m_Mutex
};
