// Serial ports on pseudo-terminals and a made-up /dev.
#include "serial_port.h"
#include "serial_ports.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(SerialPortList, ReadsMappingsAndRefusesBadOnes) {
    const struct {
        const char* pszText;
        bool bOk;
        std::map<int, std::string> expected;
    } kCases[] = {
        {"COM1=/dev/ttyUSB0,COM2=/dev/ttyS0", true, {{1, "/dev/ttyUSB0"}, {2, "/dev/ttyS0"}}},
        {" com3 = /dev/pts/7 ; COM99=/tmp/a", true, {{3, "/dev/pts/7"}, {99, "/tmp/a"}}},
        {"COM1=/dev/a,COM1=/dev/b", true, {{1, "/dev/b"}}}, // the later one wins
        {"", true, {}},
        {"COM0=/dev/a", false, {}},
        {"COM100=/dev/a", false, {}},
        {"COM1=ttyUSB0", false, {}}, // not absolute
        {"COM1", false, {}},
        {"LPT1=/dev/lp0", false, {}},
    };
    for (const auto& c : kCases) {
        std::map<int, std::string> ports;
        std::string strError;
        EXPECT_EQ(ParseSerialPortList(c.pszText, ports, strError), c.bOk) << c.pszText;
        EXPECT_EQ(ports, c.expected) << c.pszText;
        EXPECT_EQ(strError.empty(), c.bOk) << c.pszText;
    }
}

TEST(SerialPortList, DefaultOrderByIdThenUsbAcmAndUartsByNumber) {
    const fs::path root = fs::temp_directory_path() / ("serial_test_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path dev = root / "dev", sys = root / "sys";
    fs::create_directories(dev / "serial/by-id");
    for (const char* pszName : {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS10",
                                "ttySTM0", "tty0"})
        std::ofstream(dev / pszName).put('x');
    fs::create_symlink("../../ttyUSB1", dev / "serial/by-id/usb-FTDI_FT232R-if00-port0");
    // ttyS0 and ttyS10 have a UART; ttyS1 is a placeholder (type 0).
    for (auto [pszName, nType] : {std::pair{"ttyS0", 4}, {"ttyS1", 0}, {"ttyS10", 4}}) {
        fs::create_directories(sys / pszName);
        std::ofstream(sys / pszName / "type") << nType << "\n";
    }
    const std::vector<std::string> devices = ListSerialDevices(dev.string(), sys.string());
    const std::vector<std::string> expected = {
        (dev / "serial/by-id/usb-FTDI_FT232R-if00-port0").string(),
        (dev / "ttyUSB0").string(), (dev / "ttyUSB2").string(), (dev / "ttyUSB10").string(),
        (dev / "ttyACM0").string(), (dev / "ttyS0").string(), (dev / "ttyS10").string()};
    EXPECT_EQ(devices, expected);

    CSerialPortMap map;
    map.SetDefaults(devices);
    EXPECT_EQ(map.DeviceFor(1), expected[0]);
    EXPECT_EQ(map.DeviceFor(3), expected[2]);
    EXPECT_EQ(map.DeviceFor(8), "");
    // A mapping is the whole map: what it does not name is no port.
    std::string strError;
    ASSERT_TRUE(map.Add("COM2=/dev/pts/9", strError));
    EXPECT_EQ(map.DeviceFor(2), "/dev/pts/9");
    EXPECT_EQ(map.DeviceFor(1), "");
    EXPECT_EQ(map.ToVariable(), "COM2=/dev/pts/9");
    fs::remove_all(root);
}

TEST(SerialPortList, EnvironmentIsReadAndAMalformedOneReported) {
    setenv(kSerialPortsVariable, "COM4=/dev/ttyUSB3", 1);
    EXPECT_EQ(CSerialPortMap::FromEnvironment().Mapped().at(4), "/dev/ttyUSB3");
    setenv(kSerialPortsVariable, "", 1); // set, but empty: no port at all
    CSerialPortMap none = CSerialPortMap::FromEnvironment();
    none.SetDefaults({"/dev/ttyUSB0"});
    EXPECT_EQ(none.DeviceFor(1), "");
    setenv(kSerialPortsVariable, "COM4:/dev/ttyUSB3", 1);
    std::string strError;
    EXPECT_TRUE(CSerialPortMap::FromEnvironment(&strError).Mapped().empty());
    EXPECT_NE(strError.find(kSerialPortsVariable), std::string::npos);
    unsetenv(kSerialPortsVariable);
}

// A pseudo-terminal pair: the port opens the slave's name.
struct CPty {
    int nMaster = -1, nSlave = -1;
    std::string strName;
    CPty() {
        // posix_openpt, not openpty: <pty.h> brings <termios.h>, which clashes with termios2.
        nMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (nMaster < 0 || grantpt(nMaster) != 0 || unlockpt(nMaster) != 0)
            return;
        strName = ptsname(nMaster);
        nSlave = open(strName.c_str(), O_RDWR | O_NOCTTY);
    }
    ~CPty() {
        if (nSlave >= 0)
            close(nSlave);
        if (nMaster >= 0)
            close(nMaster);
    }
};

TEST(SerialPort, SetsRatesWithoutBConstantExactly) {
    for (int nBaud : {56000, 76800, 9600, 115200}) {
        CPty pty;
        ASSERT_FALSE(pty.strName.empty());
        CSerialPort port;
        std::string strReason;
        CSerialSettings settings;
        settings.nBaud = nBaud;
        settings.nParity = 2;
        settings.nStopCode = 2;
        settings.nDataBits = 7;
        ASSERT_EQ(port.Open(pty.strName, settings, strReason), ESerialResult::Ok) << strReason;
        termios2 tio{};
        ASSERT_EQ(ioctl(port.Fd(), TCGETS2, &tio), 0);
        EXPECT_EQ(tio.c_ospeed, static_cast<unsigned>(nBaud));
        EXPECT_EQ(tio.c_ispeed, static_cast<unsigned>(nBaud));
        // A pseudo-terminal keeps the rate and the stop bits; it forces 8 data bits without parity.
        EXPECT_TRUE(tio.c_cflag & CSTOPB);
        EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<unsigned>(BOTHER));
        EXPECT_EQ(tio.c_lflag & ICANON, 0u);
    }
}

