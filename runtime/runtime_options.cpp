/*
 * Turns the argument list into CRuntimeOptions and settles what depends on it: the web port and
 * the text of a bind error. Parsing is one pass from left to right that ends at the first problem
 * with a reason for the user. Flags are handled first, then the project file, then the options
 * that take the next argument as their value. Numbers left at -1 mean "not given", and the code
 * that uses them falls back to the project's settings.
 */
#include "runtime_options.h"

#include "launch_command.h"
#include "serial_ports.h"

#include <QCoreApplication>

#include <cerrno>

namespace {

// Accepts a whole decimal number from nMin to nMax, both included. Empty text, trailing characters
// and int overflow fail in toInt. nValue is written only on success, so a refused value leaves the
// default in place.
bool ReadNumber(const QString& strText, int nMin, int nMax, int& nValue) {
    bool bOk = false;
    const int n = strText.toInt(&bOk);
    if (!bOk || n < nMin || n > nMax)
        return false;
    nValue = n;
    return true;
}

} // namespace

// Writes into options as it goes, so after a false return the arguments before the bad one are
// already applied. The caller should use options only on true.
bool ParseRuntimeOptions(const QStringList& args, CRuntimeOptions& options, QString& strError) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& strArg = args.at(i);
        if (strArg == QLatin1String("--no-bacnet")) {
            options.bBacnet = false;
            continue;
        }
        if (strArg == QLatin1String("--gateway")) {
            options.bGateway = true;
            continue;
        }
        if (strArg == QLatin1String("--allow-launch-app")) {
            strError = QStringLiteral("--allow-launch-app names the program scripts may start: "
                                      "--allow-launch-app=PROG (once per program)");
            return false;
        }
        if (strArg.startsWith(QLatin1String("--allow-launch-app="))) {
            // sizeof counts the literal's closing null, hence the -1: the prefix is 19 characters
            // long, and "--allow-launch-app=ls" leaves "ls".
            const QString strProgram = strArg.mid(int(sizeof "--allow-launch-app=") - 1);
            std::string strResolved, strWhy;
            // The empty name is tested first, so it never reaches ResolveProgram and gets a
            // message of its own.
            if (strProgram.isEmpty() || !ResolveProgram(strProgram.toStdString(), strResolved, strWhy)) {
                strError = QStringLiteral("--allow-launch-app=%1: %2")
                               .arg(strProgram, strProgram.isEmpty() ? QStringLiteral("no program named")
                                                                     : QString::fromStdString(strWhy));
                return false;
            }
            // Compared after resolving, so two spellings that lead to the same path are stored
            // once.
            if (!options.launchPrograms.contains(QString::fromStdString(strResolved)))
                options.launchPrograms << QString::fromStdString(strResolved);
            continue;
        }
        if (strArg == QLatin1String("--help") || strArg == QLatin1String("-h")) {
            options.bHelp = true;
            continue;
        }
        // Whatever does not begin with two dashes counts as the project file, and that includes an
        // argument with a single dash other than -h.
        if (!strArg.startsWith(QLatin1String("--"))) {
            if (!options.strProject.isEmpty()) {
                strError = QStringLiteral("more than one project file given");
                return false;
            }
            options.strProject = strArg;
            continue;
        }
        // The if chain below ends in a plain else for --device-instance. A name added here without
        // its own branch would be read as a device instance.
        static const QStringList kValueOptions = {QStringLiteral("--address"),     QStringLiteral("--port"),
                                                  QStringLiteral("--serial"),      QStringLiteral("--history"),
                                                  QStringLiteral("--bacnet-port"), QStringLiteral("--device-instance")};
        // Checked before the value is looked for, so a mistyped option at the end is reported as
        // unknown, not as lacking a value.
        if (!kValueOptions.contains(strArg)) {
            strError = QStringLiteral("unknown option %1 (--help lists the options)").arg(strArg);
            return false;
        }
        if (i + 1 >= args.size()) {
            strError = QStringLiteral("%1 needs a value").arg(strArg);
            return false;
        }
        // Moves i past the value, so the loop does not read it again as an option or a project
        // file.
        const QString& strValue = args.at(++i);
        // Stays true for the text options. Only the numeric branches can clear it.
        bool bOk = true;
        if (strArg == QLatin1String("--address"))
            options.strAddress = strValue;
        else if (strArg == QLatin1String("--port"))
            bOk = ReadNumber(strValue, 0, 65535, options.nWebPort);
        else if (strArg == QLatin1String("--serial")) {
            // The parsed map is used only to check the list and is then dropped; the text itself
            // is kept in order. A bad list returns here with the parser's own reason instead of
            // the range message below.
            std::map<int, std::string> ports;
            std::string strReason;
            if (!ParseSerialPortList(strValue.toStdString(), ports, strReason)) {
                strError = QStringLiteral("--serial: %1").arg(QString::fromStdString(strReason));
                return false;
            }
            options.serialPorts << strValue;
        } else if (strArg == QLatin1String("--history"))
            options.strHistorySeed = strValue;
        else if (strArg == QLatin1String("--bacnet-port"))
            bOk = ReadNumber(strValue, 1, 65535, options.nBacnetPort);
        else // --device-instance
            bOk = ReadNumber(strValue, 0, 4194302, options.nDeviceInstance);
        // Text that is no number ends here too: "--port abc" and "--port 65536" both give the out
        // of range message. --port may be 0, for any free port, while --bacnet-port starts at 1
        // because the role that uses it takes only values above 0.
        if (!bOk) {
            strError = QStringLiteral("%1: %2 is out of range").arg(strArg, strValue);
            return false;
        }
    }
    // Checked after the loop, so --history may stand before --gateway on the command line.
    if (!options.strHistorySeed.isEmpty() && !options.bGateway) {
        strError = QStringLiteral("--history needs --gateway");
        return false;
    }
    return true;
}

