// MS/TP on the paced simulated line (mstp_bus) at 38 400 bit/s, each beside its floor worked out from
// the bus's own capture of the same run:
//
//   bench_mstp rotation [seconds] [Max_Master]   three master nodes (1, 2, 3; Max_Master 127 unless
//       given) pass the token: the
//       time of the rotations vs the line time of every frame in them plus the silences the standard
//       requires (the turnaround of 40 bit times before each frame, Tslot after each unanswered Poll For
//       Master)
//   bench_mstp scan [objects]       Scan Tags (the studio's scanner with its pauses) of our test device
//       with 100 analog values through Marrowind.so: the time from the Who-Is on the line until every
//       object is a named tag vs the line time of the scan's requests and answers with their
//       turnarounds, plus the scanner's pauses
#include "device_scanner.h"
#include "doc.h"
#include "event_log.h"
#include "mstp_port.h"
#include "node.h"
#include "program_folder.h"
#include "tag.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBaud = 38400;
constexpr double kOctet = 10.0 / kBaud;
constexpr double kTurnaround = 40.0 / kBaud;
constexpr double kSlot = 0.010;

struct CFrame {
    double end = 0; // when its last octet had crossed the line (the bus's clock)
    std::size_t octets = 0;
    int type = 0, source = 0, destination = 0;
    double Start() const { return end - static_cast<double>(octets) * kOctet; }
};

std::vector<CFrame> ReadCapture(const QString& path) {
    std::vector<CFrame> frames;
    std::ifstream in(path.toStdString(), std::ios::binary);
    in.seekg(24);
    uint32_t record[4];
    while (in.read(reinterpret_cast<char*>(record), sizeof record)) {
        std::vector<uint8_t> data(record[2]);
        if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())) ||
            data.size() < 8)
            break;
        frames.push_back({record[0] + record[1] * 1e-6, data.size(), data[2], data[4], data[3]});
    }
    return frames;
}

// The bus with its pseudo-terminals; its paths.
bool StartBus(QProcess& bus, int nodes, const QString& capture, QStringList& lines) {
    bus.start(QStringLiteral(MSTP_BUS_PROGRAM),
              {"--baud", QString::number(kBaud), "--nodes", QString::number(nodes), "--capture", capture});
    QByteArray out;
    while (!out.contains("ready\n") && bus.waitForReadyRead(5000))
        out += bus.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("pty "))
            lines << QString::fromLatin1(line.split(' ').value(2));
    return lines.size() == nodes;
}

struct CNode final : mstp::IMstpPortUser {
    mstp::CMstpPort port;
    std::atomic<bool> joined{false};
    void OnData(const mstp::CMstpFrame&) override {}
    bool OnRequest(const mstp::CMstpFrame&, std::vector<uint8_t>&) override { return false; }
    void OnEvent(mstp::EMstpEvent event, uint8_t) override {
        if (event == mstp::EMstpEvent::Joined)
            joined = true;
    }
    void OnLineError(int) override {}
    bool Start(const QString& path, uint8_t mac, uint8_t maxMaster) {
        mstp::CMstpConfig config;
        config.nMac = mac;
        config.nBaud = kBaud;
        config.nMaxMaster = maxMaster;
        std::string reason;
        if (port.Start(path.toStdString(), config, *this, reason) == ESerialResult::Ok)
            return true;
        std::fprintf(stderr, "%s\n", reason.c_str());
        return false;
    }
    ~CNode() override { port.Stop(); }
};

