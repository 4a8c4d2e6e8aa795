// The field engine: runs the project's field devices. It makes one channel worker (channel_worker.h)
// per channel of every driver whose plug-in has a registered field driver, maps a serial channel's COMn
// to its device file, and takes the writes of its tags from the write path (write_path.h). The tags of
// a driver the runtime has no field driver for keep the values written to them, as before.
//
// Start and Stop on one thread (the runtime's); Write from any thread.
#pragma once

#include "channel_worker.h"
#include "serial_ports.h"
#include "write_path.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CDoc;
class CDriver;
class CGroup;
class CFrameLog;
class CRuntimeTagStore;

// Field log lines into the runtime's frame log: frames as "<channel> TX"/"<channel> RX" with their
// bytes in hex, the rest as "Information" and "Error".
class CFrameLogSink : public CFieldLog {
public:
    CFrameLogSink(CFrameLog& frames, const std::string& strChannel)
        : m_Frames(frames), m_strTx(strChannel + " TX"), m_strRx(strChannel + " RX") {}
    void Info(std::string_view text) override;
    void Error(std::string_view text) override;
    void Frame(bool bSent, std::string_view strWhat, std::span<const std::uint8_t> bytes) override;

private:
    CFrameLog& m_Frames;
    std::string m_strTx, m_strRx; // the frames' sources
};

class CFieldEngine : public CFieldWriter {
public:
    CFieldEngine(CRuntimeTagStore& store, CFrameLog& frames, CSerialPortMap ports);
    ~CFieldEngine() override;
    CFieldEngine(const CFieldEngine&) = delete;
    CFieldEngine& operator=(const CFieldEngine&) = delete;

    // Builds the channels of the document's drivers (the store holds the document's tags) and starts
    // their workers. Logs what it cannot run (a driver without field driver, a tag address that is no
    // register number). Build and Run are its two halves: between them the engine takes writes (they
    // wait in their channels' queues), so that it can be put in the write path before the first value
    // of the project is read.
    void Start(const CDoc& doc) {
        Build(doc);
        Run();
    }
    void Build(const CDoc& doc);
    void Run();
    void Stop();

    bool Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
               WriteCompletion done, WriteTicket pTicket) override;

    // While the engine does not run its project (before it starts, while it stops, while a project is
    // taken over): the writer that refuses at once, with the reason given, the writes of every tag of a
    // driver the runtime has a field driver for; they would otherwise be stored in the tag store as if
    // written and never reach the field. Put it in place before the engine stops, and the engine after
    // it started: every field write is then sent, or refused at once.
    CFieldWriter& Refusal(const char* pszReason) {
        m_Refusal.SetReason(pszReason);
        return m_Refusal;
    }

    CFieldKnobs& Knobs() { return m_Knobs; }
    const std::vector<std::unique_ptr<CChannelWorker>>& Channels() const { return m_Workers; }

private:
    // The tags of the group (of a device of the channel, its nDevice-th) as the channel worker polls and
    // writes them, appended to tags; logs a tag it cannot poll.
    void AddFieldTags(const CDriver& driver, const CGroup& group, const CDeviceConfig& deviceConfig, bool bByNumber,
                      std::size_t nDevice, std::vector<CFieldTag>& tags);

    class CRefusal final : public CFieldWriter {
    public:
        explicit CRefusal(const CRuntimeTagStore& store) : m_Store(store) {}
        void SetReason(const char* pszReason) { m_pszReason = pszReason; }
        bool Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
                   WriteCompletion done, WriteTicket pTicket) override;

    private:
        const CRuntimeTagStore& m_Store;
        std::atomic<const char*> m_pszReason{"the field is not running"};
    };

    CRuntimeTagStore& m_Store;
    CFrameLog& m_Frames;
    CSerialPortMap m_Ports;
    CFieldKnobs m_Knobs;
    std::vector<std::unique_ptr<CFrameLogSink>> m_Sinks;
    std::vector<std::unique_ptr<CChannelWorker>> m_Workers;
    // Item name -> (worker, tag); built before the workers start, read only while they run.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> m_ByItem;
    // The field tags of the project run before (a project taken over): they keep their values until read.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> m_Before;
    CRefusal m_Refusal{m_Store};
};
