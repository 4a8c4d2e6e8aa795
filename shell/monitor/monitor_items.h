// The work items of the monitor: a read result to apply to its tag, a write to send, and a frame-log
// entry to show. Write items go through the write queue (CMonitorQueue); the monitor thread executes
// value and log items at once.
#pragma once

#include "local_time.h"

#include <QString>

#include <ctime>
#include <optional>

class CTag;
class IMonitorClient;

class CQueueItem {
public:
    enum Kind : int { KIND_TAG_VALUE = 1, KIND_TAG_WRITE = 2, KIND_LOG_MESSAGE = 3 };
    virtual ~CQueueItem() = default;
    virtual void Execute() = 0;
    virtual int Kind() const = 0;
};

// One read result. Execute looks the item name up in the document under the model lock and applies
// the value while monitoring is on; ApplyTo applies it to a tag the caller has already found (under the
// model lock). The time is the reply's timestamp in local time, else the time of construction.
class CTagValueItem : public CQueueItem {
public:
    CTagValueItem(QString strItemName, QString strValue, int nQuality, std::optional<std::time_t> timestamp);
    void Execute() override;
    int Kind() const override { return KIND_TAG_VALUE; }
    void ApplyTo(CTag& tag) const;

    QString m_strItemName;
    QString m_strValue;
    int m_nQuality = 0;
    CLocalTime m_Time;
};

// One write request: Execute sends it (WriteTagValue) and logs the outcome.
class CTagWriteItem : public CQueueItem {
public:
    CTagWriteItem() = default;
    CTagWriteItem(QString strItemName, QString strValue, IMonitorClient* pClient = nullptr)
        : m_strItemName(std::move(strItemName)), m_strValue(std::move(strValue)), m_pClient(pClient) {}
    void Execute() override;
    int Kind() const override { return KIND_TAG_WRITE; }

    QString m_strItemName;
    QString m_strValue;
    IMonitorClient* m_pClient = nullptr; // null: the default client
};

// One frame-log entry of the runtime: Execute writes it to the event log, as a sent frame when "TX"
// occurs in the source after its first character, as a received frame for "RX", as information for
// the source "Information", otherwise as an error (frames with the source before the message, the
// others with the message alone).
class CLogMessageItem : public CQueueItem {
public:
    void Execute() override;
    int Kind() const override { return KIND_LOG_MESSAGE; }

    QString m_strTime;
    QString m_strSource;
    QString m_strMessage;
};

// Sends one write to the service endpoint and logs the outcome: failed calls and items the far end
// refused (an error result) as errors with the item name that was queued, each accepted reply item as
// written. Runs on the queue thread.
void WriteTagValue(const QString& strItemName, const QString& strValue, IMonitorClient* pClient = nullptr);
