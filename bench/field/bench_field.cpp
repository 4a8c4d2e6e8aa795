// The field engine's cost against its fair limit, with the same slave over the same socat
// pseudo-terminal pair:
//
//   bench_field rate [slices] [seconds] [fast|pymodbus] [blocks]
//                                         poll cycles of the engine over 25 holding registers in each of
//                                         the blocks (8 by default) against a bare libmodbus loop of the
//                                         same requests, in alternating slices (the order turning from
//                                         slice to slice), with the CPU time of the process per request;
//                                         then the requests the engine sends per cycle as the pymodbus
//                                         slave saw them. The slave of the timed slices is the build's
//                                         bench_modbus_slave (libmodbus's server calls, "fast", the
//                                         default) or pymodbus (tests/peers/modbus_slave.py, run by
//                                         /usr/bin/python3; OMBRELUX_SOURCE_DIR names the source tree).
//   bench_field idle [seconds]            CPU of the engine polling 1 000 tags every second (% of a core)
//   bench_field rss [warm-up s] [seconds] resident memory while polling 1 000 tags every second, sampled
//                                         every 10 s after the warm-up
#include "bench_figures.h"
#include "field_engine.h"
#include "frame_log.h"
#include "modbus_driver.h"
#include "modbus_line.h"
#include "tag_store.h"

#include "doc.h"
#include "program_folder.h"
#include "tag.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// nBlocks blocks of nPerBlock Word tags of holding registers, 100 registers apart; a 1 ms poll time for the
// rate, 1 s for the idle runtime.
std::string Project(int nBlocks, int nPerBlock, int nPollingMs) {
    std::string strTags;
    int nId = 10;
    for (int b = 0; b < nBlocks; ++b)
        for (int r = 0; r < nPerBlock; ++r) {
            const int nAddress = b * 100 + r + 1;
            strTags += "<Tag ID=\"" + std::to_string(nId) + "\" ItemID=\"T" + std::to_string(nAddress) +
                       "\" RegisterID=\"4\" Address=\"" + std::to_string(nAddress) +
                       "\" DataType=\"2\" BacnetType=\"2\" BacnetAddr=\"" + std::to_string(nId - 10) + "\" />\n";
            ++nId;
        }
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Bench" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="M" PluginName="ModbusRTUClient" PluginType="2" PollingTime=")" +
           std::to_string(nPollingMs) + R"(">
    <Channels><Channel ID="2" Name="COM1" Port="0" Baud="115200" DataBits="8" Parity="0" Stop="0" Flow="0" TimeOut="1000">
      <Devices><Device StationID="1" IntervalDelay="0" WriteDelay="0" WordSwap="0" DWordSwap="0" FloatSwap="0" WordAdjacentSpan="2" WordMaxSpan="125" BitAdjacentSpan="2" BitMaxSpan="64" ID="3" Name="D"><Tags>
)" + strTags + R"(</Tags></Device></Devices></Channel></Channels></Driver></Ombre>
)";
}

std::string Map(int nBlocks, int nPerBlock) {
    std::string strRegisters;
    for (int b = 0; b < nBlocks; ++b)
        for (int r = 0; r < nPerBlock; ++r)
            strRegisters += (strRegisters.empty() ? "\"" : ", \"") + std::to_string(b * 100 + r) + "\": " +
                            std::to_string(r);
    return "{\"1\": {\"hr\": {" + strRegisters + "}}}";
}

struct CRig {
    QTemporaryDir folder;
    CDoc doc;
    CRuntimeTagStore tags;
    CFrameLog frames{1000};
    CModbusLine line;

    // The fast slave on the slave's end (in place of pymodbus), until StopFast.
    bool StartFast() {
        fast.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_modbus_slave"));
        fast.setArguments({line.SlaveEnd()});
        fast.start();
        return fast.waitForReadyRead(10000) && fast.readLine().startsWith("READY");
    }
    void StopFast() {
        fast.kill();
        fast.waitForFinished(10000);
    }
    QProcess fast;

