/*
 * Turns tags and whole subtrees into flat bytes and back. The stream carries no field names, so
 * the writers and the readers must walk the same fields in the same order, and a change on one
 * side needs the same change on the other. Reading goes down from driver to channel, device and
 * group through ReadChildren, while CPasteContext carries along what the levels need to know about
 * the paste. An owner or parent has to be set before its object is read, because names, addresses
 * and ports are checked through it.
 */
#include "clipboard_io.h"

#include "text_helpers.h"

#include <functional>
#include <limits>

namespace {

// The fewest bytes that each layout takes, so that a count can be checked against the block.
constexpr qsizetype kMinTextBytes = 4;
// Six texts, ten ints, two shorts and five doubles: 24 + 40 + 4 + 40 = 108 bytes for a tag whose
// texts are empty and that has no state texts. A field added to the tag layout has to be added
// here too.
constexpr qsizetype kMinTagBytes = 6 * kMinTextBytes + 10 * 4 + 2 * 2 + 5 * 8;
constexpr qsizetype kMinGroupBytes = kMinTextBytes + 4;
// Name and station, then eleven ints: the tag count, two delays, the group count and the seven
// span and swap values, 52 bytes in all.
constexpr qsizetype kMinDeviceBytes = 2 * kMinTextBytes + 11 * 4;
constexpr qsizetype kMinNetWorkBytes = 2 * kMinTextBytes + 3 * 4;
// Name, then port, baud, flow, time-out and device count as ints and three shorts: 4 + 20 + 6 = 30
// bytes.
constexpr qsizetype kMinSerialBytes = kMinTextBytes + 5 * 4 + 3 * 2;

void WriteTags(CBinaryWriter& writer, const CTagList& tags) {
    writer.WriteInt(static_cast<std::int32_t>(tags.size()));
    for (const CTag* pTag : tags)
        WriteBinary(writer, *pTag);
}

// A tag joins the group and the tag count only after it was read whole, so a failed one can be
// deleted here without touching either. The tags read before it stay in the group and go when the
// caller deletes that.
bool ReadTags(CBinaryReader& reader, CGroup& group) {
    std::int32_t nCount = 0;
    if (!reader.ReadCount(nCount, kMinTagBytes))
        return false;
    for (std::int32_t i = 0; i < nCount; ++i) {
        auto* pTag = new CTag;
        // Set before the read, since ReadBinary makes the name and the address unique within the
        // owner. The tag is not in the owner's list yet.
        pTag->m_pOwner = &group;
        if (!ReadBinary(reader, *pTag)) {
            delete pTag;
            return false;
        }
        group.m_Tags.AddSorted(pTag);
        AdjustTagCount(1);
    }
    return true;
}

// Reads count children made by make(), each parented and appended before its own read.
bool ReadChildren(CBinaryReader& reader, CNode& parent, qsizetype nMinBytes,
                  const std::function<CNode*()>& make, const CPasteContext& context) {
    std::int32_t nCount = 0;
    if (!reader.ReadCount(nCount, nMinBytes))
        return false;
    for (std::int32_t i = 0; i < nCount; ++i) {
        CNode* pChild = make();
        pChild->m_pParent = &parent;
        if (!ReadBinary(reader, *pChild, context)) {
            delete pChild;
            return false;
        }
        // The child joins the list only after its own read succeeded. Until then, name and port
        // checks through the parent see the siblings read before it, and a failed child can be
        // deleted without taking it off the list.
        parent.m_Children.Add(pChild);
    }
    return true;
}

// Comes first in each node reader because the name opens each node layout. A node below a parent
// is made unique among that parent's children, a driver also among the document's drivers when the
// context gives them.
bool ReadName(CBinaryReader& reader, CNode& node, const CPasteContext& context) {
    if (!reader.ReadText(node.m_strName))
        return false;
    if (!node.IsTop())
        node.m_pParent->m_Children.MakeUniqueName(node.m_strName);
    if (node.GetKind() == NODE_DRIVER && context.pDrivers)
        context.pDrivers->MakeUniqueName(node.m_strName);
    return true;
}

// The last number of a dotted address one up ("192.168.1.10" gives "192.168.1.11"). An address whose
// last part is not a number below 255 is left as it is: counting on would make it invalid.
QString NextAddress(const QString& strIP) {
    const qsizetype nDot = strIP.lastIndexOf(QLatin1Char('.'));
    // The second dot search starts at position 1, so a text whose only dot is its first character,
    // such as ".5", comes back unchanged.
    if (strIP.indexOf(QLatin1Char('.'), 1) < 0 || nDot < 0)
        return strIP;
    const QString strLast = strIP.mid(nDot + 1);
    if (strLast.isEmpty() || strLast.size() > 3 || !IsDigitString(strLast))
        return strIP;
    const int nLast = strLast.toInt();
    if (nLast >= 255)
        return strIP;
    return QStringLiteral("%1.%2").arg(strIP.left(nDot)).arg(nLast + 1);
}

// pSelf is left out so that a channel already in the list does not collide with itself. The cast
// holds for the channels of a serial driver, so callers test the driver's plug-in type first.
bool SerialPortInUse(const CNodeList& channels, const CNode* pSelf, int nPort) {
    for (const CNode* pChannel : channels) {
        if (pChannel != pSelf && static_cast<const CSerialPortChannel*>(pChannel)->m_nPort == nPort)
            return true;
    }
    return false;
}

bool ReadDriver(CBinaryReader& reader, CDriver& driver, const CPasteContext& context) {
    std::int32_t nType = 0, nPolling = 0;
    if (!ReadName(reader, driver, context) || !reader.ReadText(driver.m_strPluginName) ||
        !reader.ReadInt(nType) || !reader.ReadInt(nPolling))
        return false;
    // The type has to be in place before the channels are read, as the serial reader asks the
    // parent driver for it.
    driver.m_nPluginType = nType;
    driver.m_nPollingTime = nPolling;
    if (nType == PLUGIN_NETWORK)
        return ReadChildren(
            reader, driver, kMinNetWorkBytes, [] { return new CNetWorkChannel; }, context);
    if (nType == PLUGIN_SERIAL)
        return ReadChildren(
            reader, driver, kMinSerialBytes, [] { return new CSerialPortChannel; }, context);
    // A driver of another kind comes without channels: their layout is unknown.
    std::int32_t nChannels = 0;
    // WriteBinary stores a channel count of 0 for such a driver, so taking this one int leaves the
    // reader just behind the driver's data.
    return reader.ReadInt(nChannels);
}

// Devices that come along with a channel or driver keep their station number, so the flag is
// cleared for everything below.
bool ReadDevices(CBinaryReader& reader, CChannel& channel, const CPasteContext& context) {
    CPasteContext inner = context;
    inner.bDeviceFormat = false;
    return ReadChildren(
        reader, channel, kMinDeviceBytes, [] { return new CDevice; }, inner);
}

bool ReadNetWorkChannel(CBinaryReader& reader, CNetWorkChannel& channel, const CPasteContext& context) {
    std::int32_t nPort = 0, nTimeOut = 0;
    if (!ReadName(reader, channel, context) || !reader.ReadText(channel.m_strIP) || !reader.ReadInt(nPort) ||
        !reader.ReadInt(nTimeOut))
        return false;
    channel.m_strIP = NextAddress(channel.m_strIP);
    channel.m_nPort = nPort;
    channel.m_nTimeOut = nTimeOut;
    return ReadDevices(reader, channel, context);
}

bool ReadSerialChannel(CBinaryReader& reader, CSerialPortChannel& channel, const CPasteContext& context) {
    std::int32_t nPort = 0, nBaud = 0, nFlow = 0, nTimeOut = 0;
    std::uint16_t nDataBits = 0, nStop = 0, nParity = 0;
    if (!ReadName(reader, channel, context) || !reader.ReadInt(nPort) || !reader.ReadInt(nBaud) ||
        !reader.ReadShort(nDataBits) || !reader.ReadShort(nStop) || !reader.ReadShort(nParity) ||
        !reader.ReadInt(nFlow) || !reader.ReadInt(nTimeOut))
        return false;
    // Off every port that a serial channel of the project, or of the driver being read, uses.
    auto inUse = [&](int nCandidate) {
        if (context.pDrivers) {
            for (const CNode* pDriver : *context.pDrivers) {
                if (pDriver->GetPluginType() == PLUGIN_SERIAL &&
                    SerialPortInUse(pDriver->m_Children, &channel, nCandidate))
                    return true;
            }
        }
        // A driver still being read is not in the document's list, so the channels already read
        // into it are checked through the parent.
        return !channel.IsTop() && channel.m_pParent->GetPluginType() == PLUGIN_SERIAL &&
               SerialPortInUse(channel.m_pParent->m_Children, &channel, nCandidate);
    };
    // Counts up from the copied port to the first free one: with 1 and 2 taken, a channel copied
    // from port 1 lands on 3. The limit keeps ++ from overflowing; at the highest int the port is
    // kept even if taken.
    while (nPort < std::numeric_limits<std::int32_t>::max() && inUse(nPort))
        ++nPort;
    channel.m_nPort = nPort;
    channel.m_nBaud = nBaud;
    channel.m_nDataBits = nDataBits;
    channel.m_nStop = nStop;
    channel.m_nParity = nParity;
    channel.m_nFlow = nFlow;
    channel.m_nTimeOut = nTimeOut;
    return ReadDevices(reader, channel, context);
}

// A station that is a decimal number of at most 10 digits counts on by one (an empty one becomes "1").
QString NextStation(const QString& strStation) {
    if (strStation.size() > 10 || !IsDigitString(strStation))
        return strStation;
    // Ten digits fit an unsigned 64-bit number with room to spare: "9999999999" gives
    // "10000000000". Leading zeros are lost, so "007" gives "8".
    return QString::number(strStation.toULongLong() + 1);
}

bool ReadDevice(CBinaryReader& reader, CDevice& device, const CPasteContext& context) {
    std::int32_t nInterval = 0, nWrite = 0;
    if (!ReadName(reader, device, context) || !ReadTags(reader, device) ||
        !reader.ReadText(device.m_strStationID) || !reader.ReadInt(nInterval) || !reader.ReadInt(nWrite))
        return false;
    if (context.bDeviceFormat)
        device.m_strStationID = NextStation(device.m_strStationID);
    device.m_nIntervalDelay = nInterval;
    device.m_nWriteDelay = nWrite;
    CPasteContext inner = context;
    inner.bDeviceFormat = false;
    if (!ReadChildren(
            reader, device, kMinGroupBytes, [] { return new CGroup; }, inner))
        return false;
    // Read into an array first, so that the device's fields are set only when all seven values
    // were there. The index order must match the list at the end of the device case in
    // WriteBinary.
    std::int32_t n[7] = {};
    for (std::int32_t& nValue : n) {
        if (!reader.ReadInt(nValue))
            return false;
    }
    device.m_nWordAdjacentSpan = n[0];
    device.m_nWordMaxSpan = n[1];
    device.m_nBitAdjacentSpan = n[2];
    device.m_nBitMaxSpan = n[3];
    device.m_nWordSwap = n[4];
    device.m_nDWordSwap = n[5];
    device.m_nFloatSwap = n[6];
    return true;
}

} // namespace

