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

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <pthread.h>
#include <thread>

namespace {

// Runs the runtime until it is told to stop. bRestart tells whether it was told to start again (the
// gateway's reboot command). The exit code.
int RunRuntime(int argc, char** argv, const sigset_t& stopSignals, std::atomic<bool>& bRestart) {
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
    CGatewayRole* pGatewayRole = nullptr;
    if (options.bGateway) {
        auto pGateway = std::make_unique<CGatewayRole>(runtime.Context().frames, runtime.Context().options.strProject,
                                                       options.strAddress.toStdString(), kTransferPort);
        // An uploaded project is saved and run at once.
        pGateway->SetOnReceived(runtime.Context().takeOverProject);
        pGatewayRole = pGateway.get();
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

    if (options.bGateway) // the reboot command: the runtime ends and starts again in place
        pGatewayRole->SetOnRestart([&runtime, &bRestart] {
            bRestart = true;
            runtime.RequestStop();
        });

    std::thread watcher([&runtime, stopSignals] {
        const timespec step{0, 200 * 1000 * 1000};
        while (!runtime.StopRequested()) {
            if (sigtimedwait(&stopSignals, nullptr, &step) > 0)
                runtime.RequestStop();
        }
    });
    runtime.Run();
    watcher.join();
    std::printf("OmbreluxRunTime: %s\n", bRestart.load() ? "stopped to start again" : "stopped");
    std::fflush(stdout);
    return 0;
}


} // namespace

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the runtime cleanly: they are blocked in every thread and taken by one
    // watcher thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    KeepFreedMemoryForReuse();

    // The arguments as given, for a start again in place (Qt may take some of argv for itself).
    std::vector<std::string> arguments(argv, argv + argc);

    std::atomic<bool> bRestart{false};
    const int nExit = RunRuntime(argc, argv, stopSignals, bRestart);
    if (!bRestart)
        return nExit;
    // Everything of the old run is closed by now: the same program starts again with the same arguments
    // and process id and loads its stored project, as after a power cycle (a service manager sees no end).
    std::vector<char*> execArgs;
    for (std::string& strArg : arguments)
        execArgs.push_back(strArg.data());
    execArgs.push_back(nullptr);
    execv("/proc/self/exe", execArgs.data());
    std::fprintf(stderr, "OmbreluxRunTime: cannot start again: %s\n", std::strerror(errno));
    return 5;
}
