// The event-log sink: any thread logs, the view drains; the queue is bounded while nobody drains.
#include "event_log.h"
#include "string_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(EventLog, KeepsLinesInOrderWithLevelAndText) {
    // The queue and the drop counter are shared by all tests of the program, so both are emptied
    // before counting.
    DrainEventLog();
    TakeDroppedEventCount();
    LogEvent(LOG_INFORMATION, QStringLiteral("first"));
    LogEventId(LOG_INFORMATION, IDS_LINK_BACNET_SUCCEED);
    LogEvent(LOG_FRAME_SENT, QStringLiteral("01 03 00 00"));
    const std::vector<CEventLogLine> lines = DrainEventLog();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].strText, QStringLiteral("first"));
    EXPECT_EQ(lines[1].strText, QStringLiteral("Succeed to link BACnet Object!"));
    EXPECT_EQ(lines[1].nLevel, LOG_INFORMATION);
    EXPECT_EQ(lines[2].nLevel, LOG_FRAME_SENT);
    EXPECT_TRUE(lines[0].time.isValid());
    EXPECT_TRUE(DrainEventLog().empty());
}

TEST(EventLog, DropsOldestLinesBeyondCapacityWhenNotDrained) {
    DrainEventLog();
    TakeDroppedEventCount();
    // The texts run from 0 to capacity + 9. The ten oldest, 0 to 9, are pushed out, so the first
    // line kept is "10" and the drop count is 10.
    const int nTotal = static_cast<int>(EVENT_LOG_CAPACITY) + 10;
    for (int i = 0; i < nTotal; ++i)
        LogEvent(LOG_ERROR, QString::number(i));
    const std::vector<CEventLogLine> lines = DrainEventLog();
    ASSERT_EQ(lines.size(), EVENT_LOG_CAPACITY);
    EXPECT_EQ(lines.front().strText, QStringLiteral("10"));
    EXPECT_EQ(lines.back().strText, QString::number(nTotal - 1));
    EXPECT_EQ(TakeDroppedEventCount(), 10u);
}

TEST(EventLog, ManyThreadsLogWhileTheViewDrains) {
    DrainEventLog();
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogEvent(LOG_INFORMATION, QStringLiteral("%1:%2").arg(t).arg(i));
        });
    }
    std::vector<CEventLogLine> all;
    // These rounds run alongside the writers and may end before them, so lines can still be queued
    // afterwards.
    for (int round = 0; round < 50; ++round) {
        for (CEventLogLine& line : DrainEventLog())
            all.push_back(std::move(line));
    }
    for (std::thread& writer : writers)
        writer.join();
    // Only after the joins can no more lines arrive; this last drain completes the 4 * 200 = 800
    // lines. The total holds only while the queue never overflows between drains.
    for (CEventLogLine& line : DrainEventLog())
        all.push_back(std::move(line));
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kLines));
    // Each writer's lines arrive in the order it logged them.
    std::vector<int> next(kThreads, 0);
    for (const CEventLogLine& line : all) {
        const QStringList parts = line.strText.split(QLatin1Char(':'));
        const int t = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), next[t]++);
    }
}

} // namespace
