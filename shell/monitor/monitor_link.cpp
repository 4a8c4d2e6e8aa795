/*
 * Condenses the stream of call results into one outage record and two log entries, one at its
 * start and one at its end. Failures are counted from the first one, but become an outage only
 * after the grace time.
 */
#include "monitor_link.h"

#include "call_failure.h"
#include "event_log.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QDateTime>

namespace ws = ombrelux::webservice;

QString CMonitorLink::FailureReason(const ws::CallFailure& failure) {
    return CallFailureReason(failure);
}

QString CMonitorLink::NotCurrentText(qint64 nSince) {
    return FormatMessage(LoadString(IDS_VALUES_NOT_CURRENT),
                         {QDateTime::fromMSecsSinceEpoch(nSince).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
}

void CMonitorLink::OnCallResult(const std::string& strEndpoint, const ws::CallFailure& result) {
    const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
    const QString strEndpointText = QString::fromStdString(strEndpoint);
    if (result.result == 0) {
        if (const qint64 nSince = m_nFailingSince; nSince != 0) {
            LogEvent(LOG_INFORMATION,
                     FormatMessage(LoadString(IDS_WEB_SERVICE_ANSWERS_AGAIN),
                                   {strEndpointText, QString::number(m_nFailed),
                                    QDateTime::fromMSecsSinceEpoch(nSince).toString(QStringLiteral("HH:mm:ss"))}));
            m_nFailingSince = 0;
        }
        // Also done when no outage was open, so a short failure leaves no trace and the next one
        // gets the full grace time.
        m_nFirstFailure = 0;
        m_nFailed = 0;
        return;
    }
    ++m_nFailed;
    if (m_nFirstFailure == 0)
        m_nFirstFailure = nNow;
    // With a grace of 2000 ms and a first failure at 10000, a failure at 11500 stays silent and
    // one at 12000 opens the outage, dated back to 10000.
    if (m_nFailingSince != 0 || nNow - m_nFirstFailure < m_nGraceMs)
        return;
    m_nFailingSince = m_nFirstFailure;
    LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_WEB_SERVICE_FAILED), {strEndpointText}) +
                            QStringLiteral(" (") + FailureReason(result) + QLatin1Char(')'));
}
