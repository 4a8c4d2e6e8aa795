// Shared set-up of the discovery tests: a project with one BACnet driver, channel and device, a
// scanner of the driver's kind with short pauses, and the main thread's event loop pumped while a scan
// runs.
#pragma once

#include "device_scanner.h"
#include "document_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

// Runs the main thread's events until pred holds or ms pass; pred's last value.
inline bool PumpUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the main thread's events for ms.
inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

class DiscoveryTest : public ModelTest {
protected:
    // A driver of the kind with its plug-in description, a channel and a device with the station id.
    void MakeProject(const CScannerKind& kind, const QString& strStation) {
        m_pDriver = AddTestDriver(m_Doc, QString::fromLatin1(kind.pszPluginText), kind.nPluginType,
                                  QString::fromLatin1(kind.pszPluginText));
        m_pDriver->LoadPluginDescription();
        CChannel* pChannel = kind.nPluginType == PLUGIN_NETWORK
                                 ? static_cast<CChannel*>(AddNetWorkChannel(m_pDriver, "Net", "127.0.0.2"))
                                 : static_cast<CChannel*>(AddSerialChannel(m_pDriver, "Bus", 1));
        m_pDevice = AddTestDevice(pChannel, "Dev", strStation);
        m_pScanner = std::make_unique<CDeviceScanner>(kind);
        m_pScanner->m_Pacing =
            CDeviceScanner::CPacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                    std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
        m_pScanner->m_OnObjectsRead = [this](int nPluginType, CDevice* pDevice) {
            m_Shown.push_back({nPluginType, pDevice});
        };
    }
    void TearDown() override {
        m_pScanner.reset();
        ModelTest::TearDown();
    }

    // The scan ended: the objects were read and every name and description asked for arrived.
    bool WaitForScan(int ms = 5000) {
        return PumpUntil(
            [this] {
                const CScanProgress& p = m_pScanner->Progress();
                return !m_Shown.empty() && p.nNamesRead >= p.nNamesTotal;
            },
            ms);
    }

    struct Shown {
        int nPluginType;
        CDevice* pDevice;
    };
    CDoc m_Doc;
    CDriver* m_pDriver = nullptr;
    CDevice* m_pDevice = nullptr;
    std::unique_ptr<CDeviceScanner> m_pScanner;
    std::vector<Shown> m_Shown;
};
