// Runs a console program as a child process from an argument list (never through a shell) and reports
// its output as it comes. CConsoleCollector gathers all of it into one text.
#pragma once

#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <mutex>

class QProcess;

class CConsoleProcess : public QObject {
    Q_OBJECT
public:
    CConsoleProcess();
    ~CConsoleProcess() override;

    // Starts the program; false, with "Unable to start <command line>\n" passed to OnStdErr, when it
    // cannot be started. Output is reported while the caller's thread runs its event loop.
    bool Start(const QString& strProgram, const QStringList& args);
    bool IsRunning() const;
    // Passes on what is left in the pipes, ends a child that still runs and waits for it.
    void Stop();
    // Runs the event loop until the child has ended (or nTimeoutMs passed; -1 waits without limit).
    bool WaitForEnd(int nTimeoutMs = -1);

    // The program and its arguments as one line, for the log and for messages.
    static QString CommandLine(const QString& strProgram, const QStringList& args);

protected:
    virtual void OnStarted(const QString& strCommandLine);
    virtual void OnStdOut(const QString& strText);
    virtual void OnStdErr(const QString& strText);
    virtual void OnTerminated();

private:
    void ReadOut();
    void ReadErr();

    QProcess* m_pProcess = nullptr;
    // Each stream keeps its own decoder, so a character split across two reads is decoded whole.
    QStringDecoder m_OutDecoder;
    QStringDecoder m_ErrDecoder;
};

class CConsoleCollector : public CConsoleProcess {
public:
    ~CConsoleCollector() override;
    QString Text() const;

protected:
    void OnStdOut(const QString& strText) override;
    void OnStdErr(const QString& strText) override;

private:
    mutable std::mutex m_Mutex;
    QString m_strText;
};

// Runs the program to its end and gives everything it printed (standard output and error in the order
// they came), or "Unable to start <command line>\n".
QString RunConsoleCommand(const QString& strProgram, const QStringList& args);
