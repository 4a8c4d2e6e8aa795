// The project tree: drivers, channels, devices and groups.
#pragma once

#include "tag.h"
#include "xml_io.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <vector>

class CNode;
class CDriver;
class CChannel;
class CDevice;
class CGroup;

enum : int { NODE_DRIVER = 0, NODE_CHANNEL = 1, NODE_DEVICE = 2, NODE_GROUP = 3 };
enum : int { PLUGIN_NETWORK = 1, PLUGIN_SERIAL = 2 };

// Child nodes in insertion order. The list never deletes its nodes; their owner does.
class CNodeList {
public:
    bool Add(CNode* pNode);
    CNode* FindByName(const QString& strName) const;
    bool MakeUniqueName(QString& strName) const;
    bool Remove(CNode* pNode);

    qsizetype size() const { return m_Nodes.size(); }
    bool isEmpty() const { return m_Nodes.isEmpty(); }
    CNode* at(qsizetype i) const { return m_Nodes.at(i); }
    CNode* takeFirst() { return m_Nodes.takeFirst(); }
    auto begin() const { return m_Nodes.begin(); }
    auto end() const { return m_Nodes.end(); }

private:
    QList<CNode*> m_Nodes;
};

class CNode {
public:
    CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;
    virtual ~CNode() = default;

    virtual int GetKind() const = 0;
    // The driver above this node (a driver gives itself); null for the document's variable device.
    virtual CDriver* GetDriver() const;
    virtual void LoadXml(const pugi::xml_node& element) = 0;
    virtual void SaveXml(pugi::xml_node element, CXmlIds& ids) = 0;
    // The dotted path with a trailing dot: driver, channel, device and group names, each with a dot.
    virtual QString GetFullPath() const;
    // GetFullPath() followed by strLast, made in one piece (the item name of a tag of this node).
    QString GetFullPathWith(QStringView strLast) const;
    virtual CChannel* GetChannel() const { return nullptr; }
    virtual CDevice* GetDevice() const { return nullptr; }
    virtual bool MakeUniqueTagName(QString&) const { return false; }

    CNode* FindChild(const QString& strName) const { return m_Children.FindByName(strName); }
    int GetPluginType() const;
    // True for a node that is its own parent (a driver, the variable device): the top of a walk.
    bool IsTop() const { return m_pParent == nullptr || m_pParent == this; }

    CNode* m_pParent = nullptr; // not owned; a driver is its own parent
    CNodeList m_Children;       // owned
    QString m_strName;
    void* m_pTreeItem = nullptr; // the project tree view's item, if any
};

struct CRegisterDef {
    QString m_strDescription;
    int m_bIsDigital = 0;
    int m_bWritable = 0;
    int m_nRegID = 0;
    QString m_strRegName;
};

class CDriver : public CNode {
public:
    CDriver() { m_pParent = this; }
    ~CDriver() override;

    int GetKind() const override { return NODE_DRIVER; }
    void LoadXml(const pugi::xml_node& element) override;
    void SaveXml(pugi::xml_node element, CXmlIds& ids) override;

    const CRegisterDef* FindRegister(const QString& strRegName) const;
    const CRegisterDef* FindRegisterByID(int nRegID) const;
    CDevice* FindDeviceByStation(int nStation) const;
    void DeleteChannel(CChannel* pChannel, bool bDelete);
    void Stop();
    // Fills the register table and the defaults from the plug-in's description in the program's
    // Protocol folder; a missing or unreadable description leaves the table empty and the rest as it was.
    void LoadPluginDescription();
    static bool ReadBool(const char* pszText);

    QString m_strPluginName;
    int m_nPluginType = 0;
    std::vector<CRegisterDef> m_Registers;
    // Neither network nor serial: a plug-in type that the studio does not know.
    bool HasUnknownPluginType() const { return m_nPluginType != PLUGIN_NETWORK && m_nPluginType != PLUGIN_SERIAL; }
    // Keeps the status tag of a device of the unread channels (a `Tag` of the variables whose ItemID names
    // this driver) as it stands in the file.
    void KeepUnreadStatusTag(const pugi::xml_node& tag);
    // Writes the kept status tags into the variables, under the driver's present name and with IDs of
    // the file being written.
    void SaveUnreadStatusTags(pugi::xml_node vars, CXmlIds& ids) const;

    // The channels of a plug-in type that the studio does not know, as they stand in the file, and the
    // status tags of their devices: not read, and saved back while the type stays unknown, with only
    // their IDs (which readers ignore) renumbered.
    std::unique_ptr<pugi::xml_document> m_pUnreadChannels;
    std::unique_ptr<pugi::xml_document> m_pUnreadStatusTags;
    int m_nPollingTime = 1000;
    int m_nPort = 502;
    QString m_strIP = QStringLiteral("192.168.1.100");
    int m_nTimeOuts = 1000;
    int m_nBaudRate = 5; // index into 300 ... 115200
    int m_nDataBits = 1; // 0 = 7 bits, 1 = 8 bits
    int m_nFlowCtrl = 0;
    int m_nStopBit = 0;
    int m_nParity = 0;
    QString m_strStationID;
    int m_bShowSwap = 0;
    int m_nIntervalDelay = 50;
    int m_nWriteDelay = 0;
    int m_nAnalaogAdjacent = 0;
    int m_nAnalaogMax = 0;
    int m_nBinaryAdjacent = 0;
    int m_nBinaryMax = 0;
};

// The bit rates of a plug-in description's serial defaults, by index.
inline constexpr int DRIVER_BAUD_RATES[] = {300,   600,   1200,  2400,  4800,  9600,
                                            19200, 38400, 56000, 57600, 76800, 115200};

