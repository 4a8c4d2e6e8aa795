/*
 * Plays a bus of devices described in a fixture file. Init parses the file into the device table
 * and starts one thread; the request methods look the device up, put their answers as closures
 * into a queue and return, and the thread runs the closures one by one, calling the host's
 * callbacks. One mutex serialises starting and stopping, a second guards table, queue and flags,
 * and neither is held during a callback. Init must succeed before requests are taken, and after
 * Uninit they are refused.
 */
#include "marrowind_sim.h"

#include "bacnet_names.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace marrowind {

namespace {

constexpr int kObjectTypeDevice = 8;
constexpr int kPropertyDescription = 28;
constexpr int kPropertyObjectList = 76;
constexpr int kPropertyObjectName = 77;
constexpr int kTagUnsigned = 2;
constexpr int kTagCharacterString = 7;
constexpr int kTagObjectId = 12;
// An instance number has 22 bits, so the largest is 2^22 - 1 = 4194303.
constexpr uint32_t kMaxInstance = 4194303;

// Reads a double-quoted field (no escapes) after blanks.
bool ReadQuoted(std::istringstream& in, std::string& out) {
    in >> std::ws;
    if (in.get() != '"')
        return false;
    // An empty field "" succeeds: getline has taken the closing quote even though it stored no
    // characters.
    return static_cast<bool>(std::getline(in, out, '"'));
}

bool ParseMac(const std::string& text, std::vector<uint8_t>& mac) {
    mac.clear();
    if (text == "-")
        return true;
    // Two digits make an octet, so 14 characters are at most 7 octets.
    if (text.size() % 2 != 0 || text.size() > 14)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string octet = text.substr(i, 2);
        const long value = std::strtol(octet.c_str(), &end, 16);
        // strtol stops at the first character that is no hex digit: "0A" gives 10, while "0G"
        // leaves end on the G and is refused.
        if (*end != '\0')
            return false;
        mac.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

std::string FixturePath() {
    if (const char* path = std::getenv("MARROWIND_FIXTURE"); path && *path)
        return path;
    Dl_info info{};
    // dladdr finds the loaded file that contains this very function, which is the library, and its
    // directory is kept with the trailing slash. A library path without a slash gives a name
    // relative to the working directory.
    if (dladdr(reinterpret_cast<void*>(&FixturePath), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const std::size_t slash = path.rfind('/');
        return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "Marrowind.fixture";
    }
    return "Marrowind.fixture";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

bool ScriptedBusSelected() {
    // A set variable is enough; whether the file it names can be opened is not looked at here.
    if (const char* path = std::getenv("MARROWIND_FIXTURE"); path && *path)
        return true;
    return std::ifstream(FixturePath()).good();
}

bool ParseFixture(const std::string& text, std::vector<SimDevice>& devices, std::string& error) {
    devices.clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const char* what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    // The pointer leads into the vector, so it holds only until the next device is added; the
    // callers use it at once.
    auto find = [&](uint32_t instance) -> SimDevice* {
        for (SimDevice& device : devices)
            if (device.instance == instance)
                return &device;
        return nullptr;
    };
    while (std::getline(lines, line)) {
        ++number;
        // A '#' starts a comment only if no quote comes before it, so an object name such as "Pump
        // #2" stays whole. The unquoted description of a device is cut at its '#'.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos && line.find('"') > hash)
            line.erase(hash);
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind))
            continue;
        if (kind == "device") {
            SimDevice device;
            std::string mac;
            if (!(in >> device.instance >> mac >> device.maxApdu) || device.instance > kMaxInstance)
                return fail("device: instance, MAC and max APDU expected");
            if (!ParseMac(mac, device.mac))
                return fail("device: the MAC is hex octets or -");
            // The description is the rest of the line, blanks included, and may be empty.
            std::getline(in >> std::ws, device.text);
            // Object and count lines name their device by instance, so it has to be unique, and
            // the device line has to come before them.
            if (find(device.instance))
                return fail("device: defined twice");
            devices.push_back(std::move(device));
        } else if (kind == "object") {
            uint32_t deviceInstance = 0;
            std::string typeName;
            SimObject object;
            if (!(in >> deviceInstance >> typeName >> object.instance) || object.instance > kMaxInstance)
                return fail("object: device, type and instance expected");
            object.type = bacnet_client::ObjectTypeIndex(typeName.c_str());
            if (object.type < 0)
                return fail("object: unknown object type");
            if (!ReadQuoted(in, object.name) || !ReadQuoted(in, object.description))
                return fail("object: quoted name and description expected");
            SimDevice* device = find(deviceInstance);
            if (!device)
                return fail("object: no such device");
            device->objects.push_back(std::move(object));
        } else if (kind == "count") {
            uint32_t deviceInstance = 0, count = 0;
            if (!(in >> deviceInstance >> count))
                return fail("count: device and count expected");
            SimDevice* device = find(deviceInstance);
            if (!device)
                return fail("count: no such device");
            device->reportedCount = count;
        } else {
            return fail("unknown entry");
        }
    }
    return true;
}

Simulator& Simulator::Instance() {
    static Simulator simulator;
    return simulator;
}

void Simulator::Message(int level, const std::string& text) {
    // Loaded once, so the pointer tested is the pointer called even if the host changes the
    // callback in between.
    if (BACnetMessageNotifyProc proc = m_Message.load())
        proc(0, level, text.c_str());
}

bool Simulator::Init(const char* port, int baudRate, int dataBits, int stopBits, int parity, int flowControl,
                     int timeoutMs, int maxMaster, int tokenWaitMs) {
    if (m_ThreadId.load() == std::this_thread::get_id())
        return false; // from a callback: the thread cannot wait for itself
    // The host hears of the outcome after the lock is released: its callback may take locks of its own
    // that it also holds when it calls in here.
    int level = 0;
    std::string text;
    const bool ok = InitLocked(port, baudRate, dataBits, stopBits, parity, flowControl, timeoutMs, maxMaster,
                               tokenWaitMs, level, text);
    Message(level, text);
    return ok;
}

bool Simulator::InitLocked(const char* port, int baudRate, int dataBits, int stopBits, int parity,
                           int flowControl, int timeoutMs, int maxMaster, int tokenWaitMs, int& level,
                           std::string& text) {
    std::lock_guard<std::mutex> life(m_LifeLock);
    // A running session ends before the settings are checked, so an Init that fails leaves the
    // simulator stopped.
    StopLocked();
    level = 1;
    int portNumber = 0;
    char tail = 0;
    // The serial values are only checked for range, as no port is opened. 127 is the highest
    // address a master can have in MS/TP.
    if (!port || std::sscanf(port, "COM%d%c", &portNumber, &tail) != 2 || tail != ':' || portNumber < 1 ||
        baudRate <= 0 || dataBits < 5 || dataBits > 8 || stopBits < 0 || parity < 0 || flowControl < 0 ||
        timeoutMs < 0 || maxMaster < 0 || maxMaster > 127 || tokenWaitMs < 0) {
        text = "Invalid serial settings";
        return false;
    }
    std::vector<SimDevice> devices;
    const std::string path = FixturePath();
    std::ifstream file(path);
    // A file that cannot be opened is no error: the table stays empty and the bus runs with no
    // devices. Only a file that opens and does not parse makes Init fail.
    if (file) {
        std::stringstream contents;
        contents << file.rdbuf();
        std::string error;
        if (!ParseFixture(contents.str(), devices, error)) {
            text = "Fixture " + path + ": " + error;
            return false;
        }
    }
    {
        // Calls are taken from here on: their answers wait for the thread.
        std::lock_guard<std::mutex> guard(m_Lock);
        // Parsed into a local table first, so m_Lock is held only for the move and not while the
        // file is read.
        m_Devices = std::move(devices);
        m_Queue.clear();
        // Must be cleared before the thread starts, or Run would see the old stop and return at
        // once.
        m_Stop = false;
        m_bRunning = true;
    }
    m_Thread = std::thread([this] { Run(); });
    level = 0;
    text = std::string("MS/TP master on ") + port + " (scripted)";
    return true;
}

bool Simulator::Uninit() {
    if (m_ThreadId.load() == std::this_thread::get_id())
        return false;
    std::lock_guard<std::mutex> life(m_LifeLock);
    StopLocked();
    return true;
}

// The caller holds m_LifeLock. m_Lock is released before the join because Run needs it to wake
// from its wait and see m_Stop; joining with it held would hang.
void Simulator::StopLocked() {
    {
        // Calls are refused from here on.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Stop = true;
        m_bRunning = false;
    }
    m_Wake.notify_all();
    // An answer already running is finished first, so no callback is under way once the join
    // returns.
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Queue.clear();
    m_Devices.clear();
}

void Simulator::Run() {
    // Published before any answer runs, so that Init and Uninit called from a callback recognise
    // the thread and refuse instead of joining it from within.
    m_ThreadId = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_Lock);
    for (;;) {
        m_Wake.wait(guard, [this] { return m_Stop || !m_Queue.empty(); });
        // Checked before the queue, so answers still waiting at a stop are dropped.
        if (m_Stop) {
            // Cleared because the system may give the same id to a later thread of the host, whose
            // Init or Uninit would then be refused.
            m_ThreadId = std::thread::id();
            return;
        }
        std::function<void()> answer = std::move(m_Queue.front());
        m_Queue.pop_front();
        // The answer runs unlocked, as the host's callback may send the next request, which takes
        // m_Lock itself.
        guard.unlock();
        answer();
        guard.lock();
    }
}

void Simulator::Queue(std::function<void()> answer) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_bRunning)
            return; // stopped meanwhile: no answer after Uninit
        m_Queue.push_back(std::move(answer));
    }
    m_Wake.notify_one();
}

