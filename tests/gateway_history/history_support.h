// The history role of the runtime stand-in on its own loopback address for the history dialog tests,
// the studio pointed at it in Remote GateWay mode, and a recorder of what the studio would have shown.
#pragma once

#include "XmlDaServer.h"
#include "doc.h"
#include "gateway_link.h"
#include "history_role.h"
#include "ui_services.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

QApplication& TestApp();

class RecordingUi : public IUiServices {
public:
    RecordingUi() { SetUiServices(this); }
    ~RecordingUi() override { SetUiServices(nullptr); }
    int MessageBox(QWidget*, unsigned nStringId, const QString& strText, Buttons, Icon) override {
        ids.push_back(nStringId);
        texts.push_back(strText);
        return IDOK;
    }
    QString AskFileName(QWidget*, const FileDialog& dialog) override {
        asked.push_back(dialog);
        return strFileName;
    }
    bool OpenUrl(const QUrl&) override { return true; }
    bool OpenDocument(const QString&) override { return true; }
    int RunProcess(const QString&, const QStringList&, QByteArray*, int) override { return -1; }
    int ExecDialog(QDialog& dialog) override {
        shown.push_back(dialog.objectName());
        return handler ? handler(dialog) : int(QDialog::Rejected);
    }
    void Beep() override {}

    std::vector<unsigned> ids;
    std::vector<QString> texts;
    std::vector<QString> shown;
    std::vector<FileDialog> asked;
    QString strFileName;
    std::function<int(QDialog&)> handler;
};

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
