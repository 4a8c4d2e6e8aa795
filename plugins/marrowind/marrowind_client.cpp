/*
 * Carries a BACnet client's requests over one MS/TP master node and matches the answers to them.
 * Host calls queue frames on m_Port; the port's thread reports sending, replies, timeouts and
 * errors back through the On... methods. A read needs the device's address in m_Cache, which I-Am
 * messages fill, so discovery has to come first. A request sits in m_Pending under its invoke id,
 * first on the token wait, then on the reply timeout, until an answer, a deadline or DropAll
 * removes it. m_Lock guards both maps and is released before the host is called, because a
 * callback may call in again.
 */
#include "marrowind_client.h"

#include "host_calls.h"

#include "serial_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace marrowind {

namespace {

constexpr auto kMinimumReply = std::chrono::milliseconds(300); // Treply_timeout and then some

// The kinds that can settle a pending request; Handle ignores other messages before it looks up an
// invoke id.
bool IsConfirmedAnswer(const Received& received) {
    return received.kind == Received::ReadAck || received.kind == Received::Error ||
           received.kind == Received::Reject || received.kind == Received::Abort;
}

} // namespace

CMstpClient& CMstpClient::Instance() {
    static CMstpClient client;
    return client;
}

// Callers must not hold m_Lock here, since the host's callback may start a new request.
void CMstpClient::Message(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    quillbrook::HostMessageV(m_Message.load(), level, format, args);
    va_end(args);
}

// Stops at the first unusable value. On failure settings may already hold a path, so the caller
// keeps it only on success.
bool CMstpClient::Settings(const char* port, int baudRate, int dataBits, int stopBits, int parity,
                           int flowControl, int timeoutMs, int maxMaster, int tokenWaitMs,
                           CSettings& settings, std::string& error) {
    (void)flowControl; // an RS-485 line has no flow control; the adapter switches the direction itself
    int com = 0;
    char tail = 0;
    // Both conversions must succeed: "COM3:" gives 3 and ':', while "COM3" gives only the number
    // and is refused.
    if (!port || std::sscanf(port, "COM%d%c", &com, &tail) != 2 || tail != ':' || com < 1 || com > kMaxComPort) {
        error = "The port is not COM1: to COM99:";
        return false;
    }
    // The same mapping as every program of the system: OMBRELUX_SERIAL_PORTS, else the machine's ports
    // in their stable order.
    std::string mapError;
    const CSerialPortMap ports = CSerialPortMap::FromEnvironment(&mapError);
    if (!mapError.empty()) {
        error = std::string(kSerialPortsVariable) + ": " + mapError;
        return false;
    }
    settings.strPath = ports.DeviceFor(com);
    if (settings.strPath.empty()) {
        error = "COM" + std::to_string(com) + " has no device file (" + kSerialPortsVariable + ", such as COM" +
                std::to_string(com) + "=/dev/ttyUSB0)";
        return false;
    }
    // Checked while still signed, so a negative rate cannot turn into a huge unsigned one below.
    if (baudRate < 300 || baudRate > 4000000) {
        error = "Invalid baud rate " + std::to_string(baudRate);
        return false;
    }
    // The channel's stop bits are an index (0: one) or a count (1: one).
    if (dataBits != 8 || parity != 0 || (stopBits != 0 && stopBits != 1)) {
        error = "MS/TP needs 8 data bits, no parity and one stop bit";
        return false;
    }
    int mac = kDefaultMstpMac;
    if (!OwnMstpMac(mac, error))
        return false;
    settings.config = mstp::CMstpConfig{};
    settings.config.nMac = static_cast<uint8_t>(mac);
    // Never below this node's own address: with address 5, a maxMaster of 3 becomes 5, and 0 or
    // less starts from 127. std::clamp needs mac to be at most kMaxMasterAddress.
    settings.config.nMaxMaster =
        static_cast<uint8_t>(std::clamp(maxMaster > 0 ? maxMaster : 127, mac, int{mstp::kMaxMasterAddress}));
    settings.config.nBaud = static_cast<uint32_t>(baudRate);
    // 0 gives 1000 ms, 100 is raised to 300, and 5000 stays.
    settings.tReply = std::max(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 1000), kMinimumReply);
    settings.tTokenWait = std::chrono::milliseconds(tokenWaitMs > 0 ? tokenWaitMs : 10000);
    return true;
}