// Hands out a copy, so the caller can build its answers without the lock while a stop empties the
// table. The result tells only whether the simulator runs; an unknown instance gives true and an
// empty device.
bool Simulator::CopyDevice(uint32_t instance, std::optional<SimDevice>& device) {
    std::lock_guard<std::mutex> guard(m_Lock);
    device.reset();
    if (!m_bRunning)
        return false;
    for (const SimDevice& known : m_Devices)
        if (known.instance == instance)
            device = known;
    return true;
}

void Simulator::Value(uint32_t device, int type, uint32_t instance, int property, int index, int tag,
                      std::string text) {
    // Ids run from 1 to 255, then 0: fetch_add returns the count before the step, and (255 + 1) &
    // 0xFF is 0.
    const int invokeId = (m_InvokeId.fetch_add(1) + 1) & 0xFF;
    // The text is captured by value because the closure outlives this call. The callbacks are
    // loaded when the answer runs, so one registered meanwhile gets it; with both set, the Ex form
    // is called first.
    Queue([this, invokeId, device, type, instance, property, index, tag, text = std::move(text)] {
        if (BACnetReadPropertyNotifyExProc proc = m_ReadEx.load())
            proc(invokeId, device, type, instance, property, index, tag, text.c_str());
        if (BACnetReadPropertyNotifyProc old = m_Read.load())
            old(device, type, instance, property, text.c_str());
    });
}

