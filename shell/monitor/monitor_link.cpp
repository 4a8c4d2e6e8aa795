#include "monitor_link.h"

#include "event_log.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>

namespace ws = ombrelux::webservice;

namespace {

// The helpers' results of a call that found no connection, and of one whose connection ended before
// the reply was complete.
constexpr int kNoConnection = 28;
constexpr int kConnectionEnded = -1;

} // namespace

QString CMonitorLink::FailureReason(const ws::CallFailure& failure) {
    if (failure.systemError == ECONNREFUSED)
        return LoadString(IDS_CALL_REFUSED);
    if (failure.timedOut || failure.systemError == ETIMEDOUT)
        return LoadString(IDS_CALL_TIMED_OUT);
    if (failure.result >= 100 && failure.result < 600)
        return FormatMessage(LoadString(IDS_CALL_HTTP_STATUS), {QString::number(failure.result)});
    if (failure.result == kConnectionEnded)
        return LoadString(IDS_CALL_NO_ANSWER);
    if (failure.result == kNoConnection)
        return failure.systemError ? FormatMessage(LoadString(IDS_CALL_NO_CONNECTION_BECAUSE),
                                                   {QString::fromLocal8Bit(std::strerror(failure.systemError))})
                                   : LoadString(IDS_CALL_NO_CONNECTION);
    return FormatMessage(LoadString(IDS_CALL_ERROR_CODE), {QString::number(failure.result)});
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
        m_nFirstFailure = 0;
        m_nFailed = 0;
        return;
    }
    ++m_nFailed;
    if (m_nFirstFailure == 0)
        m_nFirstFailure = nNow;
    if (m_nFailingSince != 0 || nNow - m_nFirstFailure < m_nGraceMs)
        return;
    m_nFailingSince = m_nFirstFailure;
    LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_WEB_SERVICE_FAILED), {strEndpointText}) +
                            QStringLiteral(" (") + FailureReason(result) + QLatin1Char(')'));
}
