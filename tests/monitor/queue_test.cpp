// The write queue and its items: first-in first-out order behind a write in progress, the outcome of
// each write in the event log, writes left at the stop, and the limit on queued value updates.
#include "monitor_support.h"

#include "monitor_queue.h"

#include "tag.h"

namespace ws = ombrelux::webservice;

// The gate is locked before the queue starts, so the first write stays inside the client while the
// other two queue up behind it. The order checked at the end is therefore that of a real backlog,
// not of three writes that each found the queue empty.
TEST_F(MonitorTest, WritesLeaveInTheOrderTheyWereMadeBehindOneInProgress) {
    FakeClient client;
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    client.onWrite = [&gate](const std::string& name, const std::string&,
                             std::vector<ws::WrittenItem>& replied) {
        // Later writes pass here too, but by then the test has unlocked the gate.
        std::lock_guard<std::mutex> wait(gate); // the first write waits here until the test lets go
        // An empty result text beside the name counts as success, and the name given here is the
        // one the log line shows.
        replied.push_back({name, std::string()});
        return 0;
    };
    CMonitorQueue queue;
    queue.Start();
    queue.AddWriteRequest(QStringLiteral("A.B.C.T"), QStringLiteral("1"), &client);
    // This wait ends while the gate is still held, so it relies on the fake client recording a
    // write before it calls onWrite.
    ASSERT_TRUE(client.WaitUntil([&] { return client.writes.size() == 1; }));
    queue.AddWriteRequest(QStringLiteral("A.B.C.T"), QStringLiteral("0"), &client);
    queue.AddWriteRequest(QStringLiteral("A.B.C.T"), QStringLiteral("42"), &client);
    held.unlock();
    ASSERT_TRUE(client.WaitUntil([&] { return client.writes.size() == 3; }));
    // The third write is recorded before its reply has been handled, so the log is read only after
    // the stop.
    queue.Stop();
    EXPECT_EQ(client.writes, (std::vector<std::string>{"A.B.C.T=1", "A.B.C.T=0", "A.B.C.T=42"}));
    EXPECT_EQ(TakeLogTexts(LOG_INFORMATION),
              QStringList(3, QStringLiteral("'A.B.C.T' succeed to write value!")));
}