const char* ClipboardFormatOf(const CNode& node) {
    switch (node.GetKind()) {
    case NODE_DRIVER:
        return g_cfDriver;
    case NODE_CHANNEL:
        if (node.GetPluginType() == PLUGIN_NETWORK)
            return g_cfNetWork;
        return node.GetPluginType() == PLUGIN_SERIAL ? g_cfSerialPort : nullptr;
    case NODE_DEVICE:
        return g_cfDevice;
    // Whatever is not a driver, channel or device is treated as a group, here as well as in the
    // node writer and reader.
    default:
        return g_cfGroup;
    }
}

void WriteBinary(CBinaryWriter& writer, const CTag& tag) {
    writer.WriteText(tag.m_strName);
    writer.WriteInt(tag.m_nRegisterID);
    writer.WriteText(tag.m_strRegisterName);
    writer.WriteText(tag.m_strAddress);
    writer.WriteInt(tag.m_bEnableSubAddr);
    writer.WriteShort(tag.m_nSubAddress);
    writer.WriteInt(tag.m_nDataType);
    writer.WriteInt(tag.m_nBacnetType);
    writer.WriteInt(tag.m_nBacnetAddr);
    writer.WriteShort(tag.m_nUnits);
    writer.WriteText(tag.m_strDescription);
    writer.WriteInt(tag.m_bEnableScaling);
    const CTagScaling& s = tag.m_Scaling;
    for (double d : {s.m_dBias, s.m_dMinRawRange, s.m_dMaxRawRange, s.m_dMinEngRange, s.m_dMaxEngRange})
        writer.WriteDouble(d);
    writer.WriteInt(tag.m_nSaveToHistory);
    writer.WriteInt(tag.m_bWritable);
    writer.WriteInt(tag.m_bDigital);
    writer.WriteText(tag.m_strInactiveText);
    writer.WriteText(tag.m_strActiveText);
    // The count goes before the texts, as the reader has no other way to tell where this tag ends
    // and the next one begins.
    writer.WriteInt(static_cast<std::int32_t>(tag.m_StateTexts.size()));
    for (const QString& strText : tag.m_StateTexts)
        writer.WriteText(strText);
}

