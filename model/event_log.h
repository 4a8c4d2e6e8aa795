// The event-log sink: any thread may log a line; the event view drains the pending lines on the main
// thread (every 100 ms). Lines wait in a bounded queue, so logging works, and memory stays bounded, while
// no view is attached: beyond the capacity the oldest pending lines are dropped.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <vector>

// Log levels.
enum : int {
    LOG_INFORMATION = 0,
    LOG_ERROR = 1,
    LOG_FRAME_SENT = 2,
    LOG_FRAME_RECEIVED = 3,
};

struct CEventLogLine {
    int nLevel = LOG_INFORMATION;
    QString strText;
    QDateTime time; // when the line was logged, in UTC (reading the local zone per line costs a file check)
};

// The most lines that wait for the view; the view itself keeps at most as many rows.
inline constexpr std::size_t EVENT_LOG_CAPACITY = 1024;

void LogEvent(int nLevel, const QString& strText);
// Logs the text of a string id in the current interface language.
void LogEventId(int nLevel, unsigned nStringId);

// Takes every pending line, oldest first. Called by the event view on the main thread.
std::vector<CEventLogLine> DrainEventLog();
// The number of pending lines dropped because the queue was full, since the last call.
std::size_t TakeDroppedEventCount();
