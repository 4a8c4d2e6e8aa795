/*
 * Turns read results, queued writes and runtime log entries into tag values, service calls and
 * event log lines. A read result finds its tag by name and changes it under the model lock. A
 * write takes no model lock here: it calls the client, waits for the reply and logs the outcome.
 */
#include "monitor_items.h"

#include "monitor_client.h"

#include "doc.h"
#include "event_log.h"
#include "string_table.h"
#include "tag.h"
#include "text_helpers.h"

#include <mutex>

namespace ws = ombrelux::webservice;

CTagValueItem::CTagValueItem(QString strItemName, QString strValue, int nQuality,
                             std::optional<std::time_t> timestamp)
    : m_strItemName(std::move(strItemName)), m_strValue(std::move(strValue)), m_nQuality(nQuality) {
    if (timestamp)
        m_Time.SetTime(&*timestamp);
    else
        m_Time.SetNow();
}

void CTagValueItem::ApplyTo(CTag& tag) const {
    tag.SetValue(m_strValue, static_cast<quint16>(m_nQuality), m_Time.Format(false));
}

void CTagValueItem::Execute() {
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    // A result can still arrive after monitoring was switched off or the document went away; it is
    // dropped here.
    if (!g_bMonitoring || !g_pDoc)
        return;
    if (CTag* pTag = g_pDoc->ResolveTagPath(m_strItemName))
        ApplyTo(*pTag);
}

void CTagWriteItem::Execute() {
    WriteTagValue(m_strItemName, m_strValue, m_pClient);
}

void CLogMessageItem::Execute() {
    const qsizetype nTx = m_strSource.indexOf(QLatin1String("TX"));
    const qsizetype nRx = m_strSource.indexOf(QLatin1String("RX"));
    // The position must be above 0: in "COM1 TX" it is 5, while -1 means absent and 0 means the
    // source begins with the letters, which does not count. TX is tried first, so a source holding
    // both is logged as sent.
    if (nTx > 0)
        LogEvent(LOG_FRAME_SENT, m_strSource + m_strMessage);
    else if (nRx > 0)
        LogEvent(LOG_FRAME_RECEIVED, m_strSource + m_strMessage);
    else if (m_strSource == QLatin1String("Information"))
        LogEvent(LOG_INFORMATION, m_strMessage);
    else
        LogEvent(LOG_ERROR, m_strMessage);
}

void WriteTagValue(const QString& strItemName, const QString& strValue, IMonitorClient* pClient) {
    IMonitorClient& client = pClient ? *pClient : DefaultMonitorClient();
    std::vector<ws::WrittenItem> replied;
    const int rc = client.Write(GetServiceUrl(), strItemName.toStdString(), strValue.toStdString(), replied);
    // rc tells only whether the call itself went through; refusals of single items come in the
    // reply and are sorted out below.
    if (rc != 0) {
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_WRITE_VALUE_FAILED), {strItemName}));
        return;
    }
    for (const ws::WrittenItem& item : replied) {
        if (ws::IsErrorResult(item.resultId)) {
            LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_WRITE_VALUE_REFUSED),
                                              {strItemName, QString::fromStdString(item.resultId)}));
        } else {
            LogEvent(LOG_INFORMATION, FormatMessage(LoadString(IDS_WRITE_VALUE_SUCCEED),
                                                    {QString::fromStdString(item.itemName)}));
        }
    }
}
