// The object tables: one table of slots per object type, slot i holding the record of instance i.
//
// The tables are shared by the host's threads (through the exports) and the server's worker thread.
// Every operation on a table or on one of its records runs under the object database lock
// (ObjectDbLock). The worker takes it for each access (a read request holds it across all its reads, which
// run no host code) and never holds it while it calls the host's callbacks, so a callback may call the
// library and may wait for host threads that do. The lock is recursive so that an operation may call
// another one that locks too; taking it again costs no atomic operation.
#pragma once

#include "objects.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessovane {

// BACnet object type numbers of the tables.
enum : uint32_t {
    kAnalogInput = 0,
    kAnalogOutput = 1,
    kAnalogValue = 2,
    kBinaryInput = 3,
    kBinaryOutput = 4,
    kBinaryValue = 5,
    kDevice = 8,
    kMultiStateInput = 13,
    kMultiStateOutput = 14,
    kMultiStateValue = 19,
    kTrendLog = 20,
};

// The BACnet object type that a host's type argument names: its low 16 bits, with the aliases
// 6, 7 and 8 read as 13, 14 and 19. Unknown codes are passed on unchanged (no table has them).
uint32_t HostObjectType(int typeArgument);

class CObjectTable {
public:
    using RecordFactory = std::function<std::unique_ptr<ObjectRecord>()>;

    // The largest number of slots a table takes.
    static constexpr int64_t kMaxSlots = 65535;

    // outOfServiceWhenMissing: what GetOutOfService gives for an instance outside the table.
    CObjectTable(uint32_t objectType, std::string namePrefix, RecordFactory factory,
                 bool outOfServiceWhenMissing = false);
    virtual ~CObjectTable();
    CObjectTable(const CObjectTable&) = delete;
    CObjectTable& operator=(const CObjectTable&) = delete;

    uint32_t ObjectType() const { return m_objectType; }
    const std::string& NamePrefix() const { return m_namePrefix; }

    // The record of an instance, or null when the instance is not below the number of slots.
    ObjectRecord* Slot(uint32_t instance) const {
        return instance < m_slots.size() ? m_slots[instance].get() : nullptr;
    }
    uint32_t SlotCount() const { return static_cast<uint32_t>(m_slots.size()); }

    // Throws every record away and creates count default records. A negative count or one above
    // kMaxSlots, or memory that cannot be had, is refused: false, and the table stays as it was.
    // The object count is left as it is; the next numbering sets it.
    bool Resize(int64_t count);

    // Numbering at server start: bound slots get dense indexes 0, 1, 2 ... in slot order, the
    // others -1; the object count becomes the number of bound slots. A table without any bound
    // slot is emptied (0 slots). Gives the object count.
    int32_t Number();
    // The number of bound slots found by the last numbering.
    int32_t ObjectCount() const { return m_objectCount; }
    // The instance of the slot whose dense index is index, searching upward from slot index; index
    // itself when no slot carries it.
    uint32_t IndexToInstance(uint32_t index) const;

    // Host-side operations common to all object types; "missing" is an instance outside the table.
    TagHandle GetTagHandle(uint32_t instance) const;          // 0 when missing or not an I/O table
    bool SetTagHandle(uint32_t instance, TagHandle handle);   // false when missing
    bool GetOutOfService(uint32_t instance) const;            // outOfServiceWhenMissing when missing
    bool SetOutOfService(uint32_t instance, bool flag);       // false when missing
    bool SetObjectName(uint32_t instance, const char* text);  // false when missing or text is null
    bool SetDescription(uint32_t instance, const char* text); // false when missing or text is null

    // The object name and description; an empty text is replaced by the default, the name prefix
    // followed by the instance in decimal (analog input 12: "AI12"), which is stored into the record.
    // Null when missing. The pointer stays valid until the text or the table changes.
    const std::string* ObjectName(uint32_t instance);
    const std::string* Description(uint32_t instance);

protected:
    std::string DefaultName(uint32_t instance) const;

private:
    const std::string* TextWithDefault(uint32_t instance, std::string ObjectRecord::*text);

    uint32_t m_objectType;
    std::string m_namePrefix;
    RecordFactory m_factory;
    bool m_outOfServiceWhenMissing;
    std::vector<std::unique_ptr<ObjectRecord>> m_slots;
    int32_t m_objectCount = 0;
};

// A table of one record type, giving typed access to its slots.
template <class Record> class ObjectTable : public CObjectTable {
public:
    ObjectTable(uint32_t objectType, std::string namePrefix, bool outOfServiceWhenMissing = false)
        : CObjectTable(
              objectType, std::move(namePrefix), [] { return std::make_unique<Record>(); },
              outOfServiceWhenMissing) {}

    Record* Slot(uint32_t instance) const { return static_cast<Record*>(CObjectTable::Slot(instance)); }
};

// The ten object tables of the library and the one lock that serialises them.
class ObjectDatabase {
public:
    // The table of a BACnet object type (0-5, 13, 14, 19, 20); null for any other type.
    CObjectTable* Table(uint32_t objectType);
    // The table of an input, output or value type (0-5, 13, 14, 19); null for any other type.
    CObjectTable* IoTable(uint32_t objectType);
    // Every table, in BACnet type order.
    std::array<CObjectTable*, 10> Tables();

    std::recursive_mutex& Mutex() { return m_mutex; }

    ObjectTable<AnalogInputObject> analogInputs{kAnalogInput, "AI"};
    ObjectTable<AnalogOutputObject> analogOutputs{kAnalogOutput, "AO"};
    ObjectTable<AnalogValueObject> analogValues{kAnalogValue, "AV"};
    ObjectTable<BinaryInputObject> binaryInputs{kBinaryInput, "BI"};
    ObjectTable<BinaryOutputObject> binaryOutputs{kBinaryOutput, "BO", true};
    ObjectTable<BinaryValueObject> binaryValues{kBinaryValue, "BV"};
    ObjectTable<MultiStateInputObject> multiStateInputs{kMultiStateInput, "MSI"};
    ObjectTable<MultiStateOutputObject> multiStateOutputs{kMultiStateOutput, "MSO"};
    ObjectTable<MultiStateValueObject> multiStateValues{kMultiStateValue, "MSV"};
    ObjectTable<TrendLogObject> trendLogs{kTrendLog, "Trend Log "};

private:
    std::recursive_mutex m_mutex;
};

// Holds the object database lock for its lifetime. Take it around every operation on a table or a
// record; a thread that already holds it may take it again.
class ObjectDbLock {
public:
    explicit ObjectDbLock(ObjectDatabase& db) : m_lock(db.Mutex()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

} // namespace tessovane
