#include "mstp_port.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mstp {

namespace {

constexpr auto kStopBudget = std::chrono::milliseconds(100);
constexpr auto kWriteWait = std::chrono::milliseconds(200);

} // namespace

CMstpPort::~CMstpPort() {
    Stop();
}

bool CMstpPort::Start(int fd, const CMstpConfig& config, IMstpPortUser& user) {
    if (m_Thread.joinable() || fd < 0)
        return false;
    m_nWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_nWake < 0)
        return false;
    m_nFd = fd;
    m_pUser = &user;
    m_bStop = false;
    m_bLineFailed = false;
    m_eState = config.bListen ? CMstpMaster::EState::Listen : CMstpMaster::EState::Idle;
    m_Thread = std::thread([this, config] { Run(config); });
    return true;
}

void CMstpPort::Stop() {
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
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Queue.clear();
}

void CMstpPort::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_nWake, &one, sizeof one);
}

bool CMstpPort::Queue(CMstpFrame frame) {
    if (!m_Thread.joinable() || frame.data.size() > kMaxData)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Queue.size() >= kMaxQueue)
            return false;
        m_Queue.push_back(std::move(frame));
    }
    Wake();
    return true;
}

std::size_t CMstpPort::QueuedCount() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Queue.size();
}

void CMstpPort::Run(CMstpConfig config) {
    CMstpMaster master(config, *this, *this, MstpClock::now());
    m_pMaster = &master;
    uint8_t buffer[512];
    while (!m_bStop) {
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
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(m_nWake, &count, sizeof count);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            const ssize_t n = read(m_nFd, buffer, sizeof buffer);
            if (n > 0) {
                master.OnOctets(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)),
                                MstpClock::now());
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                const int error = n == 0 ? EIO : errno;
                m_bLineFailed = true;
                m_pUser->OnLineError(error);
            }
        }
    }
    m_pMaster = nullptr;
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
