// The monitor's poll of 9000 shown tags against the runtime on loopback, with the pause
// between requests set to 0 (the shipped pause is 200 ms):
//
//   bench_monitor [cycles]          (default 5)
//
// For each cycle: the time of one full poll of the shown tags (90 Reads of at most 101 items, replies
// applied to the tags under the model lock) beside the same Reads made directly through the web-service
// helpers in the same run, and meanwhile the longest stall of a stand-in for the window thread, which
// every millisecond takes the model lock (as an edit does) and reads the texts of 40 visible rows (as
// painting does).
#include "runtime_app.h"
#include "runtime_program_role.h"
#include "tag_monitor_thread.h"

#include "XmlDaCalls.h"
#include "doc.h"
#include "event_log.h"
#include "tag.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTags = 9000;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One device with kTags tags spread over the nine object types, so that every tag has an instance.
QByteArray Project() {
    static const int kTypes[] = {0, 1, 2, 3, 4, 5, 13, 14, 19};
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Ombre WhichPort=\"2\">\r\n"
                      "<Driver ID=\"1\" Name=\"Drv\" PluginName=\"BACnetIP\" PluginType=\"1\"><Channels>"
                      "<Channel ID=\"2\" Name=\"Net\"><Devices><Device ID=\"3\" Name=\"Dev\"><Tags>\r\n";
    for (int i = 0; i < kTags; ++i)
        text +=
            QStringLiteral("<Tag ID=\"%1\" ItemID=\"Tag%2\" RegisterID=\"3\" Address=\"%2\" DataType=\"6\" "
                           "BacnetType=\"%3\" BacnetAddr=\"%4\" />\r\n")
                .arg(10 + i)
                .arg(i)
                .arg(kTypes[i % 9])
                .arg(i / 9)
                .toUtf8();
    text += "</Tags></Device></Devices></Channel></Channels></Driver>\r\n</Ombre>\r\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int nCycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir profile;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.path());
    InitInstanceRegistry();

    // The far end, in this process on a free port (no BACnet server).
    const QString strProject = profile.filePath(QStringLiteral("bench.omx"));
    {
        QFile file(strProject);
        if (!file.open(QIODevice::WriteOnly) || file.write(Project()) < 0)
            return 1;
    }
    CRuntimeOptions options;
    options.strProject = strProject;
    options.nWebPort = 0;
    options.bBacnet = false;
    CRuntimeApp runtime(options);
    QString strError;
    runtime.AddRole(std::make_unique<CRuntimeProgramRole>(runtime.Context()));
    if (!runtime.Load(QString(), strError) || !runtime.Start(strError)) {
        std::fprintf(stderr, "runtime: %s\n", qPrintable(strError));
        return 1;
    }
    const std::string strEndpoint = "http://127.0.0.1:" + std::to_string(runtime.WebPort()) + "/soap";

    // The studio's side: its own registry (the runtime's tables are the same library's, so size them
    // again after the runtime took its instances: the studio's registry plays no part in the poll).
    InitInstanceRegistry();
    CDoc doc;
    if (!doc.LoadProjectText(Project(), &strError)) {
        std::fprintf(stderr, "project: %s\n", qPrintable(strError));
        return 1;
    }
    DrainEventLog();
    auto* pDevice = static_cast<CDevice*>(doc.GetDriver(0)->m_Children.at(0)->m_Children.at(0));
    std::vector<CTag*> shown(pDevice->m_Tags.begin(), pDevice->m_Tags.end());
    std::vector<std::string> names;
    for (CTag* pTag : shown)
        names.push_back(pTag->GetItemName().toStdString());

    CTagMonitorThread monitor;
    monitor.SetEndpoint([strEndpoint] { return strEndpoint; });
    monitor.SetPause(std::chrono::milliseconds(0));
    monitor.SetShownTags(shown);
    g_bMonitoring = 1;

    std::printf("%d shown tags, %zu Reads per cycle, runtime on %s\n", kTags,
                (names.size() + MONITOR_BATCH_SIZE - 1) / MONITOR_BATCH_SIZE, strEndpoint.c_str());
    std::printf("%-6s %14s %14s %8s %16s\n", "cycle", "poll (ms)", "direct (ms)", "ratio",
                "longest stall (ms)");
    std::vector<double> ratios;
    double dWorstStall = 0;
    for (int nCycle = 0; nCycle < nCycles; ++nCycle) {
        // Direct: the same Reads through the helpers, nothing applied.
        auto start = Clock::now();
        std::vector<ombrelux::webservice::ItemReading> readings;
        ombrelux::webservice::ReadItems(strEndpoint, names, readings);
        const double dDirect = Ms(Clock::now() - start);

        // The poll, with the window thread's stand-in running beside it.
        std::atomic<bool> bDone{false};
        std::atomic<long long> nLongestUs{0};
        std::thread window([&] {
            while (!bDone) {
                const auto t0 = Clock::now();
                {
                    std::lock_guard<std::recursive_mutex> guard(ModelLock());
                    for (int i = 0; i < 40; ++i)
                        (void)shown[static_cast<std::size_t>(i)]->GetValueText();
                }
                const long long nUs =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
                if (nUs > nLongestUs)
                    nLongestUs = nUs;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        start = Clock::now();
        monitor.PollShownTags();
        const double dPoll = Ms(Clock::now() - start);
        bDone = true;
        window.join();
        const double dStall = static_cast<double>(nLongestUs.load()) / 1000.0;
        dWorstStall = std::max(dWorstStall, dStall);
        ratios.push_back(dPoll / dDirect);
        std::printf("%-6d %14.1f %14.1f %8.2f %16.2f\n", nCycle + 1, dPoll, dDirect, dPoll / dDirect, dStall);
        // Every value is new in the first cycle only; force a change so every cycle applies all.
        runtime.Context().tags.Write(names.front(), std::to_string(nCycle + 1));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio %.2f, longest stall %.2f ms\n", ratios[ratios.size() / 2], dWorstStall);
    g_bMonitoring = 0;
    runtime.Stop();
    return 0;
}
