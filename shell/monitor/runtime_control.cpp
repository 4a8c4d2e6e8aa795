/*
 * Ends, starts and watches the local runtime on a single worker thread, so that the caller never
 * waits for a process or a port. Restart and SendStop post jobs, which the worker runs one at a
 * time in the order they were posted. A started runtime is recorded in the profile by process id,
 * start time and program, which lets a later restart recognise it. Between jobs the worker checks
 * that the watched process is still alive. g_bLocalRuntimeUp carries the result to other threads,
 * and Shutdown cuts waits short and joins the worker.
 */
#include "runtime_control.h"

#include "monitor_client.h"

#include "XmlDaCalls.h"
#include "event_log.h"
#include "profile.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// The three values under this section are only meaningful together: they identify one particular
// process, as checked in RememberedRuntime.
const QString kSection = QStringLiteral("RunTime");
const QString kPidKey = QStringLiteral("ProcessId");
const QString kStartKey = QStringLiteral("StartTime");
const QString kProgramKey = QStringLiteral("Program");
// The addressee and action of the runtime's stop command.
const char kStudioName[] = "Ombrelux";

// Resolves symbolic links, because the path is later compared with /proc/PID/exe, which names the
// real file. A file that does not exist has no canonical path, so the given path is kept.
QString CanonicalProgram(const QString& strProgram) {
    const QString strCanonical = QFileInfo(strProgram).canonicalFilePath();
    return strCanonical.isEmpty() ? strProgram : strCanonical;
}

} // namespace

// Atomic because it is written both by the thread that calls Restart and by the worker.
std::atomic<bool> g_bLocalRuntimeUp{false};

CRuntimeControl::~CRuntimeControl() {
    Shutdown();
}

// The system reuses process ids, so an id alone does not prove that a process is still the same
// one; id and start time together do. Returns nothing for an ended process, and also for a zombie,
// which still has its /proc entry but will never run again.
std::optional<quint64> CRuntimeControl::ProcessStartTime(qint64 nPid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(nPid));
    if (nPid <= 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // The command name (field 2) is in parentheses and may hold spaces; the fields after it are plain.
    const qsizetype nClose = stat.lastIndexOf(')');
    if (nClose < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nClose + 2).split(' ');
    // fields[0] is field 3 (state); the start time is field 22.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    bool bOk = false;
    // The split begins at field 3, so field 22 is at index 22 - 3 = 19; that is why fewer than 20
    // fields are refused above.
    const quint64 nStart = fields.at(19).toULongLong(&bOk);
    return bOk ? std::optional<quint64>(nStart) : std::nullopt;
}

bool CRuntimeControl::ProcessAlive(qint64 nPid) {
    return ProcessStartTime(nPid).has_value();
}

// Returns the recorded process only if the program, the start time and the running executable all
// match, since the caller sends signals to it. A missing record reads as id 0 and gives nothing.
std::optional<qint64> CRuntimeControl::RememberedRuntime(const QString& strProgram) {
    const qint64 nPid = GetProfileString(kSection, kPidKey, QString()).toLongLong();
    const quint64 nStart = GetProfileString(kSection, kStartKey, QString()).toULongLong();
    const QString strRemembered = GetProfileString(kSection, kProgramKey, QString());
    if (nPid <= 0 || strRemembered.isEmpty() || strRemembered != CanonicalProgram(strProgram))
        return std::nullopt;
    const std::optional<quint64> nNow = ProcessStartTime(nPid);
    if (!nNow || *nNow != nStart)
        return std::nullopt;
    // The program file the process runs must still be the runtime.
    const QString strExe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(nPid));
    // An unreadable link gives an empty string, which cannot match because an empty remembered
    // path was refused above.
    if (strExe != strRemembered)
        return std::nullopt;
    return nPid;
}

bool CRuntimeControl::PortAnswers(int nPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bAnswers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bAnswers;
}

