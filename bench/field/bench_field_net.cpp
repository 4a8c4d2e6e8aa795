// The network field drivers' poll cycle against their fair limits, in alternating slices:
//
//   bench_field_net bacnet [slices] [seconds]  1 000 objects of all nine types (111 or 112 of each) of one
//                                              Tessovane device (tests' bacnet_field_host, 127.0.0.2, in a
//                                              network namespace of the program's own) read by the BACnet/IP
//                                              driver (its Read of the engine's block, logging its frames as
//                                              in the engine) against a bare UDP loop sending the same
//                                              ReadPropertyMultiple requests one after another, with each
//                                              loop's CPU time (user and system, its thread's) a request;
//                                              the requests per cycle against the fewest the max APDU
//                                              allows; and the engine's cycles at the shortest poll time
//                                              (1 ms)
//   bench_field_net opc [slices] [seconds]     1 000 items of a second OmbreluxRunTime (its internal
//                                              variables) read by the OPC XML-DA driver in one Read per
//                                              poll, against a bare loop of the same Read calls
//
// The engine's cycles are counted by the frame log (a request and its answer are two lines). The peers
// are the build's own programs (bacnet_field_host, OmbreluxRunTime), named at build time.
#include "bacnet_driver.h"
#include "bench_figures.h"
#include "bip_transport.h"
#include "field_engine.h"
#include "frame_log.h"
#include "opc_driver.h"
#include "tag_store.h"

#include "doc.h"
#include "program_folder.h"
#include "tag.h"

#include "XmlDaCalls.h"
#include "bacnet_client_codec.h"

#include "../../tests/discovery/child_process.h"
#include "../../tests/server/private_loopback.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace ws = ombrelux::webservice;

constexpr int kPoints = 1000;
constexpr int kHostPort = 47809;

std::string Tags(const char* pszAddressPrefix, int nRegister) {
    std::string strTags;
    for (int i = 0; i < kPoints; ++i)
        strTags += "<Tag ID=\"" + std::to_string(10 + i) + "\" ItemID=\"T" + std::to_string(i) + "\" RegisterID=\"" +
                   std::to_string(nRegister) + "\" Address=\"" + pszAddressPrefix + std::to_string(i) +
                   "\" DataType=\"6\" BacnetType=\"2\" BacnetAddr=\"" + std::to_string(i) + "\" />\n";
    return strTags;
}

// The BACnet device's objects as the driver reads them: point i is instance i / 9 of the i % 9th type
// (register ids 0-8: AI, AO, AV, BI, BO, BV, MSI, MSO, MSV), Float, Boolean or Word by its type.
int MixedRegister(int i) {
    return i % 9;
}
int MixedDataType(int i) {
    return MixedRegister(i) < 3 ? kTypeFloat : MixedRegister(i) < 6 ? kTypeBoolean : kTypeWord;
}

std::string MixedTags() {
    std::string strTags;
    for (int i = 0; i < kPoints; ++i)
        strTags += "<Tag ID=\"" + std::to_string(10 + i) + "\" ItemID=\"T" + std::to_string(i) + "\" RegisterID=\"" +
                   std::to_string(MixedRegister(i)) + "\" Address=\"" + std::to_string(i / 9) + "\" DataType=\"" +
                   std::to_string(MixedDataType(i)) + "\" BacnetType=\"2\" BacnetAddr=\"" + std::to_string(i) + "\" />\n";
    return strTags;
}

// The objects in the order the driver asks for them (by type, then instance).
std::vector<bacnet_client::PropertyRef> MixedObjects() {
    std::vector<bacnet_client::PropertyRef> objects;
    for (int i = 0; i < kPoints; ++i)
        objects.push_back({static_cast<std::uint16_t>(BacnetObjectTypeOfRegister(MixedRegister(i))),
                           static_cast<std::uint32_t>(i / 9), 85});
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
        return a.objectType != b.objectType ? a.objectType < b.objectType : a.objectInstance < b.objectInstance;
    });
    return objects;
}

std::string Project(const std::string& strPlugin, const std::string& strAddress, int nPort, const std::string& strTags) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Bench" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="N" PluginName=")" +
           strPlugin + R"(" PluginType="1" PollingTime="1"><Channels>
    <Channel ID="2" Name="C" IP=")" +
           strAddress + "\" Port=\"" + std::to_string(nPort) + R"(" TimeOut="2000"><Devices>
      <Device StationID="1001" IntervalDelay="0" WriteDelay="0" ID="3" Name="D"><Tags>
)" + strTags + "</Tags></Device></Devices></Channel></Channels></Driver></Ombre>\n";
}

struct CRig {
    QTemporaryDir folder;
    CDoc doc;
    CRuntimeTagStore tags;
    CFrameLog frames{1000};

