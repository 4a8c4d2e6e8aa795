// Scan Tags of a Tessovane server holding many objects (1 024 by default) on loopback, in a network
// namespace of its own: the time from the start of the discovery until every object is a tag with its
// name and description, beside the floor of the same scan measured in the same run: the pauses that
// the scan takes on purpose plus the request-reply exchanges it needs times the loopback round trip of
// one ReadProperty.
//
//   bench_discovery_scan [<object count>]
#include "device_scanner.h"
#include "discovery_objects.h"
#include "doc.h"
#include "event_log.h"
#include "node.h"
#include "private_loopback.h"
#include "program_folder.h"
#include "bacnet_client_codec.h"
#include "tag.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The median round trip of a ReadProperty of an object name, from a socket of our own.
double MeasureRoundTrip(int samples) {
    const int fd = tessovane::test::BoundUdpSocket("127.0.0.3", 0);
    std::vector<double> times;
    uint8_t buffer[1500];
    for (int i = 0; i < samples; ++i) {
        const bacnet_client::Datagram request = bacnet_client::EncodeReadProperty(
            static_cast<uint8_t>(i), 0, static_cast<uint32_t>(i % 100), 77, -1);
        const Clock::time_point start = Clock::now();
        tessovane::test::SendDatagram(fd, request.data(), request.size(), "127.0.0.2", 47808);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0 || recv(fd, buffer, sizeof buffer, 0) <= 0)
            continue;
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    close(fd);
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    const int nObjects = argc > 1 ? std::atoi(argv[1]) : 1024;

    QTemporaryDir profile;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.path());
    SetProgramFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    InitInstanceRegistry();

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSOVANE_INTERFACE"), QStringLiteral("127.0.0.2"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(DISCOVERY_TEST_HOST), {"1234", "47808", QString::number(nObjects)});
    QByteArray output;
    while (!output.contains("Succeed to Open") && host.waitForReadyRead(5000))
        output += host.readAllStandardOutput();
    if (!output.contains("Succeed to Open")) {
        std::fprintf(stderr, "the test host did not start\n");
        return 1;
    }
    const double rtt = MeasureRoundTrip(500);

    CDoc doc;
    auto* pDriver = new CDriver;
    pDriver->m_strName = pDriver->m_strPluginName = QStringLiteral("BACnetIP");
    pDriver->m_nPluginType = PLUGIN_NETWORK;
    pDriver->LoadPluginDescription();
    doc.AddDriver(pDriver, false);
    auto* pChannel = new CNetWorkChannel;
    pChannel->m_pParent = pDriver;
    pChannel->m_strIP = QStringLiteral("127.0.0.2");
    pDriver->m_Children.Add(pChannel);
    auto* pDevice = new CDevice;
    pDevice->m_pParent = pChannel;
    pDevice->m_strStationID = QStringLiteral("1234");
    pChannel->m_Children.Add(pDevice);

    CDeviceScanner scanner(SCANNER_KIND_IP);
    bool bListRead = false;
    scanner.m_OnObjectsRead = [&](int, CDevice*) { bListRead = true; };
    const Clock::time_point start = Clock::now();
    if (!scanner.StartDiscovery(*pDevice, QStringLiteral("127.0.0.1"))) {
        std::fprintf(stderr, "the discovery did not start\n");
        return 1;
    }
    Clock::time_point end = start;
    while (Clock::now() - start < std::chrono::minutes(10)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        DrainEventLog();
        const CScanProgress& progress = scanner.Progress();
        if (bListRead && progress.nNamesRead >= progress.nNamesTotal) {
            end = Clock::now();
            break;
        }
        QThread::usleep(200);
    }
    const CScanProgress progress = scanner.Progress();
    scanner.Stop();
    host.closeWriteChannel();
    host.waitForFinished(5000);

    const double elapsed = std::chrono::duration<double>(end - start).count();
    const double elements = progress.nObjectsTotal; // the list, the device's own entry included
    const double tags = pDevice->m_Tags.size();
    const CDeviceScanner::CPacing pacing;
    const double pauses = std::chrono::duration<double>(pacing.before + pacing.after).count() +
                          elements * std::chrono::duration<double>(pacing.perElement).count() +
                          std::max(0.0, tags - 1) * std::chrono::duration<double>(pacing.perTag).count();
    const double exchanges = 2 + elements + tags; // Who-Is/I-Am, the length, each element, each tag's names
    const double floor = pauses + exchanges * rtt;
    std::printf("objects served          %d\n", nObjects);
    std::printf("list elements read      %.0f\n", elements);
    std::printf("tags made               %.0f (names %u of %u)\n", tags, progress.nNamesRead,
                progress.nNamesTotal);
    std::printf("loopback round trip     %.1f us (median of 500 ReadProperty)\n", rtt * 1e6);
    std::printf("scan until named tags   %.3f s\n", elapsed);
    std::printf("floor                   %.3f s (pauses %.3f s + %.0f exchanges x round trip)\n", floor,
                pauses, exchanges);
    std::printf("ratio                   %.4f\n", floor > 0 ? elapsed / floor : 0.0);
    return end == start || tags != nObjects ? 1 : 0;
}
