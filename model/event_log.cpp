/*
 * Passes log lines from the logging threads to the draining one through a single mutex-guarded
 * queue. LogEvent appends and counts what it drops; DrainEventLog and TakeDroppedEventCount lock
 * separately, so their two results are not one snapshot.
 */
#include "event_log.h"

#include "string_table.h"

#include <deque>
#include <mutex>

namespace {

struct PendingLines {
    std::mutex lock;
    std::deque<CEventLogLine> lines;
    std::size_t nDropped = 0;
};

PendingLines& Pending() {
    // Built on the first call, so logging also works during static initialization.
    static PendingLines pending;
    return pending;
}

} // namespace

void LogEvent(int nLevel, const QString& strText) {
    CEventLogLine line{nLevel, strText, QDateTime::currentDateTimeUtc()};
    PendingLines& pending = Pending();
    std::lock_guard<std::mutex> guard(pending.lock);
    if (pending.lines.size() >= EVENT_LOG_CAPACITY) {
        pending.lines.pop_front();
        ++pending.nDropped;
    }
    pending.lines.push_back(std::move(line));
}

void LogEventId(int nLevel, unsigned nStringId) {
    LogEvent(nLevel, LoadString(nStringId));
}

std::vector<CEventLogLine> DrainEventLog() {
    std::deque<CEventLogLine> taken;
    {
        PendingLines& pending = Pending();
        std::lock_guard<std::mutex> guard(pending.lock);
        // Swapping keeps the lock short; the vector is filled after its release.
        taken.swap(pending.lines);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

std::size_t TakeDroppedEventCount() {
    PendingLines& pending = Pending();
    std::lock_guard<std::mutex> guard(pending.lock);
    const std::size_t nDropped = pending.nDropped;
    pending.nDropped = 0;
    return nDropped;
}