// Reads the whole layout into locals and touches the tag only when all of it was there, so a
// damaged block leaves the tag as it was. After the first failed read, bOk keeps the later ones
// from running.
bool ReadBinary(CBinaryReader& reader, CTag& tag) {
    std::int32_t nRegister = 0, nSubAddr = 0, nDataType = 0, nBacnetType = 0, nInstance = 0, nScaling = 0;
    std::int32_t nHistory = 0, nWritable = 0, nDigital = 0, nStates = 0;
    std::uint16_t nSubAddress = 0, nUnits = 0;
    QString strName, strRegisterName, strAddress, strDescription, strInactive, strActive;
    CTagScaling scaling;
    bool bOk = reader.ReadText(strName) && reader.ReadInt(nRegister) && reader.ReadText(strRegisterName) &&
               reader.ReadText(strAddress) && reader.ReadInt(nSubAddr) && reader.ReadShort(nSubAddress) &&
               reader.ReadInt(nDataType) && reader.ReadInt(nBacnetType) && reader.ReadInt(nInstance) &&
               reader.ReadShort(nUnits) && reader.ReadText(strDescription) && reader.ReadInt(nScaling);
    for (double* pValue : {&scaling.m_dBias, &scaling.m_dMinRawRange, &scaling.m_dMaxRawRange,
                           &scaling.m_dMinEngRange, &scaling.m_dMaxEngRange})
        bOk = bOk && reader.ReadDouble(*pValue);
    bOk = bOk && reader.ReadInt(nHistory) && reader.ReadInt(nWritable) && reader.ReadInt(nDigital) &&
          reader.ReadText(strInactive) && reader.ReadText(strActive) &&
          reader.ReadCount(nStates, kMinTextBytes);
    QStringList states;
    for (std::int32_t i = 0; bOk && i < nStates; ++i) {
        QString strText;
        bOk = reader.ReadText(strText);
        states << strText;
    }
    if (!bOk)
        return false;

    tag.m_strName = strName;
    if (tag.m_pOwner)
        tag.m_pOwner->MakeUniqueTagName(tag.m_strName);
    tag.m_nRegisterID = nRegister;
    tag.m_strRegisterName = strRegisterName;
    tag.m_strAddress = strAddress;
    tag.m_bEnableSubAddr = nSubAddr;
    tag.m_nSubAddress = nSubAddress;
    // Needs the register and the address set above, since both are passed in. A tag that uses a
    // sub-address keeps its copied address as it is.
    if (!tag.m_bEnableSubAddr && tag.m_pOwner)
        tag.m_pOwner->MakeUniqueAddress(tag.m_nRegisterID, tag.m_strAddress);
    tag.m_nDataType = nDataType;
    tag.m_nBacnetType = nBacnetType;
    tag.m_nBacnetAddr = nInstance;
    tag.m_nUnits = nUnits;
    tag.m_strDescription = strDescription;
    tag.m_bEnableScaling = nScaling;
    tag.m_Scaling = scaling;
    tag.m_nSaveToHistory = nHistory;
    tag.m_bWritable = nWritable;
    tag.m_bDigital = nDigital;
    tag.m_strInactiveText = strInactive;
    tag.m_strActiveText = strActive;
    tag.m_StateTexts += states;
    // Runs once the object type and the copied number are in place, so that the tag gets its own
    // instance number and does not share that of the tag it was copied from.
    tag.AssignInstance();
    return true;
}

