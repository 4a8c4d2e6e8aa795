// The settings of the gateway's BACnet server (BACnet/IP side and MS/TP slave) and the local web-server
// port choice. The studio keeps one set for the whole process; the project file carries it.
#pragma once

#include <QString>

class CServerSettings {
public:
    int m_nWhichPort = 2; // local web-server port: 0 = 80, 1 = 81, 2 = 8080
    QString m_strModelName = QStringLiteral("BACnet Server");
    int m_nComPort = 0;     // MS/TP COM port index, 0 = COM1
    int m_nBaudRate = 2;    // index into 9600, 19200, 38400, 56000, 57600, 76800, 115200
    int m_nDataBits = 1;    // 0 = 7, 1 = 8
    int m_nStopBits = 0;    // 0 = 1, 1 = 1.5, 2 = 2
    int m_nParitybits = 0;  // 0 none, 1 odd, 2 even
    int m_nTimeouts = 50;   // ms
    int m_bEnablePort = 0;  // MS/TP slave enabled
    int m_nPort = 47808;    // BACnet/IP UDP port
    int m_nDeviceID = 2603; // BACnet device instance
    quint8 m_byMacAddress = 107;

    bool operator==(const CServerSettings&) const = default;
};

// The web-server port of a port choice (m_nWhichPort): 1 gives 81, 2 gives 8080, any other value 80.
int WebServerPort(int nWhichPort);

// The process-wide settings (held for the application object; the project reader and writer use them).
CServerSettings& TheServerSettings();