TEST_F(MonitorTest, WriteOutcomesAreLoggedFailuresWithTheQueuedName) {
    struct Case {
        int nRc;
        std::vector<ws::WrittenItem> replied;
        int nLevel;
        QStringList texts;
    };
    // Return code and replied result decide together. With code 0, an empty or S_CLAMP result is a
    // success logged under the replied name, E_BADTYPE is a refusal logged under the queued name,
    // and no replied item logs nothing. Code 28 fails without any item.
    const std::vector<Case> cases = {
        {0, {{"Reply.Name", ""}}, LOG_INFORMATION, {"'Reply.Name' succeed to write value!"}},
        {0, {{"Reply.Name", "S_CLAMP"}}, LOG_INFORMATION, {"'Reply.Name' succeed to write value!"}},
        {0, {}, LOG_INFORMATION, {}},
        {28, {}, LOG_ERROR, {"'Queued.Name' failed to write value!"}},
        {0,
         {{"Reply.Name", "E_BADTYPE"}},
         LOG_ERROR,
         {"'Queued.Name' failed to write value: the runtime refused it (E_BADTYPE)!"}},
    };
    for (const Case& c : cases) {
        FakeClient client;
        client.onWrite = [&c](const std::string&, const std::string&, std::vector<ws::WrittenItem>& replied) {
            replied = c.replied;
            return c.nRc;
        };
        // The item runs directly on this thread, with no queue involved, so its log lines are
        // there as soon as Execute returns.
        CTagWriteItem item(QStringLiteral("Queued.Name"), QStringLiteral("1"), &client);
        item.Execute();
        // Draining in each pass leaves the log empty for the next case.
        std::vector<CEventLogLine> lines = DrainEventLog();
        QStringList texts;
        for (const CEventLogLine& line : lines) {
            EXPECT_EQ(line.nLevel, c.nLevel);
            texts << line.strText;
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(MonitorTest, WritesStillQueuedAtTheStopAreLoggedAsNotSent) {
    FakeClient client;
    CMonitorQueue queue; // never started: nothing is sent
    queue.AddWriteRequest(QStringLiteral("A.B.C.X"), QStringLiteral("1"), &client);
    queue.AddWriteRequest(QStringLiteral("A.B.C.Y"), QStringLiteral("2"), &client);
    // Stop empties the queue even though nothing was started, and logs one error for each write,
    // in queue order.
    queue.Stop();
    EXPECT_TRUE(client.writes.empty());
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(TakeLogTexts(LOG_ERROR),
              (QStringList{"'A.B.C.X' was not written: the studio closed before the value was sent!",
                           "'A.B.C.Y' was not written: the studio closed before the value was sent!"}));
}

TEST_F(MonitorTest, PopDropsOnlyValueUpdatesBeyondTheLimit) {
    CMonitorQueue queue;
    for (int i = 0; i < 300; ++i)
        queue.Add(std::make_unique<CTagValueItem>(QStringLiteral("V"), QString::number(i), 14, std::nullopt));
    queue.AddWriteRequest(QStringLiteral("W1"), QStringLiteral("1"));
    for (int i = 0; i < 10; ++i)
        queue.Add(std::make_unique<CTagValueItem>(QStringLiteral("V"), QString::number(i), 14, std::nullopt));
    std::unique_ptr<CQueueItem> pItem;
    // 311 - 256 = 55 updates go, numbers 0 to 54. Number 55 is then taken, which leaves 255 items.
    ASSERT_TRUE(queue.Pop(pItem));
    // 311 queued: value updates at the head go until 256 are left, then the head is taken.
    EXPECT_EQ(pItem->Kind(), CQueueItem::KIND_TAG_VALUE);
    EXPECT_EQ(queue.Count(), 255u);
    int nWrites = 0;
    // What remains is updates 56 to 299, the write and the ten later updates: 244 + 1 + 10 = 255.
    // The loop ends because Pop returns false on an empty queue.
    while (queue.Pop(pItem))
        nWrites += pItem->Kind() == CQueueItem::KIND_TAG_WRITE;
    EXPECT_EQ(nWrites, 1);
    // 300 writes are all kept.
    for (int i = 0; i < 300; ++i)
        queue.AddWriteRequest(QStringLiteral("W"), QString::number(i));
    int nTaken = 0;
    while (queue.Pop(pItem))
        ++nTaken;
    // 300 is above the limit of 256, yet no write is dropped, because only value updates may be.
    EXPECT_EQ(nTaken, 300);
}

TEST_F(MonitorTest, ValueItemAppliesToTheNamedTagOnlyWhileMonitoring) {
    Load(MakeProject(1));
    CTag* pTag = m_pDoc->ResolveTagPath(QStringLiteral("Drv.Net.Dev.T0000"));
    ASSERT_NE(pTag, nullptr);
    // Monitoring is still off here, so the update is discarded. It isn't kept for later either:
    // the count below ends at 1, not 2.
    CTagValueItem(QStringLiteral("Drv.Net.Dev.T0000"), QStringLiteral("3"), 14, std::nullopt).Execute();
    EXPECT_EQ(pTag->GetUpdateCount(), 0u);
    g_bMonitoring = 1;
    CTagValueItem(QStringLiteral("Drv.Net.Dev.T0000"), QStringLiteral("3"), 14, std::nullopt).Execute();
    // An update for a name the project lacks must leave T0000 as it is, so the value stays 3.
    CTagValueItem(QStringLiteral("Drv.Net.Dev.Other"), QStringLiteral("4"), 14, std::nullopt).Execute();
    EXPECT_EQ(pTag->GetRawValue(), "3");
    EXPECT_EQ(pTag->GetUpdateCount(), 1u);
}