    bool Open(int nBlocks, int nPerBlock, int nPollingMs) {
        QFile file(folder.filePath(QStringLiteral("bench.omx")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(Project(nBlocks, nPerBlock, nPollingMs).c_str());
        file.close();
        QString strError;
        if (!doc.OpenProjectFile(file.fileName(), &strError)) {
            std::fprintf(stderr, "%s\n", qPrintable(strError));
            return false;
        }
        tags.Load(doc);
        return line.Plug();
    }
    bool Load(int nBlocks, int nPerBlock, int nPollingMs) {
        return Open(nBlocks, nPerBlock, nPollingMs) && line.StartSlave(Map(nBlocks, nPerBlock));
    }
    std::unique_ptr<CFieldEngine> Engine() {
        CSerialPortMap ports;
        ports.Set(1, line.RuntimeEnd().toStdString());
        return std::make_unique<CFieldEngine>(tags, frames, std::move(ports));
    }
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct CSlice {
    double dCyclesPerSecond = 0;
    double dCpuUsPerRequest = 0; // the whole process's (the engine's thread or the bare loop)
};

// Engine cycles per second in one slice: requests are counted by the frame log (a request and its answer
// are two lines), after the line is open and a few answers came.
CSlice EngineSlice(CRig& rig, int nBlocks, double dSeconds) {
    auto pEngine = rig.Engine();
    const auto nStart = rig.frames.Count();
    pEngine->Start(rig.doc);
    while (rig.frames.Count() < nStart + 4 * nBlocks + 8)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto nFirst = rig.frames.Count();
    const double dCpu = CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
    const auto nLines = rig.frames.Count() - nFirst;
    const double dElapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double dCpuUsed = CpuSeconds() - dCpu;
    pEngine->Stop();
    const double dRequests = static_cast<double>(nLines) / 2.0;
    return {dRequests / nBlocks / dElapsed, dRequests > 0 ? dCpuUsed * 1e6 / dRequests : 0};
}

// The same requests with bare libmodbus on the same line.
CSlice BareSlice(CRig& rig, int nBlocks, double dSeconds) {
    modbus_t* pContext = modbus_new_rtu(rig.line.RuntimeEnd().toLocal8Bit().constData(), 115200, 'N', 8, 1);
    if (!pContext || modbus_connect(pContext) != 0)
        return {};
    modbus_set_slave(pContext, 1);
    modbus_set_response_timeout(pContext, 1, 0);
    uint16_t registers[125];
    long nCycles = 0, nFailed = 0;
    const double dCpu = CpuSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(dSeconds);
    while (Clock::now() < end) {
        for (int b = 0; b < nBlocks; ++b)
            nFailed += modbus_read_registers(pContext, b * 100, 25, registers) != 25;
        ++nCycles;
    }
    const double dElapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double dCpuUsed = CpuSeconds() - dCpu;
    modbus_close(pContext);
    modbus_free(pContext);
    if (nFailed)
        std::printf("  (bare loop: %ld requests failed)\n", nFailed);
    const double dRequests = static_cast<double>(nCycles) * nBlocks;
    return {static_cast<double>(nCycles) / dElapsed, dCpuUsed * 1e6 / dRequests};
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine))
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::stol(strLine.substr(6));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    InitInstanceRegistry();
    RegisterModbusDriver();
    const std::string strMode = argc > 1 ? argv[1] : "rate";
    CRig rig;
    if (strMode == "rate") {
        const int nSlices = argc > 2 ? std::atoi(argv[2]) : 10;
        const double dSeconds = argc > 3 ? std::atof(argv[3]) : 1;
        const bool bFast = argc <= 4 || std::string(argv[4]) != "pymodbus";
        const int nBlocks = argc > 5 ? std::clamp(std::atoi(argv[5]), 1, 600) : 8;
        if (!rig.Open(nBlocks, 25, 1))
            return 1;
        if (bFast ? !rig.StartFast() : !rig.line.StartSlave(Map(nBlocks, 25))) {
            std::fprintf(stderr, "the slave did not start\n");
            return 1;
        }
        std::printf("%d blocks of 25 holding registers against the %s slave, load average %.1f\n", nBlocks,
                    bFast ? "fast libmodbus" : "pymodbus", LoadAverage());
        std::vector<double> engine, bare, ratios, engineCpu, bareCpu;
        for (int i = 0; i < nSlices; ++i) {
            // The order turns from slice to slice: neither loop always follows the other.
            CSlice e, b;
            if (i % 2) {
                b = BareSlice(rig, nBlocks, dSeconds);
                e = EngineSlice(rig, nBlocks, dSeconds);
            } else {
                e = EngineSlice(rig, nBlocks, dSeconds);
                b = BareSlice(rig, nBlocks, dSeconds);
            }
            engine.push_back(e.dCyclesPerSecond);
            bare.push_back(b.dCyclesPerSecond);
            ratios.push_back(b.dCyclesPerSecond > 0 ? e.dCyclesPerSecond / b.dCyclesPerSecond : 0);
            engineCpu.push_back(e.dCpuUsPerRequest);
            bareCpu.push_back(b.dCpuUsPerRequest);
            std::printf("slice %d: engine %.1f cycles/s (%.1f us CPU a request), bare libmodbus %.1f cycles/s "
                        "(%.1f us): %.2fx\n",
                        i + 1, e.dCyclesPerSecond, e.dCpuUsPerRequest, b.dCyclesPerSecond, b.dCpuUsPerRequest,
                        ratios.back());
            std::fflush(stdout);
        }
        std::printf("median: engine %.1f, bare libmodbus %.1f cycles/s; median of the slices' ratios %.2fx "
                    "(range %.2f-%.2f); CPU a request %.1f us against %.1f us; load average %.1f\n",
                    Median(engine), Median(bare), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), Median(engineCpu), Median(bareCpu),
                    LoadAverage());
        if (bFast) {
            rig.StopFast();
            if (!rig.line.StartSlave(Map(nBlocks, 25)))
                return 1;
        }
        // The requests of one cycle as the pymodbus slave saw them.
        auto pEngine = rig.Engine();
        pEngine->Start(rig.doc);
        const std::size_t nPlanned = pEngine->Channels().at(0)->BlocksPerCycle();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rig.line.Requests();
        const auto nFirst = rig.frames.Count();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const QStringList seen = rig.line.Requests();
        const auto nLines = rig.frames.Count() - nFirst;
        pEngine->Stop();
        std::printf("requests per cycle: engine plans %zu, the slave saw %lld requests in %.1f cycles\n",
                    nPlanned,
                    static_cast<long long>(seen.size()), static_cast<double>(nLines) / 2.0 / nBlocks);
        return 0;
    }
    const bool bIdle = strMode == "idle";
    if (!rig.Load(8, 125, 1000)) // 1 000 tags, 8 requests a second
        return 1;
    auto pEngine = rig.Engine();
    pEngine->Start(rig.doc);
    if (bIdle) {
        const double dSeconds = argc > 2 ? std::atof(argv[2]) : 60;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double dCpu = CpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
        const double dElapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("idle, 1000 tags at 1 s: %.3f %% of a core over %.0f s\n",
                    100.0 * (CpuSeconds() - dCpu) / dElapsed, dElapsed);
    } else {
        const int nWarm = argc > 2 ? std::atoi(argv[2]) : 60;
        const int nSeconds = argc > 3 ? std::atoi(argv[3]) : 600;
        std::this_thread::sleep_for(std::chrono::seconds(nWarm));
        for (int t = 0; t <= nSeconds; t += 10) {
            std::printf("rss after %d s: %ld kB\n", nWarm + t, RssKb());
            std::fflush(stdout);
            if (t < nSeconds)
                std::this_thread::sleep_for(std::chrono::seconds(10));
        }
    }
    pEngine->Stop();
    return 0;
}
