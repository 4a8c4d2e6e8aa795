// COMn to device file: the mapping texts, the machine's ports in their default order.
#include "serial_ports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Turns a COM number into the path of a device file. Mapping texts, from the environment variable
// or from a program, are parsed into a map that DeviceFor searches first. Only when no mapping was
// given does DeviceFor fall back on the list that ListSerialDevices builds from the device
// folders, which it keeps after the first use.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// "COM12" -> 12; 0 for anything else.
int ComNumber(std::string_view name) {
    // "COM" with one or two digits is 4 or 5 characters long, which also keeps the index in the
    // loop below within the name.
    if (name.size() < 4 || name.size() > 5)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return 0;
    int n = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    // "COM0" and "COM00" give 0 like a malformed name, while "COM05" gives 5.
    return n >= 1 && n <= kMaxComPort ? n : 0;
}

// The number at the end of a device name ("ttyUSB10" -> 10), for an order by number, not by text.
long TrailingNumber(const std::string& strName) {
    std::size_t i = strName.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(strName[i - 1])))
        --i;
    // -1 marks a name without a number at its end, as 0 is a real port number.
    return i == strName.size() ? -1 : std::strtol(strName.c_str() + i, nullptr, 10);
}

// Puts ttyUSB2 before ttyUSB10, which an order by text would reverse; equal numbers fall back on
// the text, so the order is always definite.
bool ByNumber(const std::string& a, const std::string& b) {
    const long na = TrailingNumber(a), nb = TrailingNumber(b);
    return na != nb ? na < nb : a < b;
}

// The UART type the kernel reports for a ttyS port; 0 (unknown) for a placeholder.
int UartType(const std::string& strSysRoot, const std::string& strName) {
    std::ifstream type(strSysRoot + "/" + strName + "/type");
    int n = 0;
    // A type file that is missing or does not start with a number counts as 0 too.
    return type >> n ? n : 0;
}

} // namespace

bool ParseSerialPortList(std::string_view text, std::map<int, std::string>& ports, std::string& strError) {
    // Works on a copy that starts with the present entries: a new text replaces only the COM
    // numbers it names, and a bad entry leaves the caller's map as it was.
    std::map<int, std::string> parsed = ports;
    while (!text.empty()) {
        const std::size_t nEnd = text.find_first_of(",;");
        const std::string_view entry = Trim(text.substr(0, nEnd));
        text = nEnd == std::string_view::npos ? std::string_view() : text.substr(nEnd + 1);
        // Stray separators, as in "COM1=/dev/ttyS0,,", are skipped, and an empty text succeeds
        // without changing the map.
        if (entry.empty())
            continue;
        const std::size_t nEquals = entry.find('=');
        // An entry without '=' gets number 0 and an empty path, so the one test below refuses it.
        // The split is at the first '=', so a path may contain more of them.
        const int nCom = nEquals == std::string_view::npos ? 0 : ComNumber(Trim(entry.substr(0, nEquals)));
        const std::string_view path = nEquals == std::string_view::npos ? std::string_view()
                                                                        : Trim(entry.substr(nEquals + 1));
        if (nCom == 0 || path.empty() || path.front() != '/') {
            strError = "'" + std::string(entry) + "' is not COM1..COM99=/dev/<device>";
            return false;
        }
        parsed[nCom] = std::string(path);
    }
    ports = std::move(parsed);
    return true;
}

std::vector<std::string> ListSerialDevices(const std::string& strDevRoot, const std::string& strSysRoot) {
    std::vector<std::string> devices;
    std::set<std::string> named; // the devices a by-id link already names
    std::error_code error;
    std::vector<std::string> byId;
    // With an error code passed in, a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(strDevRoot + "/serial/by-id", error))
        byId.push_back(entry.path().filename().string());
    // A directory is read in no particular order; sorting keeps COMn on the same device from one
    // start to the next.
    std::sort(byId.begin(), byId.end());
    for (const std::string& strName : byId) {
        const std::string strLink = strDevRoot + "/serial/by-id/" + strName;
        devices.push_back(strLink);
        // Follows the link to its device, so that a link to ../../ttyUSB0 puts "ttyUSB0" into
        // named. The loop below then skips that name, and one adapter does not take up two COM
        // numbers.
        const fs::path target = fs::weakly_canonical(fs::path(strLink), error);
        if (!error)
            named.insert(target.filename().string());
    }
    for (const char* pszPrefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(strDevRoot, error)) {
            const std::string strName = entry.path().filename().string();
            // The name must be the prefix and a plain number, checked by length: "ttyUSB10" has 6
            // + 2 = 8 characters and passes, while "ttySAC0" has 7 where "ttyS" and "0" make 5,
            // and is skipped.
            if (strName.rfind(pszPrefix, 0) != 0 || TrailingNumber(strName) < 0 ||
                strName.size() != std::string(pszPrefix).size() + std::to_string(TrailingNumber(strName)).size())
                continue;
            if (named.count(strName))
                continue;
            if (std::string_view(pszPrefix) == "ttyS" && UartType(strSysRoot, strName) == 0)
                continue;
            names.push_back(strName);
        }
        std::sort(names.begin(), names.end(), ByNumber);
        for (const std::string& strName : names)
            devices.push_back(strDevRoot + "/" + strName);
    }
    return devices;
}

CSerialPortMap CSerialPortMap::FromEnvironment(std::string* pError) {
    CSerialPortMap map;
    // A variable that is not set gives null and keeps the default list in use; one set to an empty
    // text enters the block and counts as a mapping.
    if (const char* pszText = std::getenv(kSerialPortsVariable)) {
        map.m_bGiven = true;
        std::string strError;
        if (!map.Add(pszText, strError) && pError)
            *pError = std::string(kSerialPortsVariable) + ": " + strError;
    }
    return map;
}

bool CSerialPortMap::Add(std::string_view text, std::string& strError) {
    m_bGiven = true;
    return ParseSerialPortList(text, m_Ports, strError);
}

std::string CSerialPortMap::DeviceFor(int nCom) const {
    if (auto it = m_Ports.find(nCom); it != m_Ports.end())
        return it->second;
    if (m_bGiven)
        return {};
    // The list is kept for the life of the map, so an adapter plugged in later does not shift the
    // numbers already handed out.
    if (!m_bDefaultsRead) {
        m_Defaults = ListSerialDevices();
        m_bDefaultsRead = true;
    }
    // COM1 is index 0: with three devices COM3 gives index 2, and COM4 gives an empty path. The
    // test for 1 comes first because a negative number would turn into a huge one in the cast.
    if (nCom >= 1 && static_cast<std::size_t>(nCom) <= m_Defaults.size())
        return m_Defaults[static_cast<std::size_t>(nCom - 1)];
    return {};
}

std::string CSerialPortMap::ToVariable() const {
    std::string strText;
    // The map is sorted by COM number, so the text comes out in that order. Ports from the default
    // list are not written.
    for (const auto& [nCom, strDevice] : m_Ports) {
        if (!strText.empty())
            strText += ',';
        strText += "COM" + std::to_string(nCom) + "=" + strDevice;
    }
    return strText;
}

void CSerialPortMap::SetDefaults(std::vector<std::string> devices) {
    m_Defaults = std::move(devices);
    // Marks the list as read, so DeviceFor does not replace it with the machine's ports.
    m_bDefaultsRead = true;
}