bool CMstpClient::Init(const char* port, int baudRate, int dataBits, int stopBits, int parity,
                       int flowControl, int timeoutMs, int maxMaster, int tokenWaitMs) {
    if (m_Port.OnPortThread())
        return false; // from a callback: the thread cannot wait for itself
    // The host hears of the outcome after the lock is released: its callback may take locks of its own
    // that it also holds when it calls in here.
    int level = 0;
    std::string text;
    const bool ok = InitLocked(port, baudRate, dataBits, stopBits, parity, flowControl, timeoutMs, maxMaster,
                               tokenWaitMs, level, text);
    // Passed through "%s" because the text holds a device path, whose percent signs must not be
    // read as a format.
    Message(level, "%s", text.c_str());
    return ok;
}

bool CMstpClient::InitLocked(const char* port, int baudRate, int dataBits, int stopBits, int parity,
                             int flowControl, int timeoutMs, int maxMaster, int tokenWaitMs, int& level,
                             std::string& text) {
    std::lock_guard<std::mutex> life(m_LifeLock);
    // Comes first because the port thread reads m_Settings and m_strPort without m_Lock; they may
    // change only while it is not running. It also means that an Init with bad settings leaves no
    // node running.
    m_Port.Stop();
    CSettings settings;
    std::string error;
    // Counts as an error until the node has started; only the success path sets 0.
    level = 1;
    if (!Settings(port, baudRate, dataBits, stopBits, parity, flowControl, timeoutMs, maxMaster, tokenWaitMs,
                  settings, error)) {
        text = "MS/TP: " + error;
        return false;
    }
    {
        // Host calls read the settings under this lock (they may run while Init does: they are refused
        // until the node runs).
        std::lock_guard<std::mutex> guard(m_Lock);
        // Addresses learned on the previous line mean nothing on the new one, so devices have to
        // announce themselves again.
        m_Cache.clear();
        m_Pending.clear();
        m_nAwaited = -1;
        m_Settings = settings;
    }
    // This and the flag below are set before Start, as the new thread may use them at once.
    m_strPort = port;
    // A refusal for a duplicate address lasts until the next Init gets this far.
    m_bRefused = false;
    if (m_Port.Start(settings.strPath, settings.config, *this, error) != ESerialResult::Ok) {
        text = "MS/TP: " + error;
        return false;
    }
    level = 0;
    text = "MS/TP master " + std::to_string(settings.config.nMac) + " on " + port + " (" + settings.strPath +
           ", " + std::to_string(baudRate) + " bit/s, Max_Master " + std::to_string(settings.config.nMaxMaster) +
           "): listening before it joins";
    return true;
}

bool CMstpClient::Uninit() {
    if (m_Port.OnPortThread())
        return false; // from a callback: the thread cannot wait for itself
    std::lock_guard<std::mutex> life(m_LifeLock);
    // Must run before m_Lock is taken: Stop joins the port thread, and that thread may be waiting
    // for m_Lock in a callback.
    m_Port.Stop();
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Cache.clear();
    m_Pending.clear();
    return true;
}

// Broadcast and unconfirmed, so nothing is entered in m_Pending. The answers arrive as I-Am
// messages in Handle.
bool CMstpClient::WhoIs(int low, int high) {
    if (!m_Port.IsRunning() || m_bRefused)
        return false;
    mstp::CMstpFrame frame;
    frame.eType = mstp::EFrameType::DataNotExpectingReply;
    frame.nDestination = mstp::kBroadcast;
    frame.data = WhoIsNpdu(low, high);
    // An empty message means that none could be built; it is not queued.
    return !frame.data.empty() && m_Port.Queue(std::move(frame));
}

// Common path of both reads. The message is made by a callable because its invoke id is known only
// once one has been taken under the lock.
bool CMstpClient::SendConfirmed(CPending request, const auto& build) {
    if (!m_Port.IsRunning() || m_bRefused)
        return false;
    const uint32_t device = request.nDevice;
    mstp::CMstpFrame frame;
    frame.eType = mstp::EFrameType::DataExpectingReply;
    uint8_t invokeId = 0;
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        const auto binding = m_Cache.find(device);
        // A non-null result is a format text that takes the device number. A device without a
        // binding has to be refused here, since binding is dereferenced below.
        if (const char* refusal = TakeInvokeId(binding != m_Cache.end(), m_Pending, m_nNextInvoke, invokeId)) {
            guard.unlock();
            Message(1, refusal, device);
            return false;
        }
        // Fixed for the life of the request: if OnPass later moves the binding to another station,
        // this one still expects its answer from here.
        request.nMac = binding->second.nMac;
        // Token wait for now; OnSent replaces it with the reply timeout.
        request.deadline = Clock::now() + m_Settings.tTokenWait;
        request.npdu = build(invokeId);
        frame.nDestination = request.nMac;
        // A copy, as Resend needs the same octets again.
        frame.data = request.npdu;
        // Entered before the frame is queued, because the port thread may send it at once and
        // OnSent must find it.
        m_Pending[invokeId] = std::move(request);
    }
    if (!frame.data.empty() && m_Port.Queue(std::move(frame)))
        return true;
    // Nothing was queued, so the entry goes too; otherwise it would hold its invoke id and later
    // be reported as expired.
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Pending.erase(invokeId);
    return false;
}