// The host calls take no lock of the library's while they call back (a message about a device that does
// not answer): the host's callback may take locks of its own that it holds when it calls in.
bool Simulator::WhoIs(int low, int high) {
    std::vector<SimDevice> answering;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_bRunning)
            return false;
        for (const SimDevice& device : m_Devices)
            if (low < 0 || high < 0 ||
                (device.instance >= static_cast<uint32_t>(low) &&
                 device.instance <= static_cast<uint32_t>(high)))
                answering.push_back(device);
    }
    for (SimDevice& device : answering)
        Queue([this, device = std::move(device)] {
            if (BACnetIAmNotifyProc proc = m_IAm.load())
                proc(0, device.mac.empty() ? nullptr : device.mac.data(), static_cast<int>(device.mac.size()),
                     3, 0, 0, device.instance, device.maxApdu, device.text.c_str());
        });
    return true;
}

bool Simulator::ReadProperty(uint32_t deviceInstance, uint16_t type, uint32_t instance, uint16_t property,
                             int arrayIndex) {
    std::optional<SimDevice> device;
    if (!CopyDevice(deviceInstance, device))
        return false;
    if (!device) {
        // Sent directly on the caller's thread, before the call returns false; the errors further
        // down go through the queue and come from the simulator's thread.
        Message(1, "Device " + std::to_string(deviceInstance) + " does not answer");
        return false;
    }
    if (type == kObjectTypeDevice && instance == deviceInstance && property == kPropertyObjectList) {
        // A count line overrides the length but adds no elements: with count 5 and two objects,
        // index 0 answers 5 and indexes 3 to 5 get invalid-array-index.
        const uint32_t count = device->reportedCount.value_or(static_cast<uint32_t>(device->objects.size()));
        if (arrayIndex == 0) {
            Value(deviceInstance, type, instance, property, 0, kTagUnsigned, std::to_string(count));
            return true;
        }
        // BACnet arrays start at 1, so index 1 is objects[0]. A negative index, the whole list,
        // matches neither branch and ends as invalid-array-index: the list is read element by
        // element.
        if (arrayIndex > 0 && static_cast<std::size_t>(arrayIndex) <= device->objects.size()) {
            const SimObject& object = device->objects[static_cast<std::size_t>(arrayIndex) - 1];
            Value(deviceInstance, type, instance, property, arrayIndex, kTagObjectId,
                  std::string("(") + bacnet_client::ObjectTypeName(object.type) + ", " +
                      std::to_string(object.instance) + ")");
            return true;
        }
        Queue([this, deviceInstance, arrayIndex] {
            Message(1, "Device " + std::to_string(deviceInstance) + ": invalid-array-index " +
                           std::to_string(arrayIndex));
        });
        return true;
    }
    if (type == kObjectTypeDevice && instance == deviceInstance && property == kPropertyObjectName) {
        // The description from the device line serves as the device's object name.
        Value(deviceInstance, type, instance, property, -1, kTagCharacterString, Quoted(device->text));
        return true;
    }
    Queue([this, deviceInstance] {
        Message(1, "Device " + std::to_string(deviceInstance) + ": unknown-property");
    });
    // Still true: the request was taken, and the refusal is its answer.
    return true;
}

