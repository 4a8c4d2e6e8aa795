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

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CDoc;
class CFrameLog;
class CRuntimeTagStore;

// Field log lines into the runtime's frame log: frames as "<channel> TX"/"<channel> RX" with their
// bytes in hex, the rest as "Information" and "Error".
class CFrameLogSink : public CFieldLog {
public:
    CFrameLogSink(CFrameLog& frames, std::string strChannel) : m_Frames(frames), m_strChannel(std::move(strChannel)) {}
    void Info(std::string_view text) override;
    void Error(std::string_view text) override;
    void Frame(bool bSent, std::string_view strWhat, std::span<const std::uint8_t> bytes) override;

private:
    CFrameLog& m_Frames;
    std::string m_strChannel;
};

class CFieldEngine : public CFieldWriter {
public:
    CFieldEngine(CRuntimeTagStore& store, CFrameLog& frames, CSerialPortMap ports);
    ~CFieldEngine() override;
    CFieldEngine(const CFieldEngine&) = delete;
    CFieldEngine& operator=(const CFieldEngine&) = delete;

    // Builds the channels of the document's drivers (the store holds the document's tags) and starts
    // their workers. Logs what it cannot run (a driver without field driver, a tag address that is no
    // register number).
    void Start(const CDoc& doc);
    void Stop();

    bool Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
               WriteCompletion done) override;

    // While a project is taken over (the engine stopped, the next project not yet started): the writer
    // that refuses, at once, writes of the tags the engine ran, which would otherwise be stored in the
    // tag store as if written and never reach the field. Valid until the next Start.
    CFieldWriter& TakeOverWriter() { return m_TakeOverWriter; }

    CFieldKnobs& Knobs() { return m_Knobs; }
    const std::vector<std::unique_ptr<CChannelWorker>>& Channels() const { return m_Workers; }

private:
    class CTakeOverWriter final : public CFieldWriter {
    public:
        explicit CTakeOverWriter(const CFieldEngine& engine) : m_Engine(engine) {}
        bool Write(const std::string& strItemName, const std::string& strValue, EWriteSource source,
                   WriteCompletion done) override;

    private:
        const CFieldEngine& m_Engine;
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
    CTakeOverWriter m_TakeOverWriter{*this};
};
