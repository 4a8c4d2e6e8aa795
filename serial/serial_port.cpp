// The serial port: open with a reason, exact line settings through termios2, old settings restored.
#include "serial_port.h"

#include <asm/termbits.h> // termios2, BOTHER; never together with <termios.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Carries bytes over a serial line that it has first locked and set up. Open takes a file lock,
// saves the current line settings, turns on exclusive mode, and then lets ApplySerialSettings set
// the line and read it back. Only when all of that succeeds does the object take over the
// descriptor and the saved settings, which Close later uses to put the line back. Read and Write
// work on that non-blocking descriptor, wait with poll, and turn errno values into ESerialResult
// codes.
const char* SerialResultText(ESerialResult result) {
    switch (result) {
    case ESerialResult::Ok:
        return "open";
    case ESerialResult::Missing:
        return "missing (no such device)";
    case ESerialResult::Busy:
        return "busy (held by another program)";
    case ESerialResult::NoPermission:
        return "no permission (is the user in the dialout group?)";
    case ESerialResult::Unsupported:
        return "a line setting the port cannot take";
    case ESerialResult::SetupFailed:
        return "not a serial port, or it refused the line settings";
    case ESerialResult::Timeout:
        return "no answer";
    case ESerialResult::Lost:
        return "the port went away";
    }
    return "unknown";
}

bool SerialDeviceGone(int nErrno) {
    // EAGAIN and EINTR are not in this list: they ask for a retry and say nothing about the
    // device.
    return nErrno == EIO || nErrno == ENXIO || nErrno == ENODEV || nErrno == EBADF || nErrno == EPIPE ||
           nErrno == ECONNRESET;
}

ESerialResult ApplySerialSettings(int nFd, const CSerialSettings& settings, int* pnTaken) {
    // Checked before the first ioctl, so a value refused here leaves the line and *pnTaken
    // untouched. It also keeps the kSizes index below within 0..3: 8 data bits give kSizes[3],
    // which is CS8.
    if (settings.nBaud <= 0 || settings.nDataBits < 5 || settings.nDataBits > 8 || settings.nParity < 0 ||
        settings.nParity > 2 || (settings.nStopCode != 0 && settings.nStopCode != 2) || settings.nFlow < 0 ||
        settings.nFlow > 1)
        return ESerialResult::Unsupported;
    termios2 tio{};
    if (ioctl(nFd, TCGETS2, &tio) != 0)
        return ESerialResult::SetupFailed;
    // With parity on, INPCK makes the driver check it, and a bad byte is read as 0; without
    // parity, IGNPAR drops bytes with framing errors. No XON/XOFF or CR/LF flag is set, so 0x11,
    // 0x13 and 0x0D arrive as ordinary data.
    tio.c_iflag = settings.nParity != 0 ? INPCK : IGNPAR;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // CREAD turns the receiver on, and CLOCAL ignores the modem control lines, so a cable without
    // carrier detect works. BOTHER takes the rate as a plain number from c_ospeed instead of a B
    // constant.
    tio.c_cflag = CREAD | CLOCAL | BOTHER | kSizes[settings.nDataBits - 5];
    if (settings.nParity != 0)
        tio.c_cflag |= PARENB | (settings.nParity == 1 ? PARODD : 0);
    if (settings.nStopCode == 2)
        tio.c_cflag |= CSTOPB;
    if (settings.nFlow == 1)
        tio.c_cflag |= CRTSCTS;
    tio.c_cflag |= BOTHER << IBSHIFT; // the input speed is set on its own, as exactly
    tio.c_ispeed = tio.c_ospeed = static_cast<speed_t>(settings.nBaud);
    std::memset(tio.c_cc, 0, sizeof tio.c_cc);
    // A read on the terminal never waits by itself; the waiting is done by poll in Read.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (ioctl(nFd, TCSETS2, &tio) != 0)
        return ESerialResult::SetupFailed;
    // A UART driver may round the rate or put another in its place silently: what it took is read back,
    // and anything but the rate asked for is refused.
    termios2 taken{};
    if (ioctl(nFd, TCGETS2, &taken) != 0)
        return ESerialResult::SetupFailed;
    if (pnTaken)
        *pnTaken = static_cast<int>(taken.c_ospeed);
    // The new settings are already active when this refuses the rate, so putting the old ones back
    // is up to the caller, as undo does in Open.
    if (!BaudTaken(settings.nBaud, static_cast<long>(taken.c_ospeed)))
        return ESerialResult::Unsupported;
    return ESerialResult::Ok;
}

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
    Close();
}