bool Simulator::ReadMultiple(uint32_t deviceInstance, const char* list) {
    std::optional<SimDevice> device;
    if (!list || !CopyDevice(deviceInstance, device))
        return false;
    std::istringstream in(list);
    // The list is triples of object type, instance and property: "0 1 77 0 1 28" asks for the name
    // and the description of object 0, 1.
    std::vector<long long> numbers;
    long long number = 0;
    while (in >> number)
        numbers.push_back(number);
    // The loop ends at the end of the text or at something that is no number; only the first sets
    // eof, so "0 1 x" is refused.
    if (!in.eof() || numbers.empty() || numbers.size() % 3 != 0) {
        Message(1, "Malformed property list");
        return false;
    }
    if (!device) {
        Message(1, "Device " + std::to_string(deviceInstance) + " does not answer");
        return false;
    }
    for (std::size_t i = 0; i < numbers.size(); i += 3) {
        const SimObject* found = nullptr;
        for (const SimObject& object : device->objects)
            if (object.type == numbers[i] && object.instance == numbers[i + 1])
                found = &object;
        const int property = static_cast<int>(numbers[i + 2]);
        // An unknown object or another property is passed over without a message, and the call
        // still returns true, so the host may get fewer values than it asked for.
        if (found && (property == kPropertyObjectName || property == kPropertyDescription))
            Value(deviceInstance, found->type, found->instance, property, -1, kTagCharacterString,
                  Quoted(property == kPropertyObjectName ? found->name : found->description));
    }
    return true;
}

} // namespace marrowind
