// The command line of OmbreluxRunTime.
//
//   OmbreluxRunTime [--address A] [--port P] [--bacnet-port P] [--device-instance N] [--no-bacnet]
//                   [--gateway] [--history SEED] [--allow-launch-app=PROG ...] [--serial COMn=/dev/x ...]
//                   [project file]
//
// The project file is the one the studio saved before it started the runtime; without one the runtime
// takes the first project file (*.omx, by name) of its own folder. The web service listens on the
// address (127.0.0.1 by default) at the port the project's web-server choice gives (80, 81 or 8080), or
// as a gateway (--gateway) at port 80, where the studio calls a gateway; --port names another (0: any
// free port, printed at start). The BACnet/IP server uses the project's port and device instance unless
// the options name others. --history fills the gateway's history store from a seed file (see
// history_store.h); it needs --gateway. --allow-launch-app=PROG lets the project's scripts start the
// program PROG with LaunchApp (repeatable; matched by the file the name resolves to); every other
// program is refused, as a project reaches a gateway over an unauthenticated upload. A bare
// --allow-launch-app is refused, so that "--allow-launch-app project.omx" never takes the project for
// the program. --serial maps a serial channel's COM port to a device file (repeatable; a list
// "COM1=/dev/ttyUSB0,COM2=/dev/ttyS0" also) and wins over OMBRELUX_SERIAL_PORTS.
#pragma once

#include "server_settings.h" // WebServerPort: the port of the project's port choice

#include <QString>
#include <QStringList>

struct CRuntimeOptions {
    QString strProject;
    QString strAddress = QStringLiteral("127.0.0.1");
    int nWebPort = -1;        // -1: by the project's web-server port choice; 0: any free port
    int nBacnetPort = -1;     // -1: the project's BACnet/IP port
    int nDeviceInstance = -1; // -1: the project's device instance
    bool bBacnet = true;      // serve the project's BACnet objects
    bool bGateway = false;    // also be the gateway: project transfer on UDP 21818, settings, commands,
                              // history
    QString strHistorySeed;   // the seed file of the gateway's history store; empty: the store starts empty
    QStringList launchPrograms;   // the programs scripts may start (LaunchApp), as resolved paths
    bool bHelp = false;           // --help: print the usage and do nothing else
    QStringList serialPorts;  // the --serial mappings in order ("COM1=/dev/ttyUSB0")
};

// Reads the arguments (without the program name). False, with the reason, for an unknown option or a
// value that is missing or out of range.
bool ParseRuntimeOptions(const QStringList& args, CRuntimeOptions& options, QString& strError);
// The command line's options, as --help prints them.
const char* RuntimeUsage();

// The port the studio calls a gateway's web service on.
inline constexpr int kGatewayWebPort = 80;
// The web service's port: --port, else kGatewayWebPort for a gateway, else the port of the project's
// web-server choice (nWhichPort).
int RuntimeWebPort(const CRuntimeOptions& options, int nWhichPort);
// Why the web service could not listen on address:port, and for a port below 1024 that needs a
// privilege, how to give it: the text of the runtime's start error.
QString WebServiceBindError(const QString& strAddress, int nPort, int nErrno, const QString& strReason);
