// The field engine: channels built from the project, writes routed to them.
#include "field_engine.h"

#include "frame_log.h"
#include "tag_store.h"

#include "doc.h"
#include "node.h"
#include "tag.h"

#include <QString>

#include <algorithm>

namespace {

// Leaves out one trailing dot, so "Line1.PLC." becomes "Line1.PLC". The empty test comes first
// because back() on an empty string is undefined.
std::string PathOf(const CNode& node) {
    std::string strPath = node.GetFullPath().toStdString();
    if (!strPath.empty() && strPath.back() == '.')
        strPath.pop_back();
    return strPath;
}

// Copies the settings into a struct of the worker's own, with the device's full path as its name.
// The spans go over unchanged; it is PlanBlocks that turns a max span of 0 or less into the
// request limit.
CDeviceConfig DeviceConfig(const CDevice& device) {
    CDeviceConfig config;
    config.strName = PathOf(device);
    config.strStation = device.m_strStationID.toStdString();
    config.nIntervalDelayMs = device.m_nIntervalDelay;
    config.nWriteDelayMs = device.m_nWriteDelay;
    config.nWordAdjacentSpan = device.m_nWordAdjacentSpan;
    config.nWordMaxSpan = device.m_nWordMaxSpan;
    config.nBitAdjacentSpan = device.m_nBitAdjacentSpan;
    config.nBitMaxSpan = device.m_nBitMaxSpan;
    config.nWordSwap = device.m_nWordSwap;
    config.nDWordSwap = device.m_nDWordSwap;
    config.nFloatSwap = device.m_nFloatSwap;
    return config;
}

// A channel's settings from the project: its path, the driver's polling time, and the serial line (the
// device file of its COM port from the map) or the network address.
CChannelConfig ChannelConfig(const CDriver& driver, const CNode& channel, const CSerialPortMap& ports) {
    CChannelConfig config;
    config.strName = PathOf(channel);
    config.strPluginName = driver.m_strPluginName.toStdString();
    config.nPollingMs = driver.m_nPollingTime;
    // The plug-in type decides which channel class the node is cast to. The casts are unchecked,
    // so a driver of type 2 must have only serial channels as children, and a driver of another
    // type only network channels.
    if (driver.m_nPluginType == 2) {
        const auto* pSerial = static_cast<const CSerialPortChannel*>(&channel);
        config.bSerial = true;
        // The project counts ports from 0 and the port map from 1: a stored 0 is COM1, and that
        // number is what DeviceFor looks up.
        config.nComPort = pSerial->m_nPort + 1;
        config.strDevice = ports.DeviceFor(config.nComPort);
        config.nBaud = pSerial->m_nBaud;
        config.nDataBits = pSerial->m_nDataBits;
        config.nParity = pSerial->m_nParity;
        config.nStopCode = pSerial->m_nStop;
        config.nFlow = pSerial->m_nFlow;
        config.nTimeoutMs = pSerial->m_nTimeOut;
    } else {
        const auto* pNetwork = static_cast<const CNetWorkChannel*>(&channel);
        config.strAddress = pNetwork->m_strIP.toStdString();
        config.nPort = pNetwork->m_nPort;
        config.nTimeoutMs = pNetwork->m_nTimeOut;
    }
    return config;
}

} // namespace

// The engine and the drivers log a state change once (a line open or lost, a device offline or back):
// each is an event for the service's journal too.
void CFrameLogSink::Info(std::string_view text) {
    m_Frames.AddEvent("Information", std::string(text));
}

void CFrameLogSink::Error(std::string_view text) {
    m_Frames.AddEvent("Error", std::string(text));
}

void CFrameLogSink::Frame(bool bSent, std::string_view strWhat, std::span<const std::uint8_t> bytes) {
    // Both source names were joined in the constructor, so logging a frame only picks one by
    // direction.
    m_Frames.AddFrame(bSent ? m_strTx : m_strRx, strWhat, bytes);
}

CFieldEngine::CFieldEngine(CRuntimeTagStore& store, CFrameLog& frames, CSerialPortMap ports)
    : m_Store(store), m_Frames(frames), m_Ports(std::move(ports)) {}

CFieldEngine::~CFieldEngine() {
    // Ends the workers while the sinks, the knobs and the references they were given still exist.
    Stop();
}

