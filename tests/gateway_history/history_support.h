// The history role of the runtime on its own loopback address for the history dialog tests,
// the studio pointed at it in Remote GateWay mode, and a recorder of what the studio would have shown.
#pragma once

#include "XmlDaServer.h"
#include "doc.h"
#include "gateway_link.h"
#include "history_role.h"
#include "../gateway/recording_ui.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

QApplication& TestApp();

using RecordingUi = RecordingUiBase;

// A small history: Pump.Flow with five values on 2026-03-29 from 01:00 to 04:00, Pump.Run without values.
extern const char kHistorySeed[];

// The history role and its web service on the address (free port); the document's gateway address
// names it. Restores the link settings when it goes.
class HistoryStandIn {
public:
    explicit HistoryStandIn(const char* pAddress, const char* pszSeed = kHistorySeed);
    ~HistoryStandIn();
    CHistoryRole& Role() { return m_Role; }
    CDoc& Doc() { return m_Doc; }

private:
    CDoc m_Doc;
    CHistoryRole m_Role;
    std::unique_ptr<ombrelux::webservice::XmlDaServer> m_pServer;
    CGatewayLinkSettings m_Saved;
};

// Runs the event loop until pred holds (at most a few seconds); whether it held.
bool WaitFor(const std::function<bool()>& pred);
// Waits until no history call is running, then delivers what they posted.
bool WaitForFetches();