    bool Load(const std::string& strProject) {
        QFile file(folder.filePath(QStringLiteral("bench.omx")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(strProject.c_str());
        file.close();
        QString strError;
        if (!doc.OpenProjectFile(file.fileName(), &strError)) {
            std::fprintf(stderr, "%s\n", qPrintable(strError));
            return false;
        }
        tags.Load(doc);
        return true;
    }
};

// Engine cycles per second in one slice, once the device is found and a few cycles have passed.
double EngineCyclesPerSecond(CRig& rig, double dSeconds, std::size_t nRequestsPerCycle, std::size_t& nPlanned) {
    CFieldEngine engine(rig.tags, rig.frames, CSerialPortMap{});
    engine.Start(rig.doc);
    nPlanned = engine.Channels().at(0)->BlocksPerCycle();
    const auto warm = rig.frames.Count() + static_cast<std::int64_t>(4 * nRequestsPerCycle + 8);
    while (rig.frames.Count() < warm)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto nFirst = rig.frames.Count();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
    const auto nLines = rig.frames.Count() - nFirst;
    const double dElapsed = std::chrono::duration<double>(Clock::now() - start).count();
    engine.Stop();
    return static_cast<double>(nLines) / 2.0 / static_cast<double>(nRequestsPerCycle) / dElapsed;
}

// One slice of a loop: its cycles per second, and the CPU time (user and system) of the thread that ran
// it per request (negative: not measured).
struct CSlice {
    double dCyclesPerSecond = 0;
    double dCpuUsPerRequest = -1;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Slices of the driver and of its limit in turn, the order turning from slice to slice; the median of
// the slices' ratios (each slice's driver against the limit beside it), and of their CPU per request
// where the slices measure it.
void Alternate(int nSlices, const std::function<CSlice()>& driver, const std::function<CSlice()>& bare) {
    std::printf("load average %.1f\n", LoadAverage());
    std::vector<double> d, b, ratios, dCpu, bCpu;
    for (int i = 0; i < nSlices; ++i) {
        CSlice sDriver, sBare;
        if (i % 2) {
            sBare = bare();
            sDriver = driver();
        } else {
            sDriver = driver();
            sBare = bare();
        }
        const double dDriver = sDriver.dCyclesPerSecond, dBare = sBare.dCyclesPerSecond;
        d.push_back(dDriver);
        b.push_back(dBare);
        ratios.push_back(dBare > 0 ? dDriver / dBare : 0);
        dCpu.push_back(sDriver.dCpuUsPerRequest);
        bCpu.push_back(sBare.dCpuUsPerRequest);
        if (sDriver.dCpuUsPerRequest >= 0)
            std::printf("slice %d: driver %.1f cycles/s (%.1f us CPU a request), bare %.1f cycles/s (%.1f us): %.2fx\n",
                        i + 1, dDriver, sDriver.dCpuUsPerRequest, dBare, sBare.dCpuUsPerRequest, ratios.back());
        else
            std::printf("slice %d: driver %.1f cycles/s, bare %.1f cycles/s: %.2fx\n", i + 1, dDriver, dBare,
                        ratios.back());
        std::fflush(stdout);
    }
    std::printf("median: driver %.1f, bare %.1f cycles/s; median of the slices' ratios %.2fx (range %.2f-%.2f); ",
                Median(d), Median(b), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    if (Median(dCpu) >= 0)
        std::printf("CPU a request %.1f us against %.1f us; ", Median(dCpu), Median(bCpu));
    std::printf("load average %.1f\n", LoadAverage());
}

// ---- BACnet/IP

// The driver's reads of the engine's block of 1 000 objects of all types, back to back, its frames logged
// as the engine logs them.
CSlice DriverSlice(CFrameLog& frames, double dSeconds, std::size_t nRequestsPerCycle) {
    CChannelConfig channel;
    channel.strName = "N.C";
    channel.strPluginName = kBacnetIpPluginName;
    channel.strAddress = "127.0.0.2";
    channel.nPort = kHostPort;
    channel.nTimeoutMs = 2000;
    CDeviceConfig device;
    device.strName = "N.C.D";
    device.strStation = "1001";
    CPollBlock block;
    block.pDevice = &device;
    for (int i = 0; i < kPoints; ++i) {
        CPollPoint point;
        point.strAddress = std::to_string(i / 9);
        point.nDataType = MixedDataType(i);
        point.nRegisterID = MixedRegister(i);
        block.points.push_back(point);
    }
    CFrameLogSink sink(frames, channel.strName);
    CBacnetDriver driver(std::make_unique<CBipTransport>());
    std::vector<CRawValue> values(kPoints);
    if (driver.Open(channel, sink) != EFieldResult::Ok || driver.Read(block, values) != EFieldResult::Ok)
        return {};
    long nCycles = 0;
    const double dCpu = ThreadCpuSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(dSeconds);
    while (Clock::now() < end) {
        std::fill(values.begin(), values.end(), CRawValue{});
        if (driver.Read(block, values) != EFieldResult::Ok)
            return {};
        ++nCycles;
    }
    const double dRate = static_cast<double>(nCycles) / std::chrono::duration<double>(Clock::now() - start).count();
    const double dRequests = static_cast<double>(std::max<long>(nCycles, 1)) * static_cast<double>(nRequestsPerCycle);
    const double dCpuUs = (ThreadCpuSeconds() - dCpu) * 1e6 / dRequests;
    driver.Close();
    // The last point (AI 111) read right.
    if (values[kPoints - 1].result != EFieldResult::Ok || values[kPoints - 1].dNumber != (kPoints - 1) / 9 / 2.0)
        return {};
    return {dRate, dCpuUs};
}

// The same ReadPropertyMultiple requests as the driver's, one after another from a UDP socket of its own.
CSlice BareBacnetSlice(double dSeconds, std::size_t nRequestsPerCycle) {
    bool bBound = false;
    const int fd = tessovane::test::OpenUdpSocket("127.0.0.1", 0, bBound);
    const std::vector<bacnet_client::PropertyRef> objects = MixedObjects();
    std::uint8_t nInvoke = 0;
    std::uint8_t answer[1600];
    long nCycles = 0;
    const double dCpu = ThreadCpuSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(dSeconds);
    while (Clock::now() < end) {
        for (std::size_t at = 0; at < objects.size();) {
            const std::size_t nCount =
                BacnetObjectsThatFit(std::span(objects.data() + at, objects.size() - at), 1476);
            const std::vector<bacnet_client::PropertyRef> refs(objects.begin() + static_cast<std::ptrdiff_t>(at),
                                                             objects.begin() + static_cast<std::ptrdiff_t>(at + nCount));
            at += nCount;
            const bacnet_client::Datagram request = bacnet_client::EncodeReadPropertyMultiple(++nInvoke, refs);
            tessovane::test::SendDatagram(fd, request.data(), request.size(), "127.0.0.2", kHostPort);
            for (;;) { // until the answer of this invoke id
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 2000) <= 0)
                    break;
                const ssize_t n = recv(fd, answer, sizeof answer, 0);
                if (n > 7 && answer[7] == nInvoke)
                    break;
            }
        }
        ++nCycles;
    }
    const double dRate = static_cast<double>(nCycles) / std::chrono::duration<double>(Clock::now() - start).count();
    const double dRequests = static_cast<double>(std::max<long>(nCycles, 1)) * static_cast<double>(nRequestsPerCycle);
    const double dCpuUs = (ThreadCpuSeconds() - dCpu) * 1e6 / dRequests;
    close(fd);
    return {dRate, dCpuUs};
}

int BenchBacnet(int nSlices, double dSeconds) {
    ChildProcess host;
    if (!host.Start(QStringLiteral(BENCH_FIELD_HOST),
                    {QStringLiteral("1001"), QString::number(kHostPort), QStringLiteral("mixed"), QString::number(kPoints)},
                    {QStringLiteral("TESSOVANE_INTERFACE=127.0.0.2")}) ||
        !host.ReadUntil("Succeed to Open BACnetIP Server", 10000).contains("Succeed")) {
        std::fprintf(stderr, "the Tessovane host did not start\n");
        return 1;
    }
    CRig rig;
    if (!rig.Load(Project("BACnetIP", "127.0.0.2", kHostPort, MixedTags())))
        return 1;
    // The fewest requests: the objects' largest answers (16 octets per analog or multi-state object, 15
    // per binary one) into 1 473 octets each, in the driver's order (which packs them best: no request
    // but the last leaves room for one more object).
    const std::vector<bacnet_client::PropertyRef> objects = MixedObjects();
    std::size_t nRequests = 0;
    for (std::size_t at = 0; at < objects.size(); ++nRequests)
        at += BacnetObjectsThatFit(std::span(objects.data() + at, objects.size() - at), 1476);
    // One request per type and block before the driver mixed them: 111 or 112 objects of a type, 92
    // analog or multi-state or 98 binary ones a request.
    std::size_t nByType = 0;
    for (const int nType : {0, 1, 2, 3, 4, 5, 13, 14, 19}) {
        const std::size_t nOfType = static_cast<std::size_t>(
            std::count_if(objects.begin(), objects.end(), [&](const auto& o) { return o.objectType == nType; }));
        const std::size_t nPer = BacnetPointsPerRequest(nType, 1476);
        nByType += (nOfType + nPer - 1) / nPer;
    }
    std::size_t nPlanned = 0;
    Alternate(
        nSlices, [&] { return DriverSlice(rig.frames, dSeconds, nRequests); },
        [&] { return BareBacnetSlice(dSeconds, nRequests); });
    std::printf("engine at a poll time of 1 ms: %.1f cycles/s\n", EngineCyclesPerSecond(rig, dSeconds, nRequests, nPlanned));
    // Measured from the frame log's last lines: requests sent per cycle (a cycle starts at AI 0).
    std::size_t nSent = 0, nCycles = 0;
    for (const CFrameEntry& entry : rig.frames.After(0))
        if (entry.strSource.ends_with(" TX") && entry.strMessage.find("ReadPropertyMultiple ") != std::string::npos) {
            ++nSent;
            nCycles += entry.strMessage.find("ReadPropertyMultiple AI 0 ") != std::string::npos;
        }
    std::printf("requests per cycle: %.2f sent (%zu in the frame log's last lines over %zu cycles); the fewest "
                "for %d objects of nine types: %zu (by type, as before: %zu); blocks planned %zu\n",
                nCycles ? static_cast<double>(nSent) / static_cast<double>(nCycles) : 0.0, nSent, nCycles, kPoints,
                nRequests, nByType, nPlanned);
    return 0;
}

// ---- OPC XML-DA

double BareOpcCyclesPerSecond(const std::string& strEndpoint, double dSeconds) {
    std::vector<std::string> names;
    for (int i = 0; i < kPoints; ++i)
        names.push_back(std::string(1, 'V').append(std::to_string(i)));
    std::vector<ws::ItemReading> readings;
    ws::CallOptions options;
    options.connectTimeout = options.sendTimeout = options.receiveTimeout = std::chrono::milliseconds(2000);
    long nCycles = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(dSeconds);
    while (Clock::now() < end) {
        ws::ReadItems(strEndpoint, names, readings, 0, options);
        ++nCycles;
    }
    return static_cast<double>(nCycles) / std::chrono::duration<double>(Clock::now() - start).count();
}

int BenchOpc(int nSlices, double dSeconds) {
    CRig rig;
    std::string strVars;
    for (int i = 0; i < kPoints; ++i)
        strVars += "<Tag ID=\"" + std::to_string(10 + i) + "\" ItemID=\"V" + std::to_string(i) +
                   "\" RegisterID=\"0\" DataType=\"6\" BacnetType=\"2\" BacnetAddr=\"" + std::to_string(i) + "\" />\n";
    const QString strPeer = rig.folder.filePath(QStringLiteral("peer.omx"));
    QFile peerFile(strPeer);
    if (!peerFile.open(QIODevice::WriteOnly))
        return 1;
    peerFile.write((R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Peer" Port="47808" DeviceID="7" WhichPort="2"><Vars>
)" + strVars + "</Vars></Ombre>\n").c_str());
    peerFile.close();
    ChildProcess peer;
    if (!peer.Start(QStringLiteral(OMBRELUX_RUNTIME), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-bacnet"), strPeer}))
        return 1;
    const QByteArray output = peer.ReadUntil("serving on port ", 10000);
    const int nAt = output.indexOf("serving on port ");
    const int nPort = nAt < 0 ? 0 : output.mid(nAt + 16).split('\n').front().toInt();
    if (nPort <= 0) {
        std::fprintf(stderr, "the runtime peer did not start\n");
        return 1;
    }
    if (!rig.Load(Project("OPC XML-DA Client", "127.0.0.1", nPort, Tags("V", 0))))
        return 1;
    std::size_t nPlanned = 0;
    std::string strEndpoint = "http://127.0.0.1:";
    strEndpoint += std::to_string(nPort);
    strEndpoint += "/soap";
    Alternate(
        nSlices, [&] { return CSlice{EngineCyclesPerSecond(rig, dSeconds, 1, nPlanned)}; },
        [&] { return CSlice{BareOpcCyclesPerSecond(strEndpoint, dSeconds)}; });
    std::printf("Reads per cycle: %zu\n", nPlanned);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    InitInstanceRegistry();
    RegisterBacnetIpDriver();
    RegisterOpcDriver();
    const std::string strMode = argc > 1 ? argv[1] : "bacnet";
    const int nSlices = argc > 2 ? std::atoi(argv[2]) : 5;
    const double dSeconds = argc > 3 ? std::atof(argv[3]) : 3;
    if (strMode == "bacnet")
        return BenchBacnet(nSlices, dSeconds);
    if (strMode == "opc")
        return BenchOpc(nSlices, dSeconds);
    std::fprintf(stderr, "usage: %s bacnet|opc [slices] [seconds]\n", argv[0]);
    return 2;
}
