// OmbreluxRunTime: the runtime program that the studio starts in Local PC mode (see runtime_app.h).
#include "field_drivers.h"
#include "field_role.h"
#include "gateway_role.h"
#include "history_role.h"
#include "runtime_app.h"
#include "runtime_program_role.h"
#include "script_role.h"
#include "transfer_packets.h"

#include "tag.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the runtime cleanly: they are blocked in every thread and taken by one
    // watcher thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    KeepFreedMemoryForReuse();

    QCoreApplication app(argc, argv);
    CRuntimeOptions options;
    QString strError;
    if (!ParseRuntimeOptions(QCoreApplication::arguments().mid(1), options, strError)) {
        std::fprintf(stderr, "OmbreluxRunTime: %s\n", qPrintable(strError));
        return 2;
    }
    if (options.bHelp) {
        std::fputs(RuntimeUsage(), stdout);
        return 0;
    }
    InitInstanceRegistry();
    CRuntimeApp runtime(options);
    if (!runtime.Load(QCoreApplication::applicationDirPath(), strError)) {
        std::fprintf(stderr, "OmbreluxRunTime: %s\n", qPrintable(strError));
        return 3;
    }
    runtime.AddRole(std::make_unique<CRuntimeProgramRole>(runtime.Context()));
    if (options.bGateway) {
        auto pGateway = std::make_unique<CGatewayRole>(runtime.Context().frames, runtime.Context().options.strProject,
                                                       options.strAddress.toStdString(), kTransferPort);
        // An uploaded project is saved and run at once.
        pGateway->SetOnReceived(runtime.Context().takeOverProject);
        runtime.AddRole(std::move(pGateway));
    }
    // The history of the project's history tags, in Local PC mode as on the gateway.
    auto pHistory = std::make_unique<CHistoryRole>(&runtime.Context().tags);
    if (!options.strHistorySeed.isEmpty() && !pHistory->Store().LoadSeedFile(options.strHistorySeed, strError)) {
        std::fprintf(stderr, "OmbreluxRunTime: %s\n", qPrintable(strError));
        return 3;
    }
    CHistoryRole* pHistoryRole = pHistory.get();
    runtime.AddRole(std::move(pHistory));
    // The field devices last, so that their first values reach the BACnet objects and the history.
    // COMn: OMBRELUX_SERIAL_PORTS, then --serial over it.
    std::string strPortError;
    CSerialPortMap ports = CSerialPortMap::FromEnvironment(&strPortError);
    if (!strPortError.empty())
        std::fprintf(stderr, "OmbreluxRunTime: %s\n", strPortError.c_str());
    for (const QString& strMapping : options.serialPorts) {
        std::string strIgnored; // checked when the options were read
        ports.Add(strMapping.toStdString(), strIgnored);
    }
    RegisterFieldDrivers();
    runtime.AddRole(std::make_unique<CFieldRole>(runtime.Context(), std::move(ports)));
    // The project's scripts, last: they use the tags, their history and the BACnet objects.
    runtime.AddRole(std::make_unique<CScriptRole>(runtime.Context(), pHistoryRole));
    if (!runtime.Start(strError)) {
        std::fprintf(stderr, "OmbreluxRunTime: %s\n", qPrintable(strError));
        return 4;
    }
    std::printf("OmbreluxRunTime: serving on port %d\n", runtime.WebPort());
    std::fflush(stdout);

    std::thread watcher([&runtime, stopSignals] {
        const timespec step{0, 200 * 1000 * 1000};
        while (!runtime.StopRequested()) {
            if (sigtimedwait(&stopSignals, nullptr, &step) > 0)
                runtime.RequestStop();
        }
    });
    runtime.Run();
    watcher.join();
    std::printf("OmbreluxRunTime: stopped\n");
    return 0;
}