const char* RuntimeUsage() {
    // The defaults and port numbers in this text are typed by hand. A change to kGatewayWebPort or
    // to the default address must be repeated here.
    return "Usage: OmbreluxRunTime [options] [project.omx]\n"
           "Runs a project: polls its field devices, serves their values as BACnet objects and over the\n"
           "web service, carries writes back to the field and runs the project's scripts.\n"
           "\n"
           "  --address A            the web service's address (default 127.0.0.1)\n"
           "  --port P               the web service's port (default: the project's; 80 with --gateway;\n"
           "                         0: any free port, printed at start)\n"
           "  --gateway              be a gateway: project uploads on UDP 21818, settings, history, commands\n"
           "  --history FILE         with --gateway: the history store's seed file\n"
           "  --serial COMn=DEVICE   the device file of a serial channel's port (repeatable; wins over\n"
           "                         OMBRELUX_SERIAL_PORTS)\n"
           "  --bacnet-port P        the BACnet/IP server's UDP port (default: the project's)\n"
           "  --device-instance N    the BACnet device instance (default: the project's)\n"
           "  --no-bacnet            serve no BACnet objects\n"
           "  --allow-launch-app=PROG\n"
           "                         scripts may start the program PROG (LaunchApp; a name on PATH or a\n"
           "                         path, matched by the file it resolves to; repeatable); they start\n"
           "                         no other program\n"
           "  --help                 print this text\n";
}

// An explicit port wins, and 0 counts as explicit. With "--gateway --port 0" the result is 0, with
// "--gateway" alone it is 80, and with neither the project's choice decides.
int RuntimeWebPort(const CRuntimeOptions& options, int nWhichPort) {
    if (options.nWebPort >= 0)
        return options.nWebPort;
    return options.bGateway ? kGatewayWebPort : WebServerPort(nWhichPort);
}

QString WebServiceBindError(const QString& strAddress, int nPort, int nErrno, const QString& strReason) {
    QString strError = QStringLiteral("cannot serve the web service on %1:%2: %3").arg(strAddress).arg(nPort).arg(strReason);
    // The hint depends on the error number: a port in use gets the question, a permission error on
    // ports 1 to 1023 gets the long advice, and other errors show the bare reason. So EACCES on
    // port 80 explains the capability, while on 8080 it does not. The setcap command needs a real
    // file, so it names the running program's path, or the plain program name when no
    // QCoreApplication exists.
    if (nErrno == EADDRINUSE)
        strError += QStringLiteral(" (is the port held by another program?)");
    else if ((nErrno == EACCES || nErrno == EPERM) && nPort > 0 && nPort < 1024)
        strError += QStringLiteral(
                        ". A port below 1024 needs root or the capability CAP_NET_BIND_SERVICE: run it as the "
                        "installed service ombrelux-gateway.service (or give a unit of your own "
                        "AmbientCapabilities=CAP_NET_BIND_SERVICE), or grant the program the capability with "
                        "'sudo setcap cap_net_bind_service=+ep %1'. --port serves on another port, where the "
                        "studio, which calls a gateway on port %2, does not find it.")
                        .arg(QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                          : QStringLiteral("OmbreluxRunTime"))
                        .arg(kGatewayWebPort);
    return strError;
}