class CChannel : public CNode {
public:
    // Resets the live values below the channel, then deletes its devices.
    ~CChannel() override;

    int GetKind() const override { return NODE_CHANNEL; }
    CChannel* GetChannel() const override { return const_cast<CChannel*>(this); }
    void RemoveAllDevices(bool bDelete);
    void DeleteDevice(CDevice* pDevice, bool bDelete);
    void Stop();

protected:
    void LoadDevicesXml(const pugi::xml_node& channel);
    void SaveDevicesXml(pugi::xml_node channel, CXmlIds& ids);
};

class CNetWorkChannel : public CChannel {
public:
    CNetWorkChannel() { m_strName = QStringLiteral("Channel_"); }
    void LoadXml(const pugi::xml_node& element) override;
    void SaveXml(pugi::xml_node element, CXmlIds& ids) override;

    QString m_strIP = QStringLiteral("192.168.1.10");
    int m_nPort = 502;
    int m_nTimeOut = 100;
};

class CSerialPortChannel : public CChannel {
public:
    CSerialPortChannel() { m_strName = QStringLiteral("Channel_"); }
    void LoadXml(const pugi::xml_node& element) override;
    void SaveXml(pugi::xml_node element, CXmlIds& ids) override;

    int m_nPort = 0; // COM number - 1
    int m_nBaud = 9600;
    quint16 m_nDataBits = 8;
    quint16 m_nParity = 0;
    int m_nFlow = 0;
    quint16 m_nStop = 0;
    int m_nTimeOut = 1000;
};

class CGroup : public CNode {
public:
    // Deletes every tag (the project's tag count goes down by one each).
    ~CGroup() override;

    int GetKind() const override { return NODE_GROUP; }
    CChannel* GetChannel() const override;
    CDevice* GetDevice() const override;
    void LoadXml(const pugi::xml_node& element) override;
    void SaveXml(pugi::xml_node element, CXmlIds& ids) override;
    bool MakeUniqueTagName(QString& strName) const override { return m_Tags.MakeUniqueName(strName); }

    void AddTags(std::span<CTag* const> tags, bool bCountOnly);
    void RemoveTags(std::span<CTag* const> tags, bool bDelete);
    // Deletes the tags (with the flag) or resets their live values, here and in the child groups.
    void ClearTags(bool bDelete);
    CTag* FindTagByName(const QString& strName) const { return m_Tags.FindByName(strName); }
    // The first tag of this group, then of its child groups, with that register and address.
    CTag* FindTag(int nRegisterID, const QString& strAddress) const;
    bool MakeUniqueAddress(int nRegisterID, QString& strAddress) const;

    CTagList m_Tags; // owned
    // Set when LoadTagsXml found every tag name of the group distinct (while the names were at hand),
    // so that the sibling-name check after loading need not read them again; that check clears it.
    bool m_bTagNamesDistinct = false;

protected:
    void LoadTagsXml(const pugi::xml_node& tags);
    void SaveTagsXml(pugi::xml_node element, CXmlIds& ids);
    void DeleteAllTags();
};

class CDevice : public CGroup {
public:
    CDevice() = default;
    // Deletes the status tag, the groups and then the device's own tags.
    ~CDevice() override;

    int GetKind() const override { return NODE_DEVICE; }
    CChannel* GetChannel() const override;
    CDevice* GetDevice() const override { return const_cast<CDevice*>(this); }
    void LoadXml(const pugi::xml_node& element) override;
    void SaveXml(pugi::xml_node element, CXmlIds& ids) override;
    // Unique among the device's own tags; failing that, in the first of its groups where it can be.
    bool MakeUniqueTagName(QString& strName) const override;

    // Makes the device's status tag when it has none, and names it "$." + path + "CommStatus".
    void CreateStatusTag();
    // Replaces the status tag (the old one is deleted).
    void SetStatusTag(CTag* pTag);
    CTag* GetStatusTag() const { return m_pStatusTag; }
    CGroup* GetGroup(qsizetype i) const { return static_cast<CGroup*>(m_Children.at(i)); }

    // Makes one tag for a BACnet object that discovery found: application tag 12 (an object identifier)
    // with the value text "(type-name, instance)". The object type comes from the resolver set with
    // SetBACnetObjectTypeResolver; unknown and unsupported types, and objects the device already has,
    // make nothing. Takes the model lock, so discovery may call it from its own thread.
    void AddScannedObject(int nPluginType, int nAppTag, const QByteArray& value);

    QString m_strStationID = QStringLiteral("1");
    int m_nIntervalDelay = 25;
    int m_nWriteDelay = 25;
    int m_nWordAdjacentSpan = 2;
    int m_nWordMaxSpan = 32;
    int m_nBitAdjacentSpan = 2;
    int m_nBitMaxSpan = 64;
    int m_nWordSwap = 0;
    int m_nDWordSwap = 0;
    int m_nFloatSwap = 0;

private:
    void DeleteStatusTag();

    CTag* m_pStatusTag = nullptr; // owned
};

// The project's count of tags, internal variables and status tags.
extern int g_nTagCount;
void AdjustTagCount(int nDelta);

// The object type number of a BACnet object type name as the client library of the plug-in type
// (1 BACnet/IP, otherwise MS/TP) knows it, -1 for a name it does not know. Discovery sets it when it
// loads the libraries; until then every name is unknown.
using BACnetObjectTypeResolver = std::function<int(int nPluginType, const QString& strTypeName)>;
void SetBACnetObjectTypeResolver(BACnetObjectTypeResolver resolver);