ESerialResult CSerialPort::Open(const std::string& strDevice, const CSerialSettings& settings,
                                std::string& strReason) {
    // A port still open here would block its own reopening, because its lock and exclusive mode
    // count against a second open of the same device.
    Close();
    auto fail = [&](ESerialResult result) {
        strReason = strDevice + ": " + SerialResultText(result);
        return result;
    };
    if (strDevice.empty()) {
        strReason = "no device file is mapped to this port";
        return ESerialResult::Missing;
    }
    // Non-blocking, so that a port waiting for its carrier does not hold the open.
    const int nFd = open(strDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0) {
        // Kept at once, because building the reason text below can change errno.
        const int nError = errno;
        if (nError == ENOENT || nError == ENODEV || nError == ENXIO)
            return fail(ESerialResult::Missing);
        if (nError == EACCES || nError == EPERM)
            return fail(ESerialResult::NoPermission);
        if (nError == EBUSY)
            return fail(ESerialResult::Busy);
        strReason = strDevice + ": " + std::strerror(nError);
        return ESerialResult::SetupFailed;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting for the other program. The lock
    // goes away with the descriptor, so no unlock is needed on the way out.
    if (flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        close(nFd);
        return fail(ESerialResult::Busy);
    }
    // Read before anything is changed, so these are the settings to go back to. The call also
    // fails on a file that is no terminal, and a plain close is enough then.
    auto pSaved = std::make_unique<termios2>();
    if (ioctl(nFd, TCGETS2, pSaved.get()) != 0) {
        close(nFd);
        return fail(ESerialResult::SetupFailed);
    }
    // Exclusive mode: a program that takes no flock cannot open the line either.
    ioctl(nFd, TIOCEXCL);
    // Exclusive mode belongs to the terminal and not to the descriptor, so it is taken off while
    // the descriptor is still open.
    auto undo = [&] {
        ioctl(nFd, TCSETS2, pSaved.get());
        ioctl(nFd, TIOCNXCL);
        close(nFd);
    };
    int nTaken = 0;
    const ESerialResult setup = ApplySerialSettings(nFd, settings, &nTaken);
    if (setup != ESerialResult::Ok) {
        undo();
        if (setup == ESerialResult::Unsupported) {
            strReason = strDevice + ": the line cannot be set to " + std::to_string(settings.nBaud) +
                        " bit/s with these data bits, parity and stop bits";
            // nTaken stays 0 when the settings were refused before the read-back. With 76800 asked
            // and 75000 read back, the reason ends in "(the port offers 75000 bit/s)".
            if (nTaken > 0 && nTaken != settings.nBaud)
                strReason += " (the port offers " + std::to_string(nTaken) + " bit/s)";
            return setup;
        }
        return fail(setup);
    }
    // Bytes that came in before the line was set up would otherwise be read as the first answer.
    ioctl(nFd, TCFLSH, TCIOFLUSH);
    // The members change only after the last step that can fail, so IsOpen stays false after a
    // failed Open.
    m_nFd = nFd;
    m_strDevice = strDevice;
    m_pSaved = std::move(pSaved);
    strReason.clear();
    return ESerialResult::Ok;
}

void CSerialPort::Close() {
    if (m_nFd < 0)
        return;
    if (m_pSaved)
        ioctl(m_nFd, TCSETS2, m_pSaved.get()); // fails quietly on a device that has gone
    ioctl(m_nFd, TIOCNXCL);
    close(m_nFd);
    // Makes a second Close do nothing, so Open and the destructor can call it in any state.
    m_nFd = -1;
    m_pSaved.reset();
}

ESerialResult CSerialPort::Write(std::span<const uint8_t> bytes, int nTimeoutMs) {
    if (m_nFd < 0)
        return ESerialResult::Lost;
    // One deadline covers the whole call, however many pieces the driver takes. The first write
    // comes before any look at the clock, so even a timeout of 0 makes one attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t n = write(m_nFd, bytes.data() + nDone, bytes.size() - nDone);
        if (n > 0) {
            // The driver may take only a part: of 300 bytes it may accept 200, and the next write
            // then starts at offset 200 with 100 left.
            nDone += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return ESerialResult::Lost;
        // The driver's buffer is full: wait for room until the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ioctl(m_nFd, TCFLSH, TCOFLUSH);
            return ESerialResult::Timeout;
        }
        pollfd waitFd{m_nFd, POLLOUT, 0};
        // Waits in slices of at most 100 ms. The result of poll is not needed, since the next
        // write shows whether there is room or the device has gone.
        poll(&waitFd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    return ESerialResult::Ok;
}

ESerialResult CSerialPort::Read(std::span<uint8_t> out, int nTimeoutMs, std::size_t& nRead) {
    // Set first, so that every failing return leaves a count of 0.
    nRead = 0;
    if (m_nFd < 0)
        return ESerialResult::Lost;
    pollfd waitFd{m_nFd, POLLIN, 0};
    int nReady = 0;
    do
        nReady = poll(&waitFd, 1, nTimeoutMs);
    while (nReady < 0 && errno == EINTR);
    if (nReady < 0)
        return ESerialResult::Lost;
    if (nReady == 0)
        return ESerialResult::Timeout;
    // POLLHUP is not tested here: bytes that came in before a hang-up can still be read below, and
    // a read of 0 bytes then reports the loss.
    if (waitFd.revents & (POLLERR | POLLNVAL))
        return ESerialResult::Lost;
    const ssize_t n = read(m_nFd, out.data(), out.size());
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? ESerialResult::Timeout : ESerialResult::Lost;
    if (n == 0) // readable with nothing to read: the other end hung up
        return ESerialResult::Lost;
    nRead = static_cast<std::size_t>(n);
    return ESerialResult::Ok;
}

void CSerialPort::Flush() {
    if (m_nFd >= 0)
        ioctl(m_nFd, TCFLSH, TCIOFLUSH);
}
