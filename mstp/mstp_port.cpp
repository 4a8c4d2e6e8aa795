#include "mstp_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mstp {

namespace {

constexpr auto kStopBudget = std::chrono::milliseconds(100);
constexpr auto kWriteWait = std::chrono::milliseconds(200);

} // namespace

CMstpPort::~CMstpPort() {
    Stop();
}

ESerialResult CMstpPort::Start(const std::string& strDevice, const CMstpConfig& config, IMstpPortUser& user,
                               std::string& strReason) {
    if (m_bRunning || m_Thread.joinable()) {
        strReason = "the MS/TP node runs already";
        return ESerialResult::Busy;
    }
    CSerialSettings settings; // MS/TP's framing: 8 data bits, no parity, one stop bit, no flow control
    settings.nBaud = static_cast<int>(config.nBaud);
    const ESerialResult opened = m_Line.Open(strDevice, settings, strReason);
    if (opened != ESerialResult::Ok)
        return opened;
    const int nFlags = fcntl(m_Line.Fd(), F_GETFL);
    m_nWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (nFlags < 0 || fcntl(m_Line.Fd(), F_SETFL, nFlags | O_NONBLOCK) != 0 || m_nWake < 0) {
        strReason = strDevice + ": " + std::strerror(errno);
        if (m_nWake >= 0)
            close(m_nWake);
        m_nWake = -1;
        m_Line.Close();
        return ESerialResult::SetupFailed;
    }
    m_nFd = m_Line.Fd();
    m_pUser = &user;
    m_bStop = false;
    m_bLineFailed = false;
    m_eState = config.bListen ? CMstpMaster::EState::Listen : CMstpMaster::EState::Idle;
    {
        // Frames queued from now on are for this thread (its first pass sends what came before it ran).
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bRunning = true;
    }
    m_Thread = std::thread([this, config] { Run(config); });
    return ESerialResult::Ok;
}

void CMstpPort::Stop() {
    {
        // No frame is taken from here on, and no Queue call still uses the wake-up descriptor.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bRunning = false;
    }
    if (m_Thread.joinable()) {
        m_bStop = true;
        Wake();
        m_Thread.join();
    }
    if (m_nWake >= 0) {
        close(m_nWake);
        m_nWake = -1;
    }
    m_nFd = -1;
    m_Line.Close();
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Queue.clear();
}

void CMstpPort::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_nWake, &one, sizeof one);
}

bool CMstpPort::Queue(CMstpFrame frame, EQueue where) {
    if (frame.data.size() > kMaxData)
        return false;
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_bRunning || m_Queue.size() >= kMaxQueue)
        return false;
    if (where == EQueue::First)
        m_Queue.push_front(std::move(frame));
    else
        m_Queue.push_back(std::move(frame));
    Wake(); // under the lock: Stop closes the descriptor only after clearing the flag under it
    return true;
}

std::size_t CMstpPort::QueuedCount() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Queue.size();
}

void CMstpPort::Run(CMstpConfig config) {
    // The node's waits are turnarounds of a millisecond or less: the kernel's default slack of 50 us
    // for a timer would add 5 % to each.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    m_PortThread = std::this_thread::get_id();
    CMstpMaster master(config, *this, *this, MstpClock::now());
    m_pMaster = &master;
    // The last time the line was seen with nothing waiting: octets read later came after it, however
    // late this thread woke to read them.
    TimePoint emptyAt = MstpClock::now();
    bool bReadable = false; // the wait said the line has something to read
    while (!m_bStop) {
        // The line first, until it is empty: the node runs on every octet that has come. The line reads
        // without waiting (VMIN 0): nothing there reads as 0 octets, except right after the wait said
        // the line was readable, where 0 octets means it has hung up (a pulled adapter).
        for (bool bFirst = true; !m_bLineFailed; bFirst = false) {
            uint8_t buffer[512];
            const TimePoint before = MstpClock::now();
            const ssize_t n = read(m_nFd, buffer, sizeof buffer);
            if (n > 0) {
                master.OnOctets(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), MstpClock::now(),
                                emptyAt);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if ((n == 0 && !(bFirst && bReadable)) || (n < 0 && errno == EAGAIN)) {
                emptyAt = before;
                break;
            }
            m_bLineFailed = true;
            m_pUser->OnLineError(n == 0 ? EIO : errno);
        }
        TimePoint now = MstpClock::now();
        const TimePoint wake = m_bLineFailed ? now + kStopBudget : master.Run(now);
        m_eState = master.State();
        m_pUser->OnPass();
        now = MstpClock::now();
        // Nanosecond waits (ppoll): the turnaround at 38400 bit/s is about a millisecond.
        const auto wait = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now),
                                     std::chrono::nanoseconds(0), std::chrono::nanoseconds(kStopBudget));
        const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                               static_cast<long>(wait.count() % 1000000000)};
        pollfd fds[2] = {{m_bLineFailed ? -1 : m_nFd, POLLIN, 0}, {m_nWake, POLLIN, 0}};
        const int ready = ppoll(fds, 2, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0)
            emptyAt = std::max(emptyAt, now + wait); // nothing came until the wait ended
        bReadable = ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP));
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(m_nWake, &count, sizeof count);
        }
    }
    m_pMaster = nullptr;
    m_PortThread = std::thread::id();
}

void CMstpPort::Send(std::span<const uint8_t> octets) {
    if (m_bLineFailed)
        return;
    std::size_t done = 0;
    const TimePoint deadline = MstpClock::now() + kWriteWait;
    while (done < octets.size()) {
        const ssize_t n = write(m_nFd, octets.data() + done, octets.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && MstpClock::now() < deadline) {
            pollfd out{m_nFd, POLLOUT, 0};
            poll(&out, 1, 10);
            continue;
        }
        m_bLineFailed = true;
        m_pUser->OnLineError(n < 0 ? errno : EIO);
        return;
    }
}

void CMstpPort::OnData(const CMstpFrame& frame) {
    m_pUser->OnData(frame);
}

bool CMstpPort::OnRequest(const CMstpFrame& frame, std::vector<uint8_t>& reply) {
    return m_pUser->OnRequest(frame, reply);
}

bool CMstpPort::NextFrame(CMstpFrame& frame) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Queue.empty())
            return false;
        frame = std::move(m_Queue.front());
        m_Queue.pop_front();
    }
    m_pUser->OnSent(frame); // outside the queue's lock: the user may queue from it
    return true;
}

void CMstpPort::OnEvent(EMstpEvent event, uint8_t address) {
    m_eState = m_pMaster->State(); // what the user learns of is seen in State() already
    m_pUser->OnEvent(event, address);
}

} // namespace mstp
