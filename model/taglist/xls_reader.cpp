// Reading a workbook's cells through the reader program: starting it with its limits, gathering its
// output and parsing that output strictly.
#include "xls_workbook.h"

#include "event_log.h"
#include "program_folder.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How a run of the reader program ended.
struct CReaderRun {
    enum Outcome { EXITED, SIGNALLED, TIMED_OUT, TOO_MUCH_OUTPUT, NOT_STARTED, CANCELLED };
    Outcome outcome = NOT_STARTED;
    int nCode = 0; // the exit status or the signal
    QByteArray output;
};

// How often a run looks at its cancel flag while the reader is quiet.
constexpr qint64 CANCEL_CHECK_MS = 50;

// Runs the program with the one argument (no shell: the argument reaches it as it is), its standard
// input and error on /dev/null, its output gathered, under the limits; a run past the wall-clock time or
// the output size, or one cancelled through pCancel, is killed.
CReaderRun RunReader(const QString& strProgram, const QString& strArgument, const CXlsReaderLimits& limits,
                     const std::atomic<bool>* pCancel) {
    CReaderRun run;
    const QByteArray program = QFile::encodeName(strProgram);
    const QByteArray argument = QFile::encodeName(strArgument);
    if (::access(program.constData(), X_OK) != 0)
        return run;
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(argument.constData()), nullptr};
    const rlimit memory{static_cast<rlim_t>(limits.nMemoryBytes), static_cast<rlim_t>(limits.nMemoryBytes)};
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
    const rlimit cpu{static_cast<rlim_t>(limits.nCpuSeconds), static_cast<rlim_t>(limits.nCpuSeconds) + 1};
    const rlimit noCore{0, 0};
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    const int nNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // vfork: the child borrows the studio's memory until it execs, so the start neither copies the
    // studio's page tables nor leaves its pages copy-on-write (with a large project a fork cost more than
    // the reader's whole run, and every later write to a page faulted). The child only makes system
    // calls on its own file descriptors, limits and signal mask, then execs or exits.
    const pid_t pid = nNull < 0 ? -1 : ::vfork();
    if (pid == 0) {
        // The child of a process with other threads, sharing its memory: only async-signal-safe calls
        // that change nothing but the child's own state, until exec.
        ::dup2(nNull, STDIN_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(nNull, STDERR_FILENO);
#ifdef SYS_close_range
        ::syscall(SYS_close_range, 3u, ~0u, 0u); // no open file of the studio reaches the reader
#endif
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::setrlimit(RLIMIT_AS, &memory) == 0 && ::setrlimit(RLIMIT_CPU, &cpu) == 0 &&
            ::setrlimit(RLIMIT_CORE, &noCore) == 0)
            ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (nNull >= 0)
        ::close(nNull);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return run;
    }

    QElapsedTimer timer;
    timer.start();
    const qint64 nWallMs = qint64(limits.nWallSeconds) * 1000;
    run.outcome = CReaderRun::EXITED;
    bool bEnded = false; // the output ended
    char buffer[65536];
    while (!bEnded) {
        if (pCancel && pCancel->load()) {
            run.outcome = CReaderRun::CANCELLED;
            break;
        }
        const qint64 nLeft = nWallMs - timer.elapsed();
        if (nLeft <= 0) {
            run.outcome = CReaderRun::TIMED_OUT;
            break;
        }
        pollfd poller{pipeFds[0], POLLIN, 0};
        const int nReady = ::poll(&poller, 1, static_cast<int>(pCancel ? std::min(nLeft, CANCEL_CHECK_MS) : nLeft));
        if (nReady <= 0)
            continue; // time is checked again; a failed poll is retried (EINTR)
        const ssize_t nRead = ::read(pipeFds[0], buffer, sizeof buffer);
        if (nRead < 0 && errno != EINTR && errno != EAGAIN) {
            bEnded = true; // the reader's status tells the rest
        } else if (nRead == 0) {
            bEnded = true;
        } else if (nRead > 0) {
            if (run.output.size() + nRead > limits.nMaxOutputBytes) {
                run.outcome = CReaderRun::TOO_MUCH_OUTPUT;
                break;
            }
            run.output.append(buffer, nRead);
        }
    }
    ::close(pipeFds[0]);
    if (!bEnded)
        ::kill(pid, SIGKILL);
    // The reader ends right after its output; one that lingers past the wall-clock time is killed.
    int nStatus = 0;
    for (;;) {
        const pid_t nWaited = ::waitpid(pid, &nStatus, bEnded ? WNOHANG : 0);
        if (nWaited == pid)
            break;
        if (nWaited < 0 && errno != EINTR) {
            run.outcome = CReaderRun::NOT_STARTED; // not our child to wait for
            return run;
        }
        if (nWaited == 0) {
            if (timer.elapsed() >= nWallMs) {
                run.outcome = CReaderRun::TIMED_OUT;
                ::kill(pid, SIGKILL);
                bEnded = false;
            } else {
                ::usleep(200);
            }
        }
    }
    if (run.outcome == CReaderRun::EXITED) {
        if (WIFSIGNALED(nStatus)) {
            run.outcome = CReaderRun::SIGNALLED;
            run.nCode = WTERMSIG(nStatus);
        } else {
            run.nCode = WEXITSTATUS(nStatus);
        }
    }
    return run;
}