TEST(SerialPort, BytesBothWaysAndTheOldSettingsComeBack) {
    CPty pty;
    termios2 before{};
    ASSERT_EQ(ioctl(pty.nSlave, TCGETS2, &before), 0);
    CSerialPort port;
    std::string strReason;
    ASSERT_EQ(port.Open(pty.strName, {}, strReason), ESerialResult::Ok) << strReason;
    const uint8_t kOut[] = {0x01, 0x03, 0x00, 0x00};
    ASSERT_EQ(port.Write(kOut), ESerialResult::Ok);
    uint8_t received[8] = {};
    ASSERT_EQ(read(pty.nMaster, received, sizeof received), 4);
    EXPECT_EQ(std::memcmp(received, kOut, 4), 0);
    ASSERT_EQ(write(pty.nMaster, "\x7f\x00", 2), 2);
    uint8_t in[8] = {};
    std::size_t nRead = 0;
    ASSERT_EQ(port.Read(in, 5000, nRead), ESerialResult::Ok);
    EXPECT_EQ(nRead, 2u);
    EXPECT_EQ(in[0], 0x7f);
    EXPECT_EQ(port.Read(in, 20, nRead), ESerialResult::Timeout);
    port.Close();
    termios2 after{};
    ASSERT_EQ(ioctl(pty.nSlave, TCGETS2, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(SerialPort, RefusalsSayWhy) {
    CSerialPort port;
    std::string strReason;
    EXPECT_EQ(port.Open("/dev/ombrelux-no-such-port", {}, strReason), ESerialResult::Missing);
    EXPECT_NE(strReason.find("/dev/ombrelux-no-such-port: missing"), std::string::npos) << strReason;
    EXPECT_EQ(port.Open("", {}, strReason), ESerialResult::Missing);
    EXPECT_FALSE(port.IsOpen());

    CPty pty;
    CSerialPort first, second;
    ASSERT_EQ(first.Open(pty.strName, {}, strReason), ESerialResult::Ok);
    EXPECT_EQ(second.Open(pty.strName, {}, strReason), ESerialResult::Busy);
    EXPECT_NE(strReason.find("busy"), std::string::npos);

    CSerialSettings oneAndAHalf;
    oneAndAHalf.nStopCode = 1; // Linux has no 1.5 stop bits
    first.Close();
    EXPECT_EQ(first.Open(pty.strName, oneAndAHalf, strReason), ESerialResult::Unsupported);
    EXPECT_NE(strReason.find("cannot be set"), std::string::npos);

    // A file that is no terminal.
    char szFile[] = "/tmp/serial_test_XXXXXX";
    const int nFile = mkstemp(szFile);
    ASSERT_GE(nFile, 0);
    close(nFile);
    EXPECT_EQ(first.Open(szFile, {}, strReason), ESerialResult::SetupFailed);
    unlink(szFile);
}

TEST(SerialPort, AHungUpLineIsLost) {
    auto pPty = std::make_unique<CPty>();
    CSerialPort port;
    std::string strReason;
    ASSERT_EQ(port.Open(pPty->strName, {}, strReason), ESerialResult::Ok);
    close(pPty->nMaster); // the other end goes away, as socat does when it ends
    pPty->nMaster = -1;
    uint8_t in[8];
    std::size_t nRead = 0;
    EXPECT_EQ(port.Read(in, 5000, nRead), ESerialResult::Lost);
}

// The line is the port's alone: beside the flock, the terminal is in exclusive mode while it is open,
// and no longer once it is closed.
TEST(SerialPort, TheLineIsInExclusiveModeWhileOpen) {
    CPty pty;
    CSerialPort port;
    std::string strReason;
    ASSERT_EQ(port.Open(pty.strName, {}, strReason), ESerialResult::Ok) << strReason;
    int nExclusive = 0;
    ASSERT_EQ(ioctl(port.Fd(), TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 1);
    port.Close();
    ASSERT_EQ(ioctl(pty.nSlave, TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 0);
}

// A line that takes no bytes (output held, as CTS or XOFF holds it) ends a write at its time limit; the
// bytes held back do not go out when the line is let go.
TEST(SerialPort, AWriteOnAHeldLineEndsAtItsTimeLimit) {
    CPty pty;
    CSerialPort port;
    std::string strReason;
    ASSERT_EQ(port.Open(pty.strName, {}, strReason), ESerialResult::Ok) << strReason;
    ASSERT_EQ(ioctl(port.Fd(), TCXONC, TCOOFF), 0);
    const std::vector<uint8_t> held(64, 0x11);
    auto write = std::async(std::launch::async, [&] { return port.Write(held, 300); });
    const bool bEnded = write.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ioctl(pty.nSlave, TCXONC, TCOON); // lets a write that still waits go, so that the test ends
    ASSERT_TRUE(bEnded) << "the write waited for the held line";
    EXPECT_EQ(write.get(), ESerialResult::Timeout);
    const uint8_t kNext[] = {0x22, 0x33};
    ASSERT_EQ(port.Write(kNext), ESerialResult::Ok);
    uint8_t received[128] = {};
    ASSERT_EQ(read(pty.nMaster, received, sizeof received), 2);
    EXPECT_EQ(received[0], 0x22);
}

// The rate read back from the driver is the one asked for, or the port is refused: no tolerance.
TEST(SerialPort, ABaudRateIsTakenExactlyOrRefused) {
    const struct {
        long nAsked, nTaken;
        bool bTaken;
    } kCases[] = {
        {9600, 9600, true},      {56000, 56000, true},  {76800, 76800, true},   {57000, 57600, false},
        {9600, 9408, false},     {115200, 115384, false}, {250000, 9600, false}, {38400, 38399, false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(BaudTaken(c.nAsked, c.nTaken), c.bTaken) << c.nAsked << " read back as " << c.nTaken;
}

} // namespace
