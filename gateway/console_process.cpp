/*
 * Wraps one QProcess at a time and turns its signals into calls of the virtual handlers. Start
 * connects the signals, ReadOut and ReadErr decode what has arrived, and Stop ends the child,
 * passes on the rest and lets the process object go. A subclass has to call Stop in its own
 * destructor, since its overrides are out of reach once the base destructor runs.
 */
#include "console_process.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

CConsoleProcess::CConsoleProcess()
    : m_OutDecoder(QStringDecoder::System), m_ErrDecoder(QStringDecoder::System) {}

CConsoleProcess::~CConsoleProcess() {
    // A subclass has already stopped; this ends a child that a plain object left running.
    if (m_pProcess && m_pProcess->state() != QProcess::NotRunning) {
        m_pProcess->kill();
        m_pProcess->waitForFinished(100);
    }
}

// Joins with single spaces and adds no quotes, so an argument that contains a space looks like
// two. Start hands the list itself to QProcess, not this line.
QString CConsoleProcess::CommandLine(const QString& strProgram, const QStringList& args) {
    QStringList parts{strProgram};
    parts += args;
    return parts.join(QLatin1Char(' '));
}

bool CConsoleProcess::Start(const QString& strProgram, const QStringList& args) {
    Stop();
    delete m_pProcess;
    m_pProcess = new QProcess(this);
    // New decoders, so that half a character left over from an earlier child cannot spoil the
    // first text of this one.
    m_OutDecoder = QStringDecoder(QStringDecoder::System);
    m_ErrDecoder = QStringDecoder(QStringDecoder::System);
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, &CConsoleProcess::ReadOut);
    connect(m_pProcess, &QProcess::readyReadStandardError, this, &CConsoleProcess::ReadErr);
    // Reads both pipes once more before OnTerminated, so that a handler has the whole output when
    // it learns of the end.
    connect(m_pProcess, &QProcess::finished, this, [this] {
        ReadOut();
        ReadErr();
        OnTerminated();
    });
    m_pProcess->setInputChannelMode(QProcess::ManagedInputChannel);
    m_pProcess->start(strProgram, args, QIODevice::ReadWrite);
    const QString strCommandLine = CommandLine(strProgram, args);
    if (!m_pProcess->waitForStarted(-1)) {
        delete m_pProcess;
        m_pProcess = nullptr;
        OnStdErr(QStringLiteral("Unable to start %1\n").arg(strCommandLine));
        return false;
    }
    // The child gets no input: one that reads its standard input sees the end of it instead of
    // waiting.
    m_pProcess->closeWriteChannel();
    OnStarted(strCommandLine);
    return true;
}

bool CConsoleProcess::IsRunning() const {
    return m_pProcess && m_pProcess->state() != QProcess::NotRunning;
}

bool CConsoleProcess::WaitForEnd(int nTimeoutMs) {
    if (!IsRunning())
        return true;
    QEventLoop loop;
    // The finished handler connected in Start runs before this quit, so the last output has been
    // passed on when the loop returns. On a timeout the child keeps running and the result is
    // false.
    connect(m_pProcess, &QProcess::finished, &loop, &QEventLoop::quit);
    if (nTimeoutMs >= 0)
        QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !IsRunning();
}

void CConsoleProcess::Stop() {
    if (!m_pProcess)
        return;
    if (m_pProcess->state() != QProcess::NotRunning) {
        m_pProcess->kill();
        m_pProcess->waitForFinished(100);
    }
    ReadOut();
    ReadErr();
    // Disconnected first, because deleteLater keeps the object alive until the event loop gets to
    // it. Deleting it here could pull it away under one of its own signals when a handler calls
    // Stop.
    m_pProcess->disconnect(this);
    m_pProcess->deleteLater();
    m_pProcess = nullptr;
}

void CConsoleProcess::ReadOut() {
    if (!m_pProcess)
        return;
    const QByteArray bytes = m_pProcess->readAllStandardOutput();
    if (!bytes.isEmpty())
        OnStdOut(m_OutDecoder.decode(bytes));
}

void CConsoleProcess::ReadErr() {
    if (!m_pProcess)
        return;
    const QByteArray bytes = m_pProcess->readAllStandardError();
    if (!bytes.isEmpty())
        OnStdErr(m_ErrDecoder.decode(bytes));
}

void CConsoleProcess::OnStarted(const QString&) {}
void CConsoleProcess::OnStdOut(const QString&) {}
void CConsoleProcess::OnStdErr(const QString&) {}
void CConsoleProcess::OnTerminated() {}

CConsoleCollector::~CConsoleCollector() {
    Stop();
}

QString CConsoleCollector::Text() const {
    std::lock_guard lock(m_Mutex);
    return m_strText;
}

void CConsoleCollector::OnStdOut(const QString& strText) {
    std::lock_guard lock(m_Mutex);
    m_strText += strText;
}

void CConsoleCollector::OnStdErr(const QString& strText) {
    std::lock_guard lock(m_Mutex);
    m_strText += strText;
}

QString RunConsoleCommand(const QString& strProgram, const QStringList& args) {
    CConsoleCollector collector;
    // After a failed start there is nothing to wait for, and the collected text is the message
    // that Start passed to OnStdErr.
    if (collector.Start(strProgram, args))
        collector.WaitForEnd();
    collector.Stop();
    return collector.Text();
}