// Reads the stream from the front; every read checks that the bytes are there.
class CStreamCursor {
public:
    explicit CStreamCursor(const QByteArray& stream) : m_Stream(stream) {}
    bool Take(qsizetype nCount, const char*& pOut) {
        if (nCount < 0 || nCount > m_Stream.size() - m_nPos)
            return false;
        pOut = m_Stream.constData() + m_nPos;
        m_nPos += nCount;
        return true;
    }
    bool U8(unsigned& nOut) {
        const char* p = nullptr;
        if (!Take(1, p))
            return false;
        nOut = static_cast<unsigned char>(*p);
        return true;
    }
    template <typename T> bool Unsigned(T& nOut) {
        const char* p = nullptr;
        if (!Take(sizeof(T), p))
            return false;
        nOut = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            nOut |= T(static_cast<unsigned char>(p[i])) << (8 * i);
        return true;
    }
    bool AtEnd() const { return m_nPos == m_Stream.size(); }

private:
    const QByteArray& m_Stream;
    qsizetype m_nPos = 0;
};

} // namespace

CXlsTable::StreamResult CXlsTable::TakeStream(const QByteArray& stream, const QString& strPath, QString* pError) {
    using namespace xls_reader_stream;
    m_Rows.clear();
    auto malformed = [pError](const char* pszWhat) {
        if (pError)
            *pError = QString::fromLatin1(pszWhat);
        return StreamResult::MALFORMED;
    };
    if (stream.size() < qsizetype(sizeof MAGIC) || std::memcmp(stream.constData(), MAGIC, sizeof MAGIC) != 0)
        return malformed("the stream does not begin with its mark");
    CStreamCursor in(stream);
    const char* pSkip = nullptr;
    in.Take(sizeof MAGIC, pSkip);
    std::map<int, std::array<CXlsCell, COLUMNS>> rows;
    quint32 nCells = 0;
    qint64 nLastPlace = -1;
    bool bRefused = false;
    unsigned nReason = 0;
    quint64 nValue = 0;
    for (;;) {
        unsigned nRecord = 0;
        if (!in.U8(nRecord))
            return malformed("the stream ends without its end record");
        if (nRecord == CELL) {
            quint32 nRow = 0;
            unsigned nColumn = 0;
            unsigned nKind = 0;
            if (bRefused)
                return malformed("a cell follows the refusal");
            if (!in.Unsigned(nRow) || !in.U8(nColumn) || !in.U8(nKind))
                return malformed("a cell record is cut short");
            if (nRow > MAX_ROW || nColumn >= unsigned(COLUMNS))
                return malformed("a cell lies outside the columns read");
            const qint64 nPlace = qint64(nRow) * COLUMNS + nColumn;
            if (nPlace <= nLastPlace)
                return malformed("the cells are not in increasing order");
            nLastPlace = nPlace;
            CXlsCell cell;
            switch (nKind) {
            case KIND_EMPTY:
                break;
            case KIND_INTEGER: {
                quint64 nBits = 0;
                if (!in.Unsigned(nBits))
                    return malformed("a cell record is cut short");
                cell.kind = CXlsCell::INTEGER;
                cell.nValue = static_cast<qint64>(nBits);
                break;
            }
            case KIND_NUMBER: {
                quint64 nBits = 0;
                if (!in.Unsigned(nBits))
                    return malformed("a cell record is cut short");
                cell.kind = CXlsCell::NUMBER;
                std::memcpy(&cell.dValue, &nBits, sizeof nBits);
                break;
            }
            case KIND_TEXT: {
                quint32 nLength = 0;
                const char* pText = nullptr;
                if (!in.Unsigned(nLength))
                    return malformed("a cell record is cut short");
                if (nLength > MAX_TEXT_BYTES)
                    return malformed("a text is longer than a cell holds");
                if (!in.Take(nLength, pText))
                    return malformed("a cell record is cut short");
                cell.kind = CXlsCell::TEXT;
                cell.strText = QString::fromUtf8(pText, nLength);
                break;
            }
            default:
                return malformed("a cell is of an unknown kind");
            }
            // A cell of a kind the import does not read still makes its row, as the reading library
            // lists it.
            rows[static_cast<int>(nRow)][nColumn] = std::move(cell);
            ++nCells;
        } else if (nRecord == REFUSAL) {
            if (bRefused || nCells > 0)
                return malformed("a refusal follows other records");
            if (!in.U8(nReason) || !in.Unsigned(nValue))
                return malformed("a refusal record is cut short");
            if (nReason < REASON_DAMAGED_RECORD || nReason > REASON_SHEET_UNREADABLE)
                return malformed("a refusal gives an unknown reason");
            bRefused = true;
        } else if (nRecord == END) {
            quint32 nCount = 0;
            if (!in.Unsigned(nCount))
                return malformed("the end record is cut short");
            if (nCount != nCells)
                return malformed("the end record counts another number of cells");
            if (!in.AtEnd())
                return malformed("bytes follow the end record");
            break;
        } else {
            return malformed("a record is of an unknown type");
        }
    }
    if (!bRefused) {
        m_Rows.swap(rows);
        return StreamResult::CELLS;
    }
    QString strReason;
    switch (nReason) {
    case REASON_DAMAGED_RECORD:
        strReason = QStringLiteral("a record of the workbook runs past its end");
        break;
    case REASON_TOO_MANY_CELLS:
        strReason = FormatMessage(LoadString(IDS_XLS_TOO_MANY_CELLS),
                                  {QFileInfo(strPath).fileName(), QString::number(nValue),
                                   QString::number(MAX_DECLARED_CELLS)});
        LogEvent(LOG_ERROR, strReason);
        break;
    case REASON_NOT_A_WORKBOOK:
        strReason = QStringLiteral("not an Excel 97 workbook (%1)").arg(static_cast<qint64>(nValue));
        break;
    default:
        strReason = QStringLiteral("the workbook's first sheet cannot be read");
        break;
    }
    if (pError)
        *pError = strReason;
    return StreamResult::REFUSED;
}