bool CMstpClient::ReadProperty(uint32_t device, uint16_t type, uint32_t instance, uint16_t property,
                               int arrayIndex) {
    CPending request;
    request.nDevice = device;
    request.nService = quillbrook::kServiceReadProperty;
    // Kept with the array index so that Handle can check that a reply names what was asked.
    request.refs = {{type, instance, property}};
    request.nArrayIndex = arrayIndex;
    // Capturing by reference is fine: SendConfirmed calls the function before it returns and does
    // not keep it.
    return SendConfirmed(std::move(request), [&](uint8_t invokeId) {
        return ReadPropertyNpdu(invokeId, type, instance, property, arrayIndex);
    });
}

bool CMstpClient::ReadMultiple(uint32_t device, const char* list) {
    std::vector<PropertyRef> refs;
    if (!quillbrook::ParsePropertyList(list, refs)) {
        Message(1, "Malformed property list");
        return false;
    }
    CPending request;
    request.nDevice = device;
    request.nService = quillbrook::kServiceReadPropertyMultiple;
    // Copied, not moved, because the function below still reads refs.
    request.refs = refs;
    return SendConfirmed(std::move(request),
                         [&](uint8_t invokeId) { return ReadPropertyMultipleNpdu(invokeId, refs); });
}

// Port thread from here on.

void CMstpClient::OnSent(const mstp::CMstpFrame& frame) {
    // Who-Is and abort frames expect no reply and start no clock.
    if (frame.eType != mstp::EFrameType::DataExpectingReply)
        return;
    // The port hands back only the frame, so the invoke id is read from its octets.
    const CNpduMessage sent = ReadNpdu(frame.data.data(), frame.data.size());
    std::lock_guard<std::mutex> guard(m_Lock);
    const auto it = m_Pending.find(sent.invokeId);
    if (sent.kind != CNpduMessage::ConfirmedRequest || it == m_Pending.end())
        return;
    // A later ReplyTimeout event brings only an address; this tells Resend which request it
    // concerns.
    m_nAwaited = sent.invokeId;
    // Only the first sending starts the reply timeout. With 1000 ms, a request sent again after
    // 400 ms still expires 1000 ms after it first went out.
    if (!it->second.bSent) {
        it->second.bSent = true;
        it->second.deadline = Clock::now() + m_Settings.tReply;
    }
}

// Asks again after the data link saw no reply from nMac. The same message with the same invoke id
// is used, so an answer to either sending settles the request.
void CMstpClient::Resend(uint8_t nMac) {
    mstp::CMstpFrame frame;
    uint32_t device = 0;
    unsigned resent = 0;
    uint8_t invokeId = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Taken and cleared in one step, so one sending leads to at most one repeat.
        const int awaited = std::exchange(m_nAwaited, -1);
        const auto it = m_Pending.find(static_cast<uint8_t>(awaited));
        // The sign test is needed because -1 cast to uint8_t is 255, which can be the key of a
        // real request.
        if (awaited < 0 || it == m_Pending.end() || it->second.nMac != nMac || !it->second.bSent ||
            !MayAskAgain(it->second.nResent, it->second.deadline, Clock::now()))
            return;
        invokeId = it->first;
        device = it->second.nDevice;
        // Counted against the retry limit even if the queue then turns the frame away.
        resent = ++it->second.nResent;
        frame.eType = mstp::EFrameType::DataExpectingReply;
        frame.nDestination = nMac;
        frame.data = it->second.npdu;
    }
    // Ahead of the requests that came after it: it is the oldest, and its time runs.
    if (m_Port.Queue(std::move(frame), mstp::CMstpPort::EQueue::First))
        Message(0, "Device %u: no answer to invoke id %u came through on the line: asked again (%u of %u)",
                device, invokeId, resent, kLineRetries);
}

