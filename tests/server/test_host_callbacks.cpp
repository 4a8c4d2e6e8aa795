// The host's callbacks and the server's life as a host lives it: a write callback that waits for another
// host thread calling the library, the device-instance notification of every server start, and
// unloading the library while its server runs. Enters a network namespace of its own (the server opens
// real sockets); CI also runs it under ThreadSanitizer.
// GCC 12 reports a false out-of-bounds copy inside std::vector::insert once the request builders are
// inlined (as in cov_test_support.h).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include "private_loopback.h"
#include "stack_test_support.h"

#include "server_app.h"
#include "server_thread.h"
#include "service_handlers.h"
#include "tessovane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tessovane;
using namespace tessovane::test;

namespace {

ValueCell Cell(float value) {
    ValueCell cell;
    std::memcpy(&cell, &value, sizeof cell);
    return cell;
}

// A host whose write callback hands work to one of its own threads and waits until that thread has
// called into the library.
struct WaitingHost {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool hostDone = false;
    bool waitEnded = false;      // the callback saw the host thread finish
    std::size_t sentBefore = 99; // frames the server had sent when the callback ran
    RecordingDatalink* datalink = nullptr;

    static WaitingHost*& Instance() {
        static WaitingHost* host = nullptr;
        return host;
    }
    static void OnWrite(int, int, int) {
        WaitingHost& host = *Instance();
        std::unique_lock<std::mutex> lock(host.mutex);
        host.sentBefore = host.datalink->sent.size();
        host.asked = true;
        host.changed.notify_all();
        host.waitEnded = host.changed.wait_for(lock, std::chrono::seconds(5), [&] { return host.hostDone; });
    }
    void HostThread() {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return asked; });
        }
        IP_SetBACnetValue(OBJECT_ANALOG_INPUT, 0, Cell(7.5f));
        IP_SetObjectName(OBJECT_ANALOG_OUTPUT, 0, "Set by the host");
        std::lock_guard<std::mutex> lock(mutex);
        hostDone = true;
        changed.notify_all();
    }
};

// The worker runs the write callback with no lock of the library held: a host thread that the callback
// waits for gets through its calls, and the reply goes out after the callback.
TEST(HostCallbacks, WriteCallbackMayWaitForAHostThreadThatCallsTheLibrary) {
    theApp.SetObjectSize(OBJECT_ANALOG_INPUT, 1);
    theApp.SetObjectSize(OBJECT_ANALOG_OUTPUT, 1);
    theApp.SetTagHandle(OBJECT_ANALOG_INPUT, 0, 1);
    theApp.SetTagHandle(OBJECT_ANALOG_OUTPUT, 0, 1);
    RecordingDatalink datalink;
    SetCurrentDatalink(&datalink);
    RegisterServiceHandlers();
    WaitingHost host;
    host.datalink = &datalink;
    WaitingHost::Instance() = &host;
    theApp.EnableBACnetWriteNotify(WaitingHost::OnWrite);
    std::thread hostThread([&] { host.HostThread(); });

    // WriteProperty of analog output 0's present value, 42.0, handled as the worker's loop does.
    const Bytes request = Cat({{0x01, 0x04},
                               ConfirmedHeader(15, 7),
                               ContextObjectId(0, OBJECT_ANALOG_OUTPUT, 0),
                               ContextUnsigned(1, 85),
                               {0x3E, 0x44, 0x42, 0x28, 0x00, 0x00, 0x3F}});
    LoopHooks hooks;
    hooks.HandleNpdu(Client(), request.data(), request.size());
    hostThread.join();
    theApp.EnableBACnetWriteNotify(nullptr);
    WaitingHost::Instance() = nullptr;
    SetCurrentDatalink(nullptr);

    EXPECT_TRUE(host.waitEnded) << "the host thread was held back while the callback ran";
    EXPECT_EQ(host.sentBefore, 0u) << "the reply went out before the callback";
    ASSERT_EQ(datalink.sent.size(), 1u);
    EXPECT_EQ(datalink.sent[0].Apdu(), (Bytes{0x20, 7, 15}));
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_ANALOG_INPUT, 0), Cell(7.5f));
    EXPECT_EQ(IP_GetBACnetValue(OBJECT_ANALOG_OUTPUT, 0), Cell(42.0f));
}

