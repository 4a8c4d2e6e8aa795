#include "history_support.h"

#include "history_fetch.h"
#include "tag.h"

#include <QTest>

#include <gtest/gtest.h>

QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "gateway_history_tests";
    static char* argv[] = {name, nullptr};
    // The static initializer runs once, on the first call, and the object is never deleted.
    // QApplication keeps references to argc and argv, so those are static too.
    static QApplication* pApp = [] {
        auto* p = new QApplication(argc, argv);
        InitInstanceRegistry();
        return p;
    }();
    return *pApp;
}

const char kHistorySeed[] = "tag\tPump.Flow\tFloat\tm3/h\tFlow of pump 1\n"
                            "tag\tPump.Run\tBoolean\t\tPump running\n"
                            "value\tPump.Flow\t2026-03-29 01:00:00\t1.5\tGood\n"
                            "value\tPump.Flow\t2026-03-29 02:00:00\t2.5\tBad\n"
                            "value\tPump.Flow\t2026-03-29 02:30:00\t3.5\tGood\n"
                            "value\tPump.Flow\t2026-03-29 03:00:00\t4.5\tGood\n"
                            "value\tPump.Flow\t2026-03-29 04:00:00\t5.5\tGood\n";

HistoryStandIn::HistoryStandIn(const char* pAddress, const char* pszSeed) : m_Saved(GatewayLinkSettings()) {
    QString strError;
    EXPECT_TRUE(m_Role.Store().LoadSeedText(pszSeed, strError)) << strError.toStdString();
    ombrelux::webservice::XmlDaHandlers handlers;
    CCommandTable commands;
    m_Role.AddHandlers(handlers, commands);
    m_pServer = std::make_unique<ombrelux::webservice::XmlDaServer>(std::move(handlers));
    // Port 0 lets the system choose a free port, so Port() is read only after Start.
    EXPECT_EQ(m_pServer->Start(pAddress, 0), 0);
    g_bLocalMode = 0;
    m_Doc.m_strGatewayIP = QStringLiteral("%1:%2").arg(QLatin1String(pAddress)).arg(m_pServer->Port());
    CGatewayLinkSettings& settings = GatewayLinkSettings();
    // Connect and receive limits add up to 4 s, less than the 5 s that WaitFor allows.
    settings.call.connectTimeout = std::chrono::milliseconds(2000);
    settings.call.receiveTimeout = std::chrono::milliseconds(2000);
}

HistoryStandIn::~HistoryStandIn() {
    // No call may still be on its way to the server that goes now.
    WaitForFetches();
    m_pServer->Stop();
    GatewayLinkSettings() = m_Saved;
}

bool WaitFor(const std::function<bool()>& pred) {
    return QTest::qWaitFor(pred, 5000);
}

// A fetch may have ended while its posted result is still queued, hence the extra processEvents.
// It runs after a timeout too, and the result is then false.
bool WaitForFetches() {
    const bool bEnded = WaitFor([] { return RunningHistoryFetches() == 0; });
    QCoreApplication::processEvents();
    return bEnded;
}