// Appends in the group's order. A tag's place in the vector is later its number in m_ByItem and in
// Enqueue, so nothing may reorder or drop entries afterwards.
void CFieldEngine::AddFieldTags(const CDriver& driver, const CGroup& group, const CDeviceConfig& deviceConfig,
                                bool bByNumber, std::size_t nDevice, std::vector<CFieldTag>& tags) {
        for (const CTag* pTag : group.m_Tags) {
            CFieldTag tag;
            tag.strItemName = pTag->GetItemName().toStdString();
            // A tag the store does not know has nowhere to put its value, so it gets no entry and
            // Write returns false for it.
            const auto index = m_Store.IndexOf(tag.strItemName);
            if (!index)
                continue;
            tag.nStoreIndex = *index;
            // m_Before holds the names of the run before, because Build calls Stop ahead of this.
            // A tag found there is marked as carried over into this project.
            tag.bCarried = m_Before.count(tag.strItemName) != 0;
            tag.nDevice = nDevice;
            tag.nRegisterID = pTag->m_nRegisterID;
            // With no definition for the register type, the tag keeps CFieldTag's defaults for
            // bits and writable.
            if (const CRegisterDef* pDef = driver.FindRegisterByID(pTag->m_nRegisterID)) {
                tag.bBits = pDef->m_bIsDigital != 0;
                tag.bWritable = pDef->m_bWritable != 0;
            }
            tag.point.strAddress = pTag->m_strAddress.toStdString();
            tag.point.nDataType = pTag->m_nDataType;
            tag.point.nWords = WordsOfType(pTag->m_nDataType);
            // A bit is one of a register image's: a register protocol's, of a data type
            // that has bits (a bit-addressed register type has nothing to pick from).
            if (pTag->m_bEnableSubAddr && bByNumber && !tag.bBits && BitsOfType(pTag->m_nDataType) > 0)
                tag.point.nBit = pTag->m_nSubAddress;
            // Only channels read by number parse the address; one read by name passes the text on
            // as it is. A tag that fails here or in the settings check is still appended with
            // polling off, so its name stays routed to this channel and a write reaches the
            // worker's queue rather than being declined by Write.
            if (bByNumber && !RegisterOfAddress(tag.point.strAddress, tag.nRegister)) {
                tag.bPolled = false;
                m_Frames.Add("Error", "Tag '" + tag.strItemName + "': address '" + tag.point.strAddress +
                                          "' is no register number from 1 to 65536; it is not polled");
            } else if (const std::string strError = bByNumber && !tag.bBits
                                                        ? PointSettingsError(tag.point, deviceConfig)
                                                        : std::string();
                       !strError.empty()) {
                tag.bPolled = false;
                m_Frames.Add("Error", "Tag '" + tag.strItemName + "': " + strError + "; it is not polled");
            }
            tag.scaling.bEnabled = pTag->m_bEnableScaling != 0;
            tag.scaling.dBias = pTag->m_Scaling.m_dBias;
            tag.scaling.dMinEng = pTag->m_Scaling.m_dMinEngRange;
            tag.scaling.dMaxEng = pTag->m_Scaling.m_dMaxEngRange;
            tag.scaling.dMinRaw = pTag->m_Scaling.m_dMinRawRange;
            tag.scaling.dMaxRaw = pTag->m_Scaling.m_dMaxRawRange;
            tags.push_back(std::move(tag));
        }
}

