// Host threads and the server's worker on the same object tables. Run under ThreadSanitizer in CI.
#include "object_table.h"
#include "server_app.h"
#include "variant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tessovane {
namespace {

constexpr int kSlots = 256;

// Host threads bind, unbind, rename and now and then resize while a worker thread numbers the table
// and walks its object list under the database lock, as a server start and a read of the object list
// do. Every numbering must be consistent with the table it saw.
TEST(TablesThreads, HostThreadsBindWhileWorkerNumbers) {
    CServerApp app;
    ObjectDatabase& db = app.Objects();
    auto prepare = [&] { // the host's set-up: size the table and keep slot 0 bound
        ObjectDbLock lock(db);
        db.analogInputs.Resize(kSlots);
        db.analogInputs.SetTagHandle(0, 1);
    };
    prepare();

    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (int h = 0; h < 3; ++h) {
        hosts.emplace_back([&, h] {
            std::mt19937 random(h + 1);
            const std::string name = "Tag" + std::to_string(h);
            for (int i = 0; i < 3000 && !stop.load(); ++i) {
                const int slot = 1 + static_cast<int>(random() % (kSlots - 1));
                app.SetTagHandle(kAnalogInput, slot, (random() % 2) ? TagHandle(0x1000 + i) : 0);
                (void)app.GetTagHandle(6, slot); // another table, by its alias
                {
                    ObjectDbLock lock(db);
                    db.analogInputs.SetObjectName(static_cast<uint32_t>(slot), name.c_str());
                }
                if (h == 0 && i % 500 == 499) {
                    ObjectDbLock lock(db);
                    app.SetObjectSize(kAnalogInput, kSlots);
                    db.analogInputs.SetTagHandle(0, 1);
                }
            }
        });
    }

    std::thread worker([&] {
        for (int pass = 0; pass < 400; ++pass) {
            ObjectDbLock lock(db);
            CObjectTable& table = db.analogInputs;
            const int32_t count = table.Number();
            ASSERT_GT(count, 0) << "slot 0 is always bound";
            int32_t bound = 0;
            for (uint32_t slot = 0; slot < table.SlotCount(); ++slot)
                bound += table.GetTagHandle(slot) != 0;
            ASSERT_EQ(count, bound);
            uint32_t previous = 0;
            for (int32_t k = 0; k < count; ++k) {
                const uint32_t instance = table.IndexToInstance(static_cast<uint32_t>(k));
                ASSERT_EQ(table.Slot(instance)->denseIndex, k);
                ASSERT_NE(table.GetTagHandle(instance), 0u);
                ASSERT_TRUE(k == 0 || instance > previous) << "the object list is in slot order";
                previous = instance;
                const std::string* name = table.ObjectName(instance);
                ASSERT_NE(name, nullptr);
                ASSERT_FALSE(name->empty());
            }
        }
    });
    worker.join();
    stop = true;
    for (std::thread& host : hosts)
        host.join();
}

// The lock is recursive: a host function called on a thread that already holds it (as a callback would
// if it ran inside a locked operation) must pass, while a host thread that wants the lock at the same
// time waits for it. The worker itself calls the callbacks with no lock held (test_host_callbacks).
void ReenterFromCallback(int, int instance, int value) {
    theApp.SetTagHandle(kBinaryValue, instance, value);
}

TEST(TablesThreads, CallbackMayCallTheHostInterface) {
    ObjectDatabase& db = theApp.Objects();
    ASSERT_EQ(theApp.SetObjectSize(kBinaryValue, 8), 1);
    theApp.EnableBACnetWriteNotify(ReenterFromCallback);

    std::promise<void> done;
    std::atomic<bool> hostStarted{false};
    std::thread host;
    std::thread worker([&] {
        ObjectDbLock lock(db); // the worker handles a write request
        host = std::thread([&] {
            hostStarted = true;
            theApp.SetTagHandle(kBinaryValue, 2, 0x22); // waits for the worker's request to end
        });
        while (!hostStarted.load())
            std::this_thread::yield();
        theApp.NotifyWrite(kBinaryValue, 3, 0x33, MakeUI1Variant(1));
        EXPECT_EQ(db.binaryValues.GetTagHandle(3), 0x33u);
        done.set_value();
    });
    if (done.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "a call from inside a callback waited for its own thread\n");
        std::_Exit(1);
    }
    worker.join();
    host.join();
    EXPECT_EQ(theApp.GetTagHandle(kBinaryValue, 2), 0x22u);
    theApp.EnableBACnetWriteNotify(nullptr);
}

} // namespace
} // namespace tessovane