void CMstpClient::OnData(const mstp::CMstpFrame& frame) {
    // BACnet data, or a Data Expecting Reply to all, which the data link leaves unanswered.
    if (frame.eType != mstp::EFrameType::DataNotExpectingReply &&
        frame.eType != mstp::EFrameType::DataExpectingReply)
        return;
    Handle(frame.nSource, ReadNpdu(frame.data.data(), frame.data.size()));
}

// The result goes straight to the port: true sends reply at once, false makes it answer Reply
// Postponed.
bool CMstpClient::OnRequest(const mstp::CMstpFrame& frame, std::vector<uint8_t>& reply) {
    // This client serves nothing: a confirmed request to it is rejected at once.
    return RefuseConfirmedRequest(frame.data.data(), frame.data.size(), reply);
}

// Sorts a message into a segmented reply, an I-Am or an answer to a request. What fits none of
// these, or comes from the wrong station, leaves m_Pending as it is.
void CMstpClient::Handle(uint8_t nSource, const CNpduMessage& message) {
    if (message.kind == CNpduMessage::Segmented) {
        // This client asks for no segmentation; a device that segments all the same is told so.
        mstp::CMstpFrame abort;
        abort.eType = mstp::EFrameType::DataNotExpectingReply;
        abort.nDestination = nSource;
        abort.data = ClientAbortNpdu(message.invokeId, kAbortSegmentationNotSupported);
        // Queued whether or not a request matches, as the sender should stop in either case.
        m_Port.Queue(std::move(abort));
        uint32_t device = 0;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            const auto it = m_Pending.find(message.invokeId);
            // Another station may use the same number, so the address must match as well before
            // the request is given up.
            if (it == m_Pending.end() || it->second.nMac != nSource)
                return;
            device = it->second.nDevice;
            m_Pending.erase(it);
        }
        Message(1, "Device %u: segmented reply to invoke id %u refused (abort sent)", device,
                message.invokeId);
        return;
    }
    if (message.kind != CNpduMessage::Other)
        return;
    const Received& received = message.received;
    if (received.kind == Received::IAm) {
        int nFirst = -1;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // An existing binding is left alone, so a second station does not take the device
            // over. If device 100 is announced from 5 and then from 9, requests still go to 5,
            // announced becomes {5, 9}, and the warning names 5 and 9 once.
            const auto [it, bInserted] =
                m_Cache.try_emplace(received.deviceInstance, CBinding{nSource, received.maxApdu, {}});
            std::vector<uint8_t>& announced = it->second.announced;
            if (std::find(announced.begin(), announced.end(), nSource) == announced.end()) {
                announced.push_back(nSource);
                if (!bInserted)
                    nFirst = announced.front();
            }
        }
        if (nFirst >= 0)
            Message(1, "Device %u is announced from MS/TP addresses %d and %u",
                    received.deviceInstance, nFirst, nSource);
        // Loaded once, so the pointer tested is the one called even if the host changes it
        // meanwhile.
        if (BACnetIAmNotifyProc proc = m_IAm.load()) {
            char text[96];
            std::snprintf(text, sizeof text, "I-Am from device %u, vendor %u, MS/TP address %u",
                          received.deviceInstance, received.vendorId, nSource);
            // Lives on the stack, like text: the host must copy both if it needs them after the
            // call.
            const uint8_t address[1] = {nSource};
            proc(0, address, 1, static_cast<int>(received.segmentation), static_cast<int>(received.vendorId),
                 0, received.deviceInstance, static_cast<int>(received.maxApdu), text);
        }
        return;
    }
    if (!IsConfirmedAnswer(received))
        return;
    CPending pending;
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        const auto it = m_Pending.find(received.invokeId);
        // Only the station the request went to answers it.
        if (it == m_Pending.end() || it->second.nMac != nSource || !it->second.bSent)
            return;
        // A reply that does not fit leaves the request pending, so the right answer can still
        // arrive before the deadline.
        if (!Answers(received, it->second.refs, it->second.nService, it->second.nArrayIndex)) {
            const uint32_t device = it->second.nDevice;
            // device was copied first, because the entry may be gone once the lock is released.
            guard.unlock();
            Message(1, "Device %u: the reply to invoke id %u does not answer its request", device,
                    received.invokeId);
            return;
        }
        // Removed before delivery: the invoke id is free again if the callback sends its next
        // read, and a repeated answer finds no request.
        pending = std::move(it->second);
        m_Pending.erase(it);
    }
    quillbrook::DeliverReply(received, pending.nDevice, m_ReadEx.load(), m_Read.load(), m_Message.load());
}