int Rotation(double seconds, int maxMaster) {
    QTemporaryDir dir;
    const QString capture = dir.filePath("rotation.pcap");
    QProcess bus;
    QStringList lines;
    if (!StartBus(bus, 3, capture, lines))
        return 1;
    std::vector<std::unique_ptr<CNode>> nodes;
    for (int i = 0; i < 3; ++i) {
        nodes.push_back(std::make_unique<CNode>());
        if (!nodes.back()->Start(lines[i], static_cast<uint8_t>(i + 1), static_cast<uint8_t>(maxMaster)))
            return 1;
    }
    const Clock::time_point start = Clock::now();
    while (!(nodes[0]->joined && nodes[1]->joined && nodes[2]->joined) &&
           Clock::now() - start < std::chrono::seconds(30))
        QThread::msleep(10);
    QThread::msleep(1000 + static_cast<unsigned long>(seconds * 1000)); // a second to settle, then the run
    nodes.clear();
    bus.write("lateness\n");
    QByteArray lateness;
    while (!lateness.contains('\n') && bus.waitForReadyRead(5000))
        lateness += bus.readAllStandardOutput();
    bus.closeWriteChannel();
    bus.waitForFinished(5000);

    const std::vector<CFrame> frames = ReadCapture(capture);
    // The window: from node 1's first token after the settling second to its last one.
    const double from = frames.empty() ? 0 : frames.front().end + 1.0 + 3.0;
    std::size_t first = frames.size(), last = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].type == 0 && frames[i].source == 1 && frames[i].end >= from) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last)
        return 1;
    int rotations = 0, polls = 0, unanswered = 0;
    double floor = 0;
    // The same with the wait for a poll's answer that a master must keep: Tusage_timeout, at least 20 ms
    // by the standard, 30 ms in our nodes (USB adapters deliver octets in batches of up to 16 ms).
    constexpr double kUsageLeast = 0.020, kUsageOurs = 0.030;
    double floorLeast = 0, floorOurs = 0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        const CFrame& f = frames[i];
        floor += static_cast<double>(f.octets) * kOctet + kTurnaround;
        rotations += f.type == 0 && f.source == 1;
        if (f.type == 1) {
            ++polls;
            if (i + 1 >= frames.size() || frames[i + 1].type != 2) {
                ++unanswered;
                floor += kSlot;
                floorLeast += kUsageLeast - kSlot;
                floorOurs += kUsageOurs - kSlot;
            }
        }
    }
    // Each station's reaction: the silence between the end of a token or an answered poll and the
    // next frame (the turnaround the standard asks is 40 bit times, 1.04 ms).
    std::vector<double> reactions;
    for (std::size_t i = first + 1; i <= last; ++i)
        if (frames[i - 1].type == 0 || (frames[i - 1].type == 1 && frames[i].type == 2))
            reactions.push_back(frames[i].Start() - frames[i - 1].end);
    std::sort(reactions.begin(), reactions.end());
    const double measured = frames[last].end - frames[first].end;
    std::printf("rotations               %d (frames %zu, polls %d of which unanswered %d)\n", rotations,
                last - first, polls, unanswered);
    std::printf("rotation time           %.3f ms\n", measured / rotations * 1e3);
    std::printf("floor                   %.3f ms (line time + turnarounds + Tslot per unanswered poll)\n",
                floor / rotations * 1e3);
    std::printf("ratio                   %.4f\n", measured / floor);
    floorLeast += floor;
    floorOurs += floor;
    std::printf("bus hands octets on     late by median/90th/max us: %s", lateness.mid(9).constData());
    if (!reactions.empty())
        std::printf("silence before a reply  median %.3f ms, 90th percentile %.3f ms, max %.3f ms (%zu)\n",
                    reactions[reactions.size() / 2] * 1e3, reactions[reactions.size() * 9 / 10] * 1e3,
                    reactions.back() * 1e3, reactions.size());
    std::printf("floor, polls at 20 ms   %.3f ms (the least Tusage_timeout): ratio %.4f\n",
                floorLeast / rotations * 1e3, measured / floorLeast);
    std::printf("floor, polls at 30 ms   %.3f ms (the nodes' Tusage_timeout): ratio %.4f\n",
                floorOurs / rotations * 1e3, measured / floorOurs);
    return 0;
}