// Works from the port to the inode of its listening socket, and from there to the process that
// holds a descriptor on it. The result is a fragment with a leading space, to be put into a
// message, and is empty when no listener is found.
QString CRuntimeControl::PortHolder(int nPort) {
    // The listening sockets of the port, with their owner and inode (/proc/net/tcp and tcp6: local
    // address "HEXADDR:HEXPORT", state 0A is LISTEN, then uid and inode).
    std::vector<std::pair<uint, QByteArray>> sockets;
    for (const char* pszTable : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile table(QString::fromLatin1(pszTable));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = table.readAll().split('\n');
        // Starts at 1 because the first line holds the column titles.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 10 || fields.at(3) != "0A")
                continue;
            const qsizetype nColon = fields.at(1).lastIndexOf(':');
            bool bOk = false;
            // The port is in hexadecimal: "0100007F:1F90" stands for port 8080.
            if (nColon < 0 || fields.at(1).mid(nColon + 1).toInt(&bOk, 16) != nPort || !bOk)
                continue;
            // Stored in the form in which a descriptor's link in /proc/PID/fd reads, such as
            // "socket:[12345]", so that the two can be compared directly.
            sockets.emplace_back(fields.at(7).toUInt(), "socket:[" + fields.at(9) + "]");
        }
    }
    if (sockets.empty())
        return {};
    // The process that has one of them open, where its descriptors may be read.
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& strPid : processes) {
        bool bNumber = false;
        const qint64 nPid = strPid.toLongLong(&bNumber);
        if (!bNumber)
            continue;
        const QString strFolder = QStringLiteral("/proc/%1/fd").arg(nPid);
        // QDir::System is needed to have sockets listed. A folder that may not be read gives an
        // empty list, so another user's process is passed over.
        for (const QString& strFd : QDir(strFolder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const QByteArray path = QFile::encodeName(strFolder + QLatin1Char('/') + strFd);
            const ssize_t nLength = ::readlink(path.constData(), target, sizeof target - 1);
            if (nLength <= 0)
                continue;
            // readlink writes no terminating zero, so the length has to come from its return
            // value.
            const QByteArray link(target, nLength);
            for (const auto& socket : sockets) {
                if (socket.second != link)
                    continue;
                QFile comm(QStringLiteral("/proc/%1/comm").arg(nPid));
                const QString strName =
                    comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
                return QStringLiteral(" (%1, process %2)").arg(strName).arg(nPid);
            }
        }
    }
    // No readable process holds the socket, so the owner from the table is named instead, by
    // number if the user has no name entry.
    const passwd* pUser = ::getpwuid(sockets.front().first);
    return QStringLiteral(" (a program of user %1)")
        .arg(pUser ? QString::fromLocal8Bit(pUser->pw_name) : QString::number(sockets.front().first));
}

// The worker is started with the first job, so a control that is never used has no thread. After
// Shutdown jobs are dropped, which also keeps a new thread from being started then.
void CRuntimeControl::Post(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_bShutdown)
        return;
    m_Jobs.push_back(std::move(job));
    if (!m_Thread.joinable())
        m_Thread = std::thread([this] { Work(); });
    m_Wake.notify_one();
}

void CRuntimeControl::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            // While a runtime is watched, its end is looked for every few steps.
            const auto ready = [this] { return m_bShutdown || !m_Jobs.empty(); };
            if (m_nWatched > 0)
                m_Wake.wait_for(lock, m_Timeouts.step * 4, ready);
            else
                m_Wake.wait(lock, ready);
            if (m_bShutdown)
                return;
            if (!m_Jobs.empty()) {
                job = std::move(m_Jobs.front());
                m_Jobs.pop_front();
                // Set under the same lock that takes the job out; otherwise WaitIdle could see an
                // empty queue and no busy worker just before the job runs.
                m_bBusy = true;
            }
        }
        // No job means that the timed wait ran out, so this pass is for the watch.
        if (!job) {
            if (m_nWatched > 0 && !ProcessAlive(m_nWatched)) {
                LogEvent(LOG_ERROR,
                         FormatMessage(LoadString(IDS_RUNTIME_ENDED), {QString::number(m_nWatched)}));
                // Cleared so that the end is reported once and the worker goes back to waiting
                // without a time limit.
                m_nWatched = 0;
                Down();
            }
            continue;
        }
        // Runs without m_Lock: jobs take it themselves in WaitFor, and Post must stay usable
        // during a long restart.
        job();
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_bBusy = false;
        }
        m_Idle.notify_all();
    }
}

// Runs on the worker thread without m_Lock held, so the callback may post a new job. It must not
// call Shutdown, which would make the worker join itself. The flag is cleared first, so the
// callback already sees the runtime as down.
void CRuntimeControl::Down() {
    g_bLocalRuntimeUp = false;
    if (m_OnDown)
        m_OnDown();
}

// Also returns on shutdown, when a job may still be in progress.
void CRuntimeControl::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Idle.wait(lock, [this] { return m_bShutdown || (m_Jobs.empty() && !m_bBusy); });
}

// Drops the waiting jobs, while the one in progress ends early because WaitFor gives up once
// m_bShutdown is set. A second call, such as the destructor's, finds no thread left to join.
void CRuntimeControl::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bShutdown = true;
        m_Jobs.clear();
    }
    m_Wake.notify_all();
    m_Idle.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

// Tests the condition before the time, so even a limit of 0 gives it one chance. False means that
// the time ran out or that shutdown began. The pause between tests is a wait on m_Wake, which lets
// Shutdown end it at once.
bool CRuntimeControl::WaitFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (m_bShutdown || std::chrono::steady_clock::now() >= end)
            return false;
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Wake.wait_for(lock, m_Timeouts.step, [this] { return m_bShutdown.load(); });
    }
}

void CRuntimeControl::Restart(const QString& strProgram, const QString& strProject, int nPort) {
    // Nothing is monitored until the runtime started now answers.
    g_bLocalRuntimeUp = false;
    // The flag was cleared before posting because this job may have to wait behind others, and the
    // flag would stay true from the previous runtime meanwhile.
    Post([this, strProgram, strProject, nPort] {
        if (DoRestart(strProgram, strProject, nPort))
            g_bLocalRuntimeUp = true;
        else
            Down();
    });
}

