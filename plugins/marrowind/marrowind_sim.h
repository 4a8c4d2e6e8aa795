// The scripted stand-in of the MS/TP client library, for tests that need a scripted bus (the library
// runs it in place of the master node when a fixture is there): no serial port is opened; a fixture file
// describes the devices on the "bus" and their objects, and the library answers Who-Is and property reads
// from it, through the same callbacks and on its own thread as a real master would.
//
// Fixture (UTF-8 text, one entry per line, '#' starts a comment):
//   device <instance> <MAC address as hex octets, or - for none> <max APDU> <description ...>
//   object <device instance> <object type name> <instance> "<object name>" "<description>"
//   count <device instance> <object-list length to report instead of the real one>
// The file is the one named by MARROWIND_FIXTURE, else Marrowind.fixture beside the library.
#pragma once

#include "bacnet_client_sdk.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marrowind {

struct SimObject {
    int type = 0;
    uint32_t instance = 0;
    std::string name;
    std::string description;
};

struct SimDevice {
    uint32_t instance = 0;
    std::vector<uint8_t> mac;
    int maxApdu = 480;
    std::string text;
    std::vector<SimObject> objects;
    std::optional<uint32_t> reportedCount;
};

// Whether tests have put a scripted bus in place of the line: MARROWIND_FIXTURE names a fixture, or
// Marrowind.fixture lies beside the library.
bool ScriptedBusSelected();

// Reads a fixture; false (with the line number in error) on a line it cannot read.
bool ParseFixture(const std::string& text, std::vector<SimDevice>& devices, std::string& error);

class Simulator {
public:
    static Simulator& Instance();

    // Checks the port text ("COM<n>:") and the serial values, reads the fixture and starts the thread.
    bool Init(const char* port, int baudRate, int dataBits, int stopBits, int parity, int flowControl,
              int timeoutMs, int maxMaster, int tokenWaitMs);
    // Stops the thread; queued answers are dropped and no callback runs afterwards.
    bool Uninit();
    bool WhoIs(int low, int high);
    bool ReadProperty(uint32_t device, uint16_t type, uint32_t instance, uint16_t property, int arrayIndex);
    bool ReadMultiple(uint32_t device, const char* list);

    std::atomic<BACnetIAmNotifyProc> m_IAm{nullptr};
    std::atomic<BACnetReadPropertyNotifyExProc> m_ReadEx{nullptr};
    std::atomic<BACnetReadPropertyNotifyProc> m_Read{nullptr};
    std::atomic<BACnetMessageNotifyProc> m_Message{nullptr};

private:
    Simulator() = default;
    void Run();
    void Queue(std::function<void()> answer);
    void Message(int level, const std::string& text);
    void Value(uint32_t device, int type, uint32_t instance, int property, int index, int tag,
               std::string text);
    bool InitLocked(const char* port, int baudRate, int dataBits, int stopBits, int parity, int flowControl,
                    int timeoutMs, int maxMaster, int tokenWaitMs, int& level, std::string& text);
    // False when not running; else the device, or none when the bus has no such device.
    bool CopyDevice(uint32_t instance, std::optional<SimDevice>& device);
    void StopLocked();

    std::mutex m_LifeLock; // Init and Uninit, one at a time; never held while the host is called
    std::mutex m_Lock;     // the queue, the device table and the flags
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Queue;
    std::vector<SimDevice> m_Devices;
    std::thread m_Thread;                      // Init and Uninit only
    std::atomic<std::thread::id> m_ThreadId{}; // the running thread's, set by itself
    bool m_Stop = false;
    bool m_bRunning = false; // set before the thread starts, cleared before it is joined: calls are
                             // refused while it is clear
    std::atomic<int> m_InvokeId{0};
};

} // namespace marrowind