// Writes the name, the node's own fields, a child count and then each child in full by calling
// itself. A group ends the recursion with its tags.
void WriteBinary(CBinaryWriter& writer, const CNode& node) {
    writer.WriteText(node.m_strName);
    switch (node.GetKind()) {
    case NODE_DRIVER: {
        const auto& driver = static_cast<const CDriver&>(node);
        writer.WriteText(driver.m_strPluginName);
        writer.WriteInt(driver.m_nPluginType);
        writer.WriteInt(driver.m_nPollingTime);
        // The channels of another kind of driver are left out and counted as 0, which is what
        // ReadDriver expects for such a type.
        const bool bChannels =
            driver.m_nPluginType == PLUGIN_NETWORK || driver.m_nPluginType == PLUGIN_SERIAL;
        writer.WriteInt(bChannels ? static_cast<std::int32_t>(driver.m_Children.size()) : 0);
        if (bChannels) {
            for (const CNode* pChannel : driver.m_Children)
                WriteBinary(writer, *pChannel);
        }
        return;
    }
    case NODE_CHANNEL:
        if (node.GetPluginType() == PLUGIN_SERIAL) {
            const auto& channel = static_cast<const CSerialPortChannel&>(node);
            writer.WriteInt(channel.m_nPort);
            writer.WriteInt(channel.m_nBaud);
            writer.WriteShort(channel.m_nDataBits);
            writer.WriteShort(channel.m_nStop);
            writer.WriteShort(channel.m_nParity);
            writer.WriteInt(channel.m_nFlow);
            writer.WriteInt(channel.m_nTimeOut);
        } else {
            const auto& channel = static_cast<const CNetWorkChannel&>(node);
            writer.WriteText(channel.m_strIP);
            writer.WriteInt(channel.m_nPort);
            writer.WriteInt(channel.m_nTimeOut);
        }
        writer.WriteInt(static_cast<std::int32_t>(node.m_Children.size()));
        for (const CNode* pDevice : node.m_Children)
            WriteBinary(writer, *pDevice);
        return;
    case NODE_DEVICE: {
        const auto& device = static_cast<const CDevice&>(node);
        WriteTags(writer, device.m_Tags);
        writer.WriteText(device.m_strStationID);
        writer.WriteInt(device.m_nIntervalDelay);
        writer.WriteInt(device.m_nWriteDelay);
        writer.WriteInt(static_cast<std::int32_t>(device.m_Children.size()));
        for (const CNode* pGroup : device.m_Children)
            WriteBinary(writer, *pGroup);
        for (int nValue :
             {device.m_nWordAdjacentSpan, device.m_nWordMaxSpan, device.m_nBitAdjacentSpan,
              device.m_nBitMaxSpan, device.m_nWordSwap, device.m_nDWordSwap, device.m_nFloatSwap})
            writer.WriteInt(nValue);
        return;
    }
    default:
        WriteTags(writer, static_cast<const CGroup&>(node).m_Tags);
        return;
    }
}

bool ReadBinary(CBinaryReader& reader, CNode& node, const CPasteContext& context) {
    switch (node.GetKind()) {
    case NODE_DRIVER:
        return ReadDriver(reader, static_cast<CDriver&>(node), context);
    case NODE_CHANNEL:
        // The class of the object decides, not the bytes: the caller must already have made the
        // kind of channel that the block holds.
        if (auto* pSerial = dynamic_cast<CSerialPortChannel*>(&node))
            return ReadSerialChannel(reader, *pSerial, context);
        return ReadNetWorkChannel(reader, static_cast<CNetWorkChannel&>(node), context);
    case NODE_DEVICE:
        return ReadDevice(reader, static_cast<CDevice&>(node), context);
    default:
        return ReadName(reader, node, context) && ReadTags(reader, static_cast<CGroup&>(node));
    }
}
