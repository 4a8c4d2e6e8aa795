#include "link_support.h"

#include "tag.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "gateway_link_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* pApp = [] {
        auto* p = new QApplication(argc, argv);
        InitInstanceRegistry();
        return p;
    }();
    return *pApp;
}

QString SampleProject() {
    return QDir(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")).filePath(QStringLiteral("Sample.omx"));
}

GatewayStandIn::GatewayStandIn(const char* pAddress)
    : m_strAddress(QString::fromLatin1(pAddress)), m_Saved(GatewayLinkSettings()) {
    const QString strProject = QDir(m_Folder.path()).filePath(QStringLiteral("Project.omx"));
    EXPECT_TRUE(QFile::copy(SampleProject(), strProject));
    m_pRole = std::make_unique<CGatewayRole>(m_Frames, strProject, pAddress, 0);
    m_pRole->SetOnRestart([this] { ++m_nRestarts; });
    ombrelux::webservice::XmlDaHandlers handlers;
    auto pCommands = std::make_shared<CCommandTable>();
    m_pRole->AddHandlers(handlers, *pCommands);
    // The table is held by shared pointer because this handler outlives the constructor. A request
    // without a firmware name is looked up under an empty one.
    handlers.onSetCommand = [pCommands](struct soap* soap, const SetCommand& request, SetCommandResponse&) {
        const auto* pHandler =
            pCommands->Find(request.szFirmWare ? *request.szFirmWare : std::string(), request.nActionID);
        return pHandler ? (*pHandler)(soap) : soap_sender_fault(soap, "command not supported", nullptr);
    };
    EXPECT_TRUE(m_pRole->Start());
    m_pServer = std::make_unique<ombrelux::webservice::XmlDaServer>(std::move(handlers));
    EXPECT_EQ(m_pServer->Start(pAddress, 0), 0);
    CGatewayLinkSettings& settings = GatewayLinkSettings();
    // Both were started with port 0, so the ports in use are known only now.
    settings.nServicePort = m_pServer->Port();
    settings.transfer.nPort = m_pRole->TransferPort();
    settings.transfer.nAckTimeoutMs = 300;
    settings.call.connectTimeout = std::chrono::milliseconds(1000);
    settings.call.receiveTimeout = std::chrono::milliseconds(1000);
}

GatewayStandIn::~GatewayStandIn() {
    // The web service goes first, so that no command reaches a role that has stopped.
    m_pServer->Stop();
    m_pRole->Stop();
    GatewayLinkSettings() = m_Saved;
}
