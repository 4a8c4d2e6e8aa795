#include "runtime_options.h"

#include "serial_ports.h"

namespace {

bool ReadNumber(const QString& strText, int nMin, int nMax, int& nValue) {
    bool bOk = false;
    const int n = strText.toInt(&bOk);
    if (!bOk || n < nMin || n > nMax)
        return false;
    nValue = n;
    return true;
}

} // namespace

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
            options.bAllowLaunchApp = true;
            continue;
        }
        if (!strArg.startsWith(QLatin1String("--"))) {
            if (!options.strProject.isEmpty()) {
                strError = QStringLiteral("more than one project file given");
                return false;
            }
            options.strProject = strArg;
            continue;
        }
        if (i + 1 >= args.size()) {
            strError = QStringLiteral("%1 needs a value").arg(strArg);
            return false;
        }
        const QString& strValue = args.at(++i);
        bool bOk = true;
        if (strArg == QLatin1String("--address"))
            options.strAddress = strValue;
        else if (strArg == QLatin1String("--port"))
            bOk = ReadNumber(strValue, 0, 65535, options.nWebPort);
        else if (strArg == QLatin1String("--serial")) {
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
        else if (strArg == QLatin1String("--device-instance"))
            bOk = ReadNumber(strValue, 0, 4194302, options.nDeviceInstance);
        else {
            strError = QStringLiteral("unknown option %1").arg(strArg);
            return false;
        }
        if (!bOk) {
            strError = QStringLiteral("%1: %2 is out of range").arg(strArg, strValue);
            return false;
        }
    }
    if (!options.strHistorySeed.isEmpty() && !options.bGateway) {
        strError = QStringLiteral("--history needs --gateway");
        return false;
    }
    return true;
}