// Ends requests whose deadline has passed. They are collected under the lock and reported after
// it; the port's regular passes make this the only timer needed.
void CMstpClient::OnPass() {
    std::vector<std::pair<uint8_t, CPending>> expired;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Pending.empty())
            return;
        const Clock::time_point now = Clock::now();
        for (auto it = m_Pending.begin(); it != m_Pending.end();) {
            if (it->second.deadline <= now) {
                // A device announced by several stations is asked at the next one after a request that
                // went out and got no answer.
                const auto binding = m_Cache.find(it->second.nDevice);
                // A request that never got the token says nothing about the station, so only one
                // that was sent moves the binding.
                if (it->second.bSent && binding != m_Cache.end() && binding->second.announced.size() > 1) {
                    const std::vector<uint8_t>& announced = binding->second.announced;
                    const auto current = std::find(announced.begin(), announced.end(), binding->second.nMac);
                    // Goes round the list: with {5, 9, 12}, 9 is followed by 12 and 12 by 5. Only
                    // requests made from now on use the new address.
                    binding->second.nMac = current == announced.end() || current + 1 == announced.end()
                                               ? announced.front()
                                               : *(current + 1);
                }
                expired.emplace_back(*it);
                it = m_Pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [invokeId, pending] : expired) {
        // Still waiting for the token (the first time or again): it never goes out.
        const uint8_t id = invokeId;
        const uint8_t mac = pending.nMac;
        // Address and invoke id must both match, so frames of other requests stay queued.
        m_Port.DropQueued([&](const mstp::CMstpFrame& frame) {
            const CNpduMessage queued = ReadNpdu(frame.data.data(), frame.data.size());
            return frame.nDestination == mac && queued.kind == CNpduMessage::ConfirmedRequest &&
                   queued.invokeId == id;
        });
        // bSent tells which of the two time limits ran out.
        if (pending.bSent)
            Message(1, "Device %u: no reply to invoke id %u within %lld ms", pending.nDevice, invokeId,
                    static_cast<long long>(m_Settings.tReply.count()));
        else
            Message(1, "Device %u: the request with invoke id %u got no token within %lld ms",
                    pending.nDevice, invokeId, static_cast<long long>(m_Settings.tTokenWait.count()));
    }
}

// Gives up all requests at once and tells the host of each. The cache is kept; queued Who-Is and
// abort frames go without a message.
void CMstpClient::DropAll(const char* why) {
    std::map<uint8_t, CPending> dropped;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Swapped out so that the messages below are sent without the lock.
        dropped.swap(m_Pending);
    }
    m_Port.DropQueued([](const mstp::CMstpFrame&) { return true; });
    for (const auto& [invokeId, pending] : dropped)
        Message(1, "Device %u: request with invoke id %u dropped: %s", pending.nDevice, invokeId, why);
}

void CMstpClient::OnEvent(mstp::EMstpEvent event, uint8_t address) {
    switch (event) {
    case mstp::EMstpEvent::ReplyTimeout:
        Resend(address);
        break;
    case mstp::EMstpEvent::Postponed: {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Keeps a later timeout from repeating this request; it stays in m_Pending under its reply
        // deadline.
        m_nAwaited = -1; // the device answers on its own token
        break;
    }
    case mstp::EMstpEvent::Joined:
        Message(0, "MS/TP master %u joined the token ring on %s (token from %u)", m_Settings.config.nMac,
                m_strPort.c_str(), address);
        break;
    case mstp::EMstpEvent::SoleMaster:
        Message(0, "MS/TP master %u is the only master on %s", m_Settings.config.nMac, m_strPort.c_str());
        break;
    case mstp::EMstpEvent::DuplicateMac:
        // Set before DropAll, so that new calls are already being refused while the waiting
        // requests are dropped.
        m_bRefused = true;
        Message(1,
                "MS/TP address %u is used by another node on %s: this master keeps off the line "
                "(set another address in OMBRELUX_MSTP_MAC)",
                address, m_strPort.c_str());
        DropAll("the MS/TP address is taken");
        break;
    default:
        break;
    }
}

// error is an errno value. The cause is logged first, then each request that is lost with the
// line.
void CMstpClient::OnLineError(int error) {
    Message(1, "MS/TP line %s failed: %s", m_Settings.strPath.c_str(), std::strerror(error));
    DropAll("the line failed");
}

} // namespace marrowind