void CFieldEngine::Build(const CDoc& doc) {
    // Must come first: it ends the old workers and moves their tag names to m_Before, which
    // AddFieldTags reads below.
    Stop();
    for (const CNode* pDriverNode : doc.m_Drivers) {
        const auto* pDriver = static_cast<const CDriver*>(pDriverNode);
        const std::string strPlugin = pDriver->m_strPluginName.toStdString();
        if (!HasFieldDriver(strPlugin)) {
            m_Frames.Add("Information", "No field driver for plug-in '" + strPlugin + "': the tags of '" +
                                            pDriver->m_strName.toStdString() + "' keep the values written to them");
            continue;
        }
        for (const CNode* pChannelNode : pDriver->m_Children) {
            CChannelConfig config = ChannelConfig(*pDriver, *pChannelNode, m_Ports);
            std::unique_ptr<CFieldDriver> pFieldDriver = MakeFieldDriver(strPlugin);
            // A driver that names no maximum of points per block is read by register number, which
            // turns on the address and settings checks for its tags.
            const bool bByNumber = pFieldDriver->MaxPointsPerBlock() == 0;
            std::vector<CFieldDevice> devices;
            std::vector<CFieldTag> tags;
            for (const CNode* pDeviceNode : pChannelNode->m_Children) {
                const auto* pDevice = static_cast<const CDevice*>(pDeviceNode);
                CFieldDevice device;
                device.config = DeviceConfig(*pDevice);
                // A device without a status tag, or with one the store does not hold, is left
                // without a status index.
                if (const CTag* pStatus = pDevice->GetStatusTag())
                    device.statusIndex = m_Store.IndexOf(pStatus->GetItemName().toStdString());
                // The device is itself a group with tags of its own, followed by its child groups.
                // devices.size() is this device's index, since the device is pushed only after its
                // tags are collected.
                AddFieldTags(*pDriver, *pDevice, device.config, bByNumber, devices.size(), tags);
                for (qsizetype i = 0; i < pDevice->m_Children.size(); ++i)
                    AddFieldTags(*pDriver, *pDevice->GetGroup(i), device.config, bByNumber, devices.size(), tags);
                devices.push_back(std::move(device));
            }
            // Taken before the worker is pushed, so it is the index the new worker will have. The
            // names must be entered here, while tags still holds them; the vector is moved into
            // the worker below. A name that occurs twice leads to the later tag.
            const std::size_t nWorker = m_Workers.size();
            for (std::size_t i = 0; i < tags.size(); ++i)
                m_ByItem[tags[i].strItemName] = {nWorker, i};
            // The sink takes the channel name before config is moved away. Each sink is allocated
            // on its own, so the reference a worker keeps stays valid when m_Sinks grows.
            m_Sinks.push_back(std::make_unique<CFrameLogSink>(m_Frames, config.strName));
            m_Workers.push_back(std::make_unique<CChannelWorker>(std::move(config), std::move(devices),
                                                                 std::move(tags), std::move(pFieldDriver),
                                                                 m_Store, *m_Sinks.back(), m_Knobs));
        }
    }
}

void CFieldEngine::Run() {
    for (auto& pWorker : m_Workers)
        pWorker->Start();
}

void CFieldEngine::Stop() {
    // All workers are stopped before any is destroyed, and the sinks go last because the workers
    // log through references to them.
    for (auto& pWorker : m_Workers)
        pWorker->Stop();
    m_Workers.clear();
    m_Sinks.clear();
    // Stop often runs twice for one change of project, once by the caller and again from Build.
    // The second call finds the map empty and must not overwrite the names saved by the first.
    if (!m_ByItem.empty())
        m_Before = std::move(m_ByItem);
    // A moved-from map has no specified content, so it is emptied explicitly before Build fills it
    // again.
    m_ByItem.clear();
}

// False means the item is no field tag of this engine; done has then not been called and the
// caller still has to deal with the write. True means the write is queued and its outcome comes
// through done. The map is read without a lock, so the engine must be out of the write path while
// Build or Stop changes it.
bool CFieldEngine::Write(const std::string& strItemName, const std::string& strValue, EWriteSource,
                         WriteCompletion done, WriteTicket pTicket) {
    auto it = m_ByItem.find(strItemName);
    if (it == m_ByItem.end())
        return false;
    m_Workers[it->second.first]->Enqueue(it->second.second, strValue, std::move(done), std::move(pTicket));
    return true;
}

// Declines the same way for an unknown item or a plug-in without a field driver, leaving those
// writes to the caller. It asks the store and not m_ByItem, so it works while the engine has no
// channels.
bool CFieldEngine::CRefusal::Write(const std::string& strItemName, const std::string&, EWriteSource,
                                   WriteCompletion done, WriteTicket) {
    std::string strPlugin;
    if (!m_Store.PluginOf(strItemName, strPlugin) || !HasFieldDriver(strPlugin))
        return false;
    // The completion runs on the calling thread before Write returns. The reason is held as a bare
    // pointer, so the text given to Refusal must outlive its use; a string literal does.
    if (done)
        done({kWriteFailed, m_pszReason.load()});
    return true;
}