// A private copy of the shared library, loaded for one test, so that each test starts from the state
// of a freshly loaded library (device instance 260001, no callbacks).
class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TESSOVANE_INTERFACE", "127.0.0.2", 1);
        char pattern[] = "/tmp/tessovane-callbacks-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        m_copy = pattern;
        std::filesystem::copy_file(TESSOVANE_SO_PATH, m_copy,
                                   std::filesystem::copy_options::overwrite_existing);
        m_handle = dlopen(m_copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        Bind(Start, "IP_StartBACnetServer");
        Bind(Stop, "IP_StopBACnetServer");
        Bind(EnableWrite, "IP_EnableBACnetWriteNotify");
        Bind(EnableWriteEx, "IP_EnableBACnetWriteNotifyEx");
    }
    void TearDown() override {
        Unload();
        std::filesystem::remove(m_copy);
    }
    void Unload() {
        if (m_handle)
            dlclose(m_handle);
        m_handle = nullptr;
    }
    template <class F> void Bind(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(m_handle, name));
        ASSERT_NE(function, nullptr) << name;
    }

    decltype(&IP_StartBACnetServer) Start = nullptr;
    decltype(&IP_StopBACnetServer) Stop = nullptr;
    decltype(&IP_EnableBACnetWriteNotify) EnableWrite = nullptr;
    decltype(&IP_EnableBACnetWriteNotifyEx) EnableWriteEx = nullptr;

private:
    std::string m_copy;
    void* m_handle = nullptr;
};

struct InstanceCall {
    bool ex;
    int type, oldInstance;
    uint32_t value;
    VARTYPE vt;
    std::thread::id thread;
    bool operator==(const InstanceCall&) const = default;
};
std::vector<InstanceCall> g_instanceCalls;

void RecordPlain(int type, int instance, int value) {
    g_instanceCalls.push_back(
        {false, type, instance, static_cast<uint32_t>(value), VT_EMPTY, std::this_thread::get_id()});
}
void RecordEx(int type, int instance, VARIANT* value) {
    g_instanceCalls.push_back({true, type, instance, value->ulVal, value->vt, std::this_thread::get_id()});
}

// Every start announces the device instance to both callbacks, on the starting thread, old instance then
// new one, also when it does not change; an instance above 4194303 is not taken and not announced.
TEST_F(LoadedLibrary, EveryStartAnnouncesTheDeviceInstanceOnTheHostsThread) {
    EnableWrite(RecordPlain);
    EnableWriteEx(RecordEx);
    const std::thread::id self = std::this_thread::get_id();
    const struct {
        int instance;
        std::vector<InstanceCall> calls;
    } starts[] = {
        {1234, {{false, 8, 260001, 1234, VT_EMPTY, self}, {true, 8, 260001, 1234, VT_UI4, self}}},
        {1234, {{false, 8, 1234, 1234, VT_EMPTY, self}, {true, 8, 1234, 1234, VT_UI4, self}}},
        {4194304, {}},
        {4194303, {{false, 8, 1234, 4194303, VT_EMPTY, self}, {true, 8, 1234, 4194303, VT_UI4, self}}},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.instance);
        g_instanceCalls.clear();
        ASSERT_EQ(Start(start.instance, 47920), 1);
        EXPECT_EQ(g_instanceCalls, start.calls);
    }
    EXPECT_EQ(Stop(), 1);
    EnableWrite(nullptr);
    EnableWriteEx(nullptr);
}

int ThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Whether a UDP socket of this network namespace is bound to the port. Read from the kernel's socket
// table rather than by binding a probe socket: a probe holding the port would make the server's own bind
// fail when the two meet.
bool PortInUse(uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the heading
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
            return true;
    }
    return false;
}

// Unloading the library while its server runs ends the worker and closes the sockets.
TEST_F(LoadedLibrary, UnloadingWhileTheServerRunsEndsItCleanly) {
    const int before = ThreadCount();
    ASSERT_EQ(Start(77, 47921), 1);
    EXPECT_EQ(ThreadCount(), before + 1);
    // The worker opens the sockets as it starts.
    for (int i = 0; i < 500 && !PortInUse(47921); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(PortInUse(47921));
    Unload();
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_FALSE(PortInUse(47921));
}

} // namespace

int main(int argc, char** argv) {
    EnterPrivateLoopback(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