void CRuntimeControl::SendStop(int nPort) {
    Post([this, nPort] { DoSendStop(nPort); });
}

void CRuntimeControl::DoSendStop(int nPort) {
    // The runtime is told to end: its end is no news.
    m_nWatched = 0;
    g_bLocalRuntimeUp = false;
    const std::string strEndpoint = "http://127.0.0.1:" + std::to_string(nPort) + "/soap";
    // The result is not used: EndOldRuntime judges success by whether the port falls silent.
    ombrelux::webservice::SetCommand(strEndpoint, std::string(kStudioName), 0);
}

// A recognised process gets SIGTERM, and SIGKILL if it outlasts endWait. Anything else on the port
// is only asked to stop, never killed. With the final check of the port this can take up to three
// endWait periods.
bool CRuntimeControl::EndOldRuntime(const QString& strProgram, int nPort) {
    if (const std::optional<qint64> nPid = RememberedRuntime(strProgram)) {
        ::kill(static_cast<pid_t>(*nPid), SIGTERM);
        if (!WaitFor(m_Timeouts.endWait, [&] { return !ProcessAlive(*nPid); })) {
            ::kill(static_cast<pid_t>(*nPid), SIGKILL);
            WaitFor(m_Timeouts.endWait, [&] { return !ProcessAlive(*nPid); });
        }
    } else if (PortAnswers(nPort)) {
        // Not the runtime this studio started (or one from before its record): ask whatever serves the
        // local endpoint to stop, as the studio does when monitoring ends.
        DoSendStop(nPort);
    }
    // The old runtime is gone once nothing answers on the port any more.
    return WaitFor(m_Timeouts.endWait, [&] { return !PortAnswers(nPort); });
}

bool CRuntimeControl::DoRestart(const QString& strProgram, const QString& strProject, int nPort) {
    // The watch cannot run during this job, which occupies the same thread, but an old id left
    // here after a failed start would later be reported as an unexpected end.
    m_nWatched = 0;
    const bool bEnded = EndOldRuntime(strProgram, nPort);
    // Asking for the remembered runtime again separates the two cases: either the studio's own
    // process survived, or something else holds the port and is named in the message.
    if (!bEnded) {
        // The stop was refused (a gateway service, another user's runtime): nothing stopped.
        if (RememberedRuntime(strProgram))
            LogEventId(LOG_ERROR, IDS_RUNTIME_STILL_RUNNING);
        else
            LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_RUNTIME_PORT_HELD),
                                              {QString::number(nPort), PortHolder(nPort)}));
        return false;
    }
    LogEventId(LOG_INFORMATION, IDS_RUNTIME_STOPPED);
    if (!QFileInfo(strProgram).isExecutable()) {
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_RUNTIME_MISSING), {strProgram}));
        return false;
    }
    qint64 nPid = 0;
    if (!QProcess::startDetached(strProgram, {strProject}, QFileInfo(strProgram).absolutePath(), &nPid) ||
        nPid <= 0) {
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_RUNTIME_START_FAILED),
                                          {LoadString(IDS_RUNTIME_START_NOT_LAUNCHED)}));
        return false;
    }
    // Recorded before the runtime has answered, so that one which hangs while starting can still
    // be found and ended by the next restart. If the process is already gone there is no start
    // time, and the record is left as it was.
    if (const std::optional<quint64> nStart = ProcessStartTime(nPid)) {
        WriteProfileString(kSection, kPidKey, QString::number(nPid));
        WriteProfileString(kSection, kStartKey, QString::number(*nStart));
        WriteProfileString(kSection, kProgramKey, CanonicalProgram(strProgram));
    }
    // The wait ends on an answer or on the end of the process, so both are tested again to tell
    // which it was. An answer alone is not enough, since another program could have taken the port
    // while the new runtime exited.
    const bool bAnswers =
        WaitFor(m_Timeouts.startWait, [&] { return PortAnswers(nPort) || !ProcessAlive(nPid); }) &&
        PortAnswers(nPort) && ProcessAlive(nPid);
    if (bAnswers) {
        LogEventId(LOG_INFORMATION, IDS_RUNTIME_RUNNING);
        // Watched only from here on: a failed start is logged below and needs no second message.
        m_nWatched = nPid;
        return true;
    }
    if (!ProcessAlive(nPid)) {
        LogEvent(LOG_ERROR,
                 FormatMessage(LoadString(IDS_RUNTIME_START_FAILED), {LoadString(IDS_RUNTIME_START_EXITED)}));
    } else {
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_RUNTIME_START_FAILED),
                                          {FormatMessage(LoadString(IDS_RUNTIME_START_NO_ANSWER),
                                                         {QString::number(nPort)})}));
    }
    return false;
}
