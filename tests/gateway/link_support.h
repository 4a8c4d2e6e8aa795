// A gateway stand-in on its own loopback address for the link tests, and a recorder of what the studio
// would have shown.
#pragma once

#include "XmlDaServer.h"
#include "frame_log.h"
#include "gateway_link.h"
#include "gateway_role.h"
#include "recording_ui.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

QApplication& TestApp();

using RecordingUi = RecordingUiBase;

// The gateway role of the runtime and its web service on 127.0.19.N (free ports), the studio's
// link pointed at it.
class GatewayStandIn {
public:
    explicit GatewayStandIn(const char* pAddress);
    ~GatewayStandIn();
    CGatewayRole& Role() { return *m_pRole; }
    QString Address() const { return m_strAddress; }
    // The project file the gateway's commands act on (a copy of the sample of the test's own).
    QString ProjectPath() const { return QString::fromStdString(m_pRole->ProjectPath()); }
    // How often the gateway was told to start again (the reboot and delete commands).
    int Restarts() const { return m_nRestarts; }

private:
    QString m_strAddress;
    QTemporaryDir m_Folder;
    std::atomic<int> m_nRestarts{0};
    CFrameLog m_Frames;
    std::unique_ptr<CGatewayRole> m_pRole;
    std::unique_ptr<ombrelux::webservice::XmlDaServer> m_pServer;
    CGatewayLinkSettings m_Saved;
};

// The sample project's path in the program folder.
QString SampleProject();