QString CXlsTable::ReaderProgram() {
    const QString strName = QString::fromLatin1(READER_PROGRAM);
    const QString strBeside = QDir(ProgramFolder()).filePath(strName);
#ifdef OMBRELUX_BUILD_PROGRAM_DIR
    if (!QFileInfo(strBeside).isExecutable())
        return QDir(QStringLiteral(OMBRELUX_BUILD_PROGRAM_DIR)).filePath(strName);
#endif
    return strBeside;
}

bool CXlsTable::Read(const QString& strPath, QString* pError, const std::atomic<bool>* pCancel) {
    return Read(strPath, ReaderProgram(), CXlsReaderLimits(), pError, pCancel);
}

bool CXlsTable::Read(const QString& strPath, const QString& strReader, const CXlsReaderLimits& limits,
                     QString* pError, const std::atomic<bool>* pCancel) {
    m_Rows.clear();
    const CReaderRun run = RunReader(strReader, strPath, limits, pCancel);
    QString strWhy;
    const QString strProgram = QDir::toNativeSeparators(strReader);
    switch (run.outcome) {
    case CReaderRun::EXITED:
        if (run.nCode == 0) {
            QString strError;
            switch (TakeStream(run.output, strPath, &strError)) {
            case StreamResult::CELLS:
                return true;
            case StreamResult::REFUSED:
                if (pError)
                    *pError = strError;
                return false;
            case StreamResult::MALFORMED:
                strWhy = FormatMessage(LoadString(IDS_XLS_READER_MALFORMED), {strProgram});
                break;
            }
        } else {
            strWhy = FormatMessage(LoadString(IDS_XLS_READER_EXIT), {strProgram, QString::number(run.nCode)});
        }
        break;
    case CReaderRun::SIGNALLED:
        strWhy = run.nCode == SIGXCPU
                     ? FormatMessage(LoadString(IDS_XLS_READER_CPU), {QString::number(limits.nCpuSeconds)})
                     : FormatMessage(LoadString(IDS_XLS_READER_SIGNAL), {strProgram, QString::number(run.nCode)});
        break;
    case CReaderRun::TIMED_OUT:
        strWhy = FormatMessage(LoadString(IDS_XLS_READER_TIMEOUT), {QString::number(limits.nWallSeconds)});
        break;
    case CReaderRun::TOO_MUCH_OUTPUT:
        strWhy = FormatMessage(LoadString(IDS_XLS_READER_TOO_LARGE),
                               {QString::number(limits.nMaxOutputBytes >> 20)});
        break;
    case CReaderRun::NOT_STARTED:
        strWhy = FormatMessage(LoadString(IDS_XLS_READER_MISSING), {strProgram});
        break;
    case CReaderRun::CANCELLED:
        // The user's choice: nothing to report.
        if (pError)
            pError->clear();
        return false;
    }
    m_Rows.clear();
    const QString strRefusal = FormatMessage(LoadString(IDS_XLS_READ_FAILED), {QFileInfo(strPath).fileName(), strWhy});
    LogEvent(LOG_ERROR, strRefusal);
    if (pError)
        *pError = strRefusal;
    return false;
}
