// The COM1..COM99 of a project's serial channels, mapped to device files. One mechanism for every
// program and library: the environment variable OMBRELUX_SERIAL_PORTS ("COM1=/dev/ttyUSB0,COM2=/dev/ttyS0",
// a pseudo-terminal too), over which a program's own mapping (the runtime's --serial COM1=/dev/x) wins.
// Without any mapping (the variable not set, no --serial) COMn is the machine's n-th serial port in a
// stable order: /dev/serial/by-id first, then ttyUSB, ttyACM and ttyS ports not named through a by-id link, each by
// number. Plain C++; reads the file system only when asked.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kSerialPortsVariable[] = "OMBRELUX_SERIAL_PORTS";
inline constexpr int kMaxComPort = 99;

// Reads "COM1=/dev/ttyUSB0,COM2=/dev/ttyS0" (entries separated by commas or semicolons, spaces around
// them ignored, COM in any letter case, 1..99, an absolute device path) into ports (COM number to
// path); later entries win. False with the reason for the first bad entry; ports is then unchanged.
bool ParseSerialPortList(std::string_view text, std::map<int, std::string>& ports, std::string& strError);

// The machine's serial ports in the stable default order. strDevRoot and strSysRoot stand for /dev and
// /sys/class/tty (tests use folders of their own). A ttyS port counts only when the kernel knows a UART
// behind it (its "type" in sysfs is not 0), so the 32 placeholders of a PC are left out.
std::vector<std::string> ListSerialDevices(const std::string& strDevRoot = "/dev",
                                           const std::string& strSysRoot = "/sys/class/tty");

class CSerialPortMap {
public:
    // The mapping of OMBRELUX_SERIAL_PORTS; a malformed variable is reported through strError (the
    // entries before the bad one are not taken) and leaves the defaults.
    static CSerialPortMap FromEnvironment(std::string* pError = nullptr);

    // Adds one mapping text ("COM1=/dev/ttyUSB0", or a list); it wins over what is there.
    bool Add(std::string_view text, std::string& strError);
    void Set(int nCom, std::string strDevice) {
        m_Ports[nCom] = std::move(strDevice);
        m_bGiven = true;
    }
    bool Given() const { return m_bGiven; }
    const std::map<int, std::string>& Mapped() const { return m_Ports; }

    // The device file of COMn (1-based): the mapped one; with no mapping given at all the n-th of the
    // default list (read once, when first needed); else empty. A mapping, even an empty variable, is
    // the whole map: a port it does not name is not opened (tests set the variable empty, so that no
    // test opens a real port).
    std::string DeviceFor(int nCom) const;
    // The mapping as the environment variable takes it ("COM1=/dev/ttyUSB0,COM2=/dev/ttyS0").
    std::string ToVariable() const;
    // For tests: the default list in place of the machine's.
    void SetDefaults(std::vector<std::string> devices);

private:
    std::map<int, std::string> m_Ports;
    bool m_bGiven = false; // a mapping was given: no defaults
    mutable bool m_bDefaultsRead = false;
    mutable std::vector<std::string> m_Defaults;
};
