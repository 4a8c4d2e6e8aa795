/*
 * Gives a test program a private X display with a window manager, for tests that depend on real
 * window frames. The installed setup runs from main before the QApplication is made: it starts
 * Xvfb, learns its display number, starts openbox and waits until that announces itself. One
 * static object holds both process ids and the reason for any failure. Tests ask for that reason
 * and skip when it is not empty.
 */
#include "virtual_desktop.h"

#include "shell_support.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The processes this program started; ended when the program ends, after its QApplication.
struct Desktop {
    pid_t server = 0;
    pid_t windowManager = 0;
    QString strUnavailable;
    // The window manager is a client of the server, so it is stopped first, while its display
    // still exists.
    ~Desktop() {
        Stop(windowManager);
        Stop(server);
    }
    // Allows about five seconds (100 waits of 50 ms) for an orderly end, then kills. Both ways
    // collect the child with waitpid, so no zombie stays. Ids of 0 (not started) and -1 (fork
    // failed) are ignored; kill would take them for groups of processes.
    static void Stop(pid_t pid) {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            usleep(50 * 1000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

Desktop& TheDesktop() {
    static Desktop desktop;
    return desktop;
}

// Walks PATH by hand and returns the full path, or an empty string. For "/usr/bin:/bin" the first
// entry ends at 8 and the next starts at 9; there the search finds no colon, the end becomes the
// size 13, and the start of 14 ends the loop. Empty entries are skipped.
std::string FindProgram(const std::string& strName) {
    const char* pszPath = std::getenv("PATH");
    std::string strPath = pszPath ? pszPath : "/usr/local/bin:/usr/bin:/bin";
    std::size_t nStart = 0;
    while (nStart <= strPath.size()) {
        const std::size_t nEnd = std::min(strPath.find(':', nStart), strPath.size());
        const std::string strFile = strPath.substr(nStart, nEnd - nStart) + "/" + strName;
        if (nEnd > nStart && access(strFile.c_str(), X_OK) == 0)
            return strFile;
        nStart = nEnd + 1;
    }
    return {};
}

// Starts a program with its output discarded; it ends with this one should this one die first.
pid_t Spawn(const std::vector<std::string>& args) {
    // The pointers borrow the strings in args, which outlive their use. The list is built before
    // the fork, so the child has no memory to allocate.
    std::vector<char*> argv;
    for (const std::string& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that.
        if (getppid() != parent)
            _exit(127);
        const int nNull = open("/dev/null", O_RDWR);
        if (nNull >= 0) {
            dup2(nNull, STDIN_FILENO);
            dup2(nNull, STDOUT_FILENO);
            dup2(nNull, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the static destructors, which in this copy of
        // the process would stop the parent's server.
        _exit(127);
    }
    return pid;
}

// Reads the display number that Xvfb writes once it takes connections.
std::optional<int> ReadDisplayNumber(int nFd) {
    std::string strText;
    for (;;) {
        // The limit of 30 seconds applies to each byte, not to the whole number.
        pollfd p{nFd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            return std::nullopt;
        char c = 0;
        const ssize_t n = read(nFd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            break;
        strText += c;
    }
    char* pEnd = nullptr;
    const long nDisplay = std::strtol(strText.c_str(), &pEnd, 10);
    // The whole line must be a number: "99" gives 99, while an empty line or "9x" gives nothing.
    if (strText.empty() || *pEnd != '\0')
        return std::nullopt;
    return static_cast<int>(nDisplay);
}

xcb_atom_t Atom(xcb_connection_t* pConnection, const char* pszName) {
    // The 0 asks the server to create a missing atom, so the name has a valid atom even before the
    // window manager has used it.
    xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(
        pConnection, xcb_intern_atom(pConnection, 0, static_cast<uint16_t>(std::strlen(pszName)), pszName), nullptr);
    const xcb_atom_t atom = pReply ? pReply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(pReply);
    return atom;
}

// Whether a window manager that tells the frames' sizes runs on the display of DISPLAY, waiting a
// generous time for it to announce itself.
bool WaitForWindowManager() {
    xcb_connection_t* pConnection = xcb_connect(nullptr, nullptr);
    bool bRunning = false;
    if (!xcb_connection_has_error(pConnection)) {
        const xcb_atom_t supported = Atom(pConnection, "_NET_SUPPORTED");
        const xcb_atom_t frameExtents = Atom(pConnection, "_NET_FRAME_EXTENTS");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(pConnection)).data->root;
        // Up to 600 looks, 50 ms apart, make about 30 seconds. An absent property has length 0, so
        // the search finds nothing and the loop goes on.
        for (int i = 0; supported != XCB_ATOM_NONE && !bRunning && i < 600; ++i) {
            xcb_get_property_reply_t* pProperty = xcb_get_property_reply(
                pConnection, xcb_get_property(pConnection, 0, root, supported, XCB_ATOM_ATOM, 0, 1024), nullptr);
            if (pProperty) {
                const auto* pAtoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(pProperty));
                const int nAtoms = xcb_get_property_value_length(pProperty) / int(sizeof(xcb_atom_t));
                bRunning = std::find(pAtoms, pAtoms + nAtoms, frameExtents) != pAtoms + nAtoms;
            }
            std::free(pProperty);
            if (!bRunning)
                usleep(50 * 1000);
        }
    }
    // xcb_connect returns an object even when the connection failed, and that must be released as
    // well.
    xcb_disconnect(pConnection);
    return bRunning;
}

// On false, main falls back to the offscreen platform, and the stored reason tells the tests why.
bool StartDesktop() {
    Desktop& desktop = TheDesktop();
    const std::string strServer = FindProgram("Xvfb");
    const std::string strWindowManager = FindProgram("openbox");
    if (strServer.empty() || strWindowManager.empty()) {
        desktop.strUnavailable = QStringLiteral("%1 is not installed (scripts/setup.sh installs it)")
                                     .arg(strServer.empty() ? "Xvfb" : "openbox");
        return false;
    }
    // Xvfb picks a free display itself and tells its number through the pipe.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        desktop.strUnavailable = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    // Both ends were made close-on-exec; only the write end is opened up again, so Xvfb inherits
    // the descriptor whose number it gets as an argument.
    fcntl(fds[1], F_SETFD, 0);
    desktop.server = Spawn({strServer, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                            "-nolisten", "tcp"});
    // With this copy left open, the read below would not see the end of the pipe if Xvfb died, and
    // would wait for its time limit.
    close(fds[1]);
    const std::optional<int> nDisplay = ReadDisplayNumber(fds[0]);
    close(fds[0]);
    if (!nDisplay) {
        Desktop::Stop(desktop.server);
        // The process has been collected, so its id is cleared and the destructor will not signal
        // it again.
        desktop.server = 0;
        desktop.strUnavailable = QStringLiteral("Xvfb did not start");
        return false;
    }
    // Must come before openbox starts: it, the check below and later Qt all find the display
    // through this variable.
    setenv("DISPLAY", (":" + std::to_string(*nDisplay)).c_str(), 1);
    desktop.windowManager = Spawn({strWindowManager});
    // Qt learns what the window manager supports when it connects: it must be running by then.
    if (!WaitForWindowManager()) {
        desktop.strUnavailable = QStringLiteral("openbox did not start");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

} // namespace

// The result lets a test file call this from the initialiser of a global, which runs before main
// reads the setup.
bool UseVirtualDesktop() {
    InstallPlatformSetup(&StartDesktop);
    return true;
}

QString VirtualDesktopUnavailable() {
    Desktop& desktop = TheDesktop();
    if (!desktop.strUnavailable.isEmpty() || !desktop.server)
        return desktop.strUnavailable.isEmpty() ? QStringLiteral("the virtual desktop was not set up")
                                                : desktop.strUnavailable;
    // Being static, the probe runs once and its answer is kept. It shows widgets, so the first
    // call needs a living QApplication.
    static const QString strFramed = [] {
        // The window manager is ready once it puts a frame around a window; a window that its start-up
        // missed is not framed later, so a fresh one is tried.
        for (int nTry = 0; nTry < 3; ++nTry) {
            QWidget probe;
            probe.setGeometry(100, 100, 200, 100);
            probe.show();
            if (QTest::qWaitFor([&] { return !probe.windowHandle()->frameMargins().isNull(); }, 10000))
                return QString();
        }
        return QStringLiteral("the window manager put no frame around a window");
    }();
    return strFramed;
}
