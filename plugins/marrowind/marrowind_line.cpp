/*
 * Turns a port text into an open, raw serial descriptor in two steps: MapComPort finds the device
 * file for the COM number in a comma-separated mapping, and OpenLine opens and configures that
 * file. Nothing is kept between calls. Both report a failure through the error text, and a failed
 * OpenLine leaves no descriptor open.
 */
#include "marrowind_line.h"

#include <asm/termbits.h> // termios2; never together with <termios.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace marrowind {

bool MapComPort(const char* port, const char* mapping, std::string& path, std::string& error) {
    int number = 0;
    char tail = 0;
    // Two conversions are needed, the number and the character after it: "COM3" yields one and is
    // refused, "COM3:" yields both.
    if (!port || std::sscanf(port, "COM%d%c", &number, &tail) != 2 || tail != ':' || number < 1 ||
        number > 99) {
        error = "The port is not COM1: to COM99:";
        return false;
    }
    // Rebuilt from the number, so "COM03:" also finds the entry "COM3=".
    const std::string name = "COM" + std::to_string(number);
    const std::string text = mapping ? mapping : "";
    // Takes one entry per pass. The last one ends at text.size(), which puts start one past it and
    // ends the loop; an empty mapping gets a single pass with an empty entry.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = text.substr(start, end - start);
        const std::size_t equals = entry.find('=');
        // The whole key is compared, so COM1 does not match "COM10=". An entry with nothing after
        // the equals sign is passed over, and the first usable one wins.
        if (equals != std::string::npos && entry.substr(0, equals) == name && equals + 1 < entry.size()) {
            path = entry.substr(equals + 1);
            return true;
        }
        start = end + 1;
    }
    error = name + " has no device file (OMBRELUX_SERIAL_PORTS, such as " + name + "=/dev/ttyUSB0)";
    return false;
}

int OpenLine(const std::string& path, int baudRate, std::string& error) {
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, O_NONBLOCK keeps
    // open from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs the host
    // starts.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        // The text is built before close, which may change errno.
        error = path + " is not a serial port: " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Raw: no translation, no echo, no signals; 8 data bits, no parity, one stop bit; the receiver on.
    tio.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD);
    // BOTHER makes the driver take the rate from c_ispeed and c_ospeed instead of a coded
    // constant, which is why CBAUD is cleared first. CLOCAL ignores the modem control lines.
    tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
    tio.c_ispeed = tio.c_ospeed = static_cast<speed_t>(baudRate);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        error = "Cannot set " + std::to_string(baudRate) + " bit/s on " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    ioctl(fd, TCFLSH, TCIOFLUSH); // what waited in the buffers before is not this session's
    return fd;
}

} // namespace marrowind
