// A serial port opened for a field bus: the one place that owns termios. Opens the device file without
// making it the controlling terminal, takes an exclusive lock on it, sets exactly the line that was asked
// for (any baud rate the driver takes, through termios2: 56000 and 76800 have no B constant) or refuses,
// and puts the old settings back when it closes. Used on one thread at a time (the channel's worker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

enum class ESerialResult {
    Ok,
    Missing,      // no such device file (a USB adapter pulled, a wrong mapping)
    Busy,         // another program holds the port
    NoPermission, // the user may not open it (not in the dialout group)
    Unsupported,  // a setting the line cannot take (a baud rate the driver refuses, 1.5 stop bits)
    SetupFailed,  // the device is no terminal, or refused the settings
    Timeout,      // nothing came in time
    Lost,         // the device went away while open
};

// Parity, stop bits and flow control use the codes of a project's serial channel.
struct CSerialSettings {
    int nBaud = 9600;
    int nDataBits = 8;  // 5..8
    int nParity = 0;    // 0 none, 1 odd, 2 even
    int nStopCode = 0;  // 0 one stop bit, 1 one and a half (refused: Linux has none), 2 two
    int nFlow = 0;      // 0 none, 1 RTS/CTS
};

// A short English text for a result, for log lines ("missing", "busy: held by another program" ...).
const char* SerialResultText(ESerialResult result);

// Sets the line of an open terminal: raw bytes, the baud rate exactly (termios2, BOTHER), data bits,
// parity, stop bits, flow control; reads return what is there (VMIN 0, VTIME 0). Reads the settings
// back and refuses (Unsupported) a baud rate the driver did not take exactly; pnTaken gets the rate it
// reads back. Also used on a descriptor another library opened (libmodbus's).
ESerialResult ApplySerialSettings(int nFd, const CSerialSettings& settings, int* pnTaken = nullptr);
// The rule for the rate read back: exactly the one asked for, or refused. A driver that rounds (a USB
// adapter with a table of rates) would run the line at another rate than the devices on it, by an
// error that adds to theirs; the refusal names the rate it offers, which the channel can be set to.
inline bool BaudTaken(long nAsked, long nTaken) {
    return nAsked == nTaken;
}

struct termios2; // <asm/termbits.h>, kept out of this header: it clashes with <termios.h>

class CSerialPort {
public:
    // How long a write waits for the line to take its bytes (a line held by CTS or XOFF takes none).
    static constexpr int kWriteTimeoutMs = 2000;

    CSerialPort();
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens and sets up the port, locked against other programs twice: an flock for those that take
    // one, and the terminal's exclusive mode (TIOCEXCL) for those that do not (their open fails with
    // EBUSY; a process with CAP_SYS_ADMIN still gets through). The descriptor is non-blocking: neither
    // a read nor a write (ours or libmodbus's) waits for the line beyond its own limit. On failure the
    // port stays closed and strReason says why, for a log line: "/dev/ttyUSB0: no permission (is the
    // user in the dialout group?)".
    ESerialResult Open(const std::string& strDevice, const CSerialSettings& settings, std::string& strReason);
    // Restores the settings the port had before Open and closes it; nothing when closed.
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }
    int Fd() const { return m_nFd; }
    const std::string& Device() const { return m_strDevice; }

    // Writes all bytes, waiting while the driver's buffer is full, nTimeoutMs at most: Timeout (what
    // did not go out is dropped from the driver's buffer, so that it does not go out late) when the
    // line takes nothing for that long, as when CTS holds it. Lost when the device went away.
    ESerialResult Write(std::span<const uint8_t> bytes, int nTimeoutMs = kWriteTimeoutMs);
    // Waits up to nTimeoutMs for bytes and reads what is there, at most out.size(); nRead gets the
    // count. Timeout when nothing came, Lost when the device went away.
    ESerialResult Read(std::span<uint8_t> out, int nTimeoutMs, std::size_t& nRead);
    // Drops what is waiting in both directions.
    void Flush();

private:
    int m_nFd = -1;
    std::string m_strDevice;
    std::unique_ptr<termios2> m_pSaved; // the line as it was before Open
};

// True for errno values that mean the device has gone (a pulled adapter, a hung-up pseudo-terminal).
bool SerialDeviceGone(int nErrno);