int Scan(int objects) {
    QTemporaryDir dir;

    const QString capture = dir.filePath("scan.pcap");
    QProcess bus;
    QStringList lines;
    if (!StartBus(bus, 2, capture, lines))
        return 1;
    QProcess device;
    device.start(QStringLiteral(MSTP_TEST_DEVICE),
                 {"--line", lines[1], "--mac", "5", "--baud", QString::number(kBaud), "--device", "1234",
                  "--objects", QString::number(objects)});
    QByteArray out;
    while (!out.contains("joined") && device.waitForReadyRead(10000))
        out += device.readAllStandardOutput();
    qputenv("OMBRELUX_SERIAL_PORTS", ("COM1=" + lines[0]).toLocal8Bit());
    qputenv("OMBRELUX_MSTP_MAC", "1");
    qunsetenv("MARROWIND_FIXTURE");

    QTemporaryDir profile;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.path());
    SetProgramFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    InitInstanceRegistry();
    CDoc doc;
    auto* pDriver = new CDriver;
    pDriver->m_strName = pDriver->m_strPluginName = QStringLiteral("BACnetMSTP");
    pDriver->m_nPluginType = PLUGIN_SERIAL;
    pDriver->LoadPluginDescription();
    doc.AddDriver(pDriver, false);
    auto* pChannel = new CSerialPortChannel;
    pChannel->m_pParent = pDriver;
    pChannel->m_nPort = 0;
    pChannel->m_nBaud = kBaud;
    pDriver->m_Children.Add(pChannel);
    auto* pDevice = new CDevice;
    pDevice->m_pParent = pChannel;
    pDevice->m_strStationID = QStringLiteral("1234");
    pChannel->m_Children.Add(pDevice);

    CDeviceScanner scanner(SCANNER_KIND_MSTP);
    bool bListRead = false;
    scanner.m_OnObjectsRead = [&](int, CDevice*) { bListRead = true; };
    const Clock::time_point start = Clock::now();
    if (!scanner.StartDiscovery(*pDevice, QString())) {
        std::fprintf(stderr, "the discovery did not start\n");
        return 1;
    }
    Clock::time_point end = start;
    while (Clock::now() - start < std::chrono::minutes(5)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Error lines say why a tag is missing or late (no reply, a request that got no token).
        for (const CEventLogLine& line : DrainEventLog())
            if (line.nLevel != LOG_INFORMATION && !line.strText.contains(QLatin1String("adjust to")))
                std::fprintf(stderr, "log: %s\n", qPrintable(line.strText));
        const CScanProgress& progress = scanner.Progress();
        if (bListRead && progress.nNamesRead >= progress.nNamesTotal) {
            end = Clock::now();
            break;
        }
        QThread::usleep(200);
    }
    const CScanProgress progress = scanner.Progress();
    scanner.Stop();
    device.closeWriteChannel();
    device.waitForFinished(5000);
    bus.closeWriteChannel();
    bus.waitForFinished(5000);

    // The scan's own frames: the data frames between node 1 and the device, each with its turnaround.
    // The scanner sends a request and pauses; the exchange crosses the line during the pause, so only
    // the frames that no pause covers count beside the pauses: the Who-Is, the I-Am, the read of the
    // list's length and its answer (before the first pause), and the last request with its answer
    // (after the last pause).
    std::vector<CFrame> scan;
    double whoIs = -1; // when the Who-Is began to cross the line (the bus's clock is this one)
    for (const CFrame& f : ReadCapture(capture))
        if ((f.type == 5 || f.type == 6 || f.type == 7) &&
            (f.source == 1 || f.destination == 1 || f.destination == 255)) {
            scan.push_back(f);
            if (whoIs < 0 && f.source == 1 && f.destination == 255)
                whoIs = f.Start();
        }
    const auto lineTime = [](const CFrame& f) { return static_cast<double>(f.octets) * kOctet + kTurnaround; };
    double line = 0, all = 0;
    int exchanges = 0;
    for (std::size_t i = 0; i < scan.size(); ++i) {
        all += lineTime(scan[i]);
        exchanges += scan[i].type == 5;
        if (i < 4 || i + 2 >= scan.size())
            line += lineTime(scan[i]);
    }
    const double elements = progress.nObjectsTotal;
    const double tags = pDevice->m_Tags.size();
    const CDeviceScanner::CPacing pacing;
    const double pauses = std::chrono::duration<double>(pacing.before + pacing.after).count() +
                          elements * std::chrono::duration<double>(pacing.perElement).count() +
                          std::max(0.0, tags - 1) * std::chrono::duration<double>(pacing.perTag).count();
    // From the Who-Is on: the listening before the node joins the ring (up to 3 s) is not the scan's.
    const double total = std::chrono::duration<double>(end - start).count();
    const double elapsed = std::chrono::duration<double>(end.time_since_epoch()).count() - whoIs;
    const double floor = pauses + line;
    std::printf("objects served          %d\n", objects);
    std::printf("list elements read      %.0f\n", elements);
    std::printf("tags made               %.0f (names %u of %u)\n", tags, progress.nNamesRead,
                progress.nNamesTotal);
    std::printf("requests on the line    %d\n", exchanges);
    std::printf("joining and scanning    %.3f s\n", total);
    std::printf("scan until named tags   %.3f s (from the Who-Is on the line)\n", elapsed);
    std::printf("floor                   %.3f s (pauses %.3f s + line time no pause covers %.3f s;\n"
                "                        all the scan's frames take %.3f s of line time)\n",
                floor, pauses, line, all);
    std::printf("ratio                   %.4f\n", floor > 0 ? elapsed / floor : 0.0);
    return end == start || whoIs < 0 || tags != objects ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "rotation";
    if (mode == "rotation")
        return Rotation(argc > 2 ? std::atof(argv[2]) : 20.0, argc > 3 ? std::atoi(argv[3]) : 127);
    if (mode == "scan")
        return Scan(argc > 2 ? std::atoi(argv[2]) : 100);
    std::fprintf(stderr, "usage: bench_mstp rotation [seconds] [max master] | scan [objects]\n");
    return 2;
}
