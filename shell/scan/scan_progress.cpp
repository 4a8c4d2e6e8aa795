/*
 * Starts BACnet discovery for a device and follows it in a progress window. ScanBACnetDevice picks
 * the scanner by the driver's plugin type, detaches the previous progress callback, starts the
 * discovery and only then calls Begin, which attaches the new callback. From there the scanner's
 * reports drive Update until bListRead or a cancel leads to Finish. m_bRunning tells a running
 * scan from an ended one; it decides what the button does and whether a report may still change
 * the status text.
 */
#include "scan_progress.h"

#include "main_frame.h"
#include "studio_app.h"

#include "device_scanner.h"
#include "event_log.h"
#include "node.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QPointer>

#include <algorithm>
#include <map>

namespace {

QString Format(unsigned nId, const QStringList& args) {
    return FormatMessage(LoadString(nId), args);
}

// The progress window of each scanner, made on first use and owned by the main frame.
std::map<CDeviceScanner*, QPointer<CDlgScanProgress>> g_Windows;

// The frame owns the window and may delete it; the QPointer then turns null and the next scan
// makes a new one. A window that belongs to another frame is not reused.
CDlgScanProgress& ProgressWindow(CMainFrame& frame, CDeviceScanner& scanner) {
    QPointer<CDlgScanProgress>& pWindow = g_Windows[&scanner];
    if (!pWindow || pWindow->parent() != &frame)
        pWindow = new CDlgScanProgress(frame, scanner);
    return *pWindow;
}

} // namespace

CDlgScanProgress::CDlgScanProgress(CMainFrame& frame, CDeviceScanner& scanner)
    : QDialog(&frame), m_Frame(frame), m_Scanner(scanner) {
    setObjectName(QStringLiteral("BACnetScanProgress"));
    setWindowTitle(LoadString(IDS_SCAN_TITLE));
    setModal(false);
    auto* pLayout = new QVBoxLayout(this);
    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
    m_pDevices = new QLabel(this);
    m_pObjects = new QLabel(this);
    m_pObjectBar = new QProgressBar(this);
    m_pNames = new QLabel(this);
    m_pNameBar = new QProgressBar(this);
    for (QProgressBar* pBar : {m_pObjectBar, m_pNameBar}) {
        pBar->setTextVisible(false);
        // A range of 0 to 0 would make QProgressBar show its busy animation; 0 to 1 with value 0
        // gives an empty bar.
        pBar->setRange(0, 1);
        pBar->setValue(0);
    }
    auto* pButtons = new QDialogButtonBox(this);
    m_pButton = pButtons->addButton(LoadString(IDS_SCAN_CANCEL), QDialogButtonBox::RejectRole);
    // One button serves both states: it cancels while the scan runs and hides the window once
    // Finish has relabelled it.
    connect(m_pButton, &QPushButton::clicked, this, [this] {
        if (m_bRunning)
            OnCancel();
        else
            hide();
    });
    pLayout->addWidget(m_pStatus);
    pLayout->addSpacing(6);
    pLayout->addWidget(m_pDevices);
    pLayout->addWidget(m_pObjects);
    pLayout->addWidget(m_pObjectBar);
    pLayout->addWidget(m_pNames);
    pLayout->addWidget(m_pNameBar);
    pLayout->addStretch(1);
    pLayout->addWidget(pButtons);
    m_pNoAnswer = new QTimer(this);
    m_pNoAnswer->setSingleShot(true);
    // Silence only changes the status text; the scan goes on, and Update restores the searching
    // text if a device answers later.
    connect(m_pNoAnswer, &QTimer::timeout, this, [this] {
        if (m_bRunning && m_Scanner.Progress().nDevicesFound == 0)
            m_pStatus->setText(LoadString(IDS_SCAN_NO_DEVICE));
    });
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
}

CDlgScanProgress::~CDlgScanProgress() {
    // The callback set in Begin captures this window, so the scanner must not keep it once the
    // window is gone.
    m_Scanner.m_OnProgress = nullptr;
}

void CDlgScanProgress::Begin(CDevice& device, int nNoAnswerMs) {
    m_strStation = device.m_strStationID;
    m_bRunning = true;
    m_pButton->setText(LoadString(IDS_SCAN_CANCEL));
    m_pStatus->setText(Format(IDS_SCAN_SEARCHING, {m_strStation}));
    m_Scanner.m_OnProgress = [this](const CScanProgress& progress) { Update(progress); };
    // Shows the counts reached so far. m_bRunning has to be set by now, or a list that is already
    // complete would not lead to Finish.
    Update(m_Scanner.Progress());
    m_pNoAnswer->start(nNoAnswerMs);
    show();
    raise();
}

void CDlgScanProgress::Update(const CScanProgress& progress) {
    m_pDevices->setText(Format(IDS_SCAN_DEVICES_FOUND, {QString::number(progress.nDevicesFound)}));
    m_pObjects->setText(Format(IDS_SCAN_OBJECTS_READ, {QString::number(progress.nObjectsRead),
                                                       QString::number(progress.nObjectsTotal)}));
    m_pNames->setText(Format(IDS_SCAN_NAMES_READ,
                             {QString::number(progress.nNamesRead), QString::number(progress.nNamesTotal)}));
    // The range is set before the value because QProgressBar ignores a value outside its range.
    // With a total of 0 the bar runs from 0 to 1; with 45 read of 40 the value is held at 40.
    m_pObjectBar->setRange(0, static_cast<int>(std::max(1u, progress.nObjectsTotal)));
    m_pObjectBar->setValue(
        static_cast<int>(std::min(progress.nObjectsRead, std::max(1u, progress.nObjectsTotal))));
    m_pNameBar->setRange(0, static_cast<int>(std::max(1u, progress.nNamesTotal)));
    m_pNameBar->setValue(static_cast<int>(std::min(progress.nNamesRead, std::max(1u, progress.nNamesTotal))));
    // After the run has ended, late reports still move the counts but leave the status and button
    // alone.
    if (!m_bRunning)
        return;
    if (progress.nDevicesFound > 0 && m_pStatus->text() == LoadString(IDS_SCAN_NO_DEVICE))
        m_pStatus->setText(Format(IDS_SCAN_SEARCHING, {m_strStation}));
    if (progress.bListRead)
        Finish(IDS_SCAN_FINISHED);
}

void CDlgScanProgress::Finish(unsigned nStatusText) {
    m_bRunning = false;
    m_pNoAnswer->stop();
    m_pStatus->setText(LoadString(nStatusText));
    m_pButton->setText(LoadString(IDS_SCAN_CLOSE));
}

void CDlgScanProgress::OnCancel() {
    if (!m_bRunning)
        return;
    // Progress and device are taken before Stop, so what is shown afterwards does not depend on
    // the state Stop leaves behind.
    const CScanProgress progress = m_Scanner.Progress();
    CDevice* pDevice = m_Scanner.ScannedDevice();
    m_Scanner.Stop();
    LogEvent(LOG_INFORMATION, Format(IDS_SCAN_CANCELLED_LOG, {m_strStation}));
    // The run still counts as active here, so Update may itself set a status, even the finished
    // one; the call of Finish after it makes the cancelled text the last word.
    Update(progress);
    Finish(IDS_SCAN_CANCELLED);
    // What was read so far is part of the project now: show it.
    if (pDevice && progress.nObjectsRead > 0)
        m_Frame.OnDeviceObjectsRead(pDevice);
}

void CDlgScanProgress::closeEvent(QCloseEvent* pEvent) {
    // Closing the window while the scan runs only hides it; the scan goes on (Cancel stops it).
    pEvent->accept();
}

bool ScanBACnetDevice(CMainFrame& frame, CStudioApp& app, CDevice& device) {
    const CDriver* pDriver = device.GetDriver();
    if (!pDriver)
        return false;
    const bool bIp = pDriver->m_nPluginType == PLUGIN_NETWORK;
    CDeviceScanner& scanner = bIp ? app.m_IpScanner : app.m_MstpScanner;
    QString strLocal;
    // Stays in force when the parent of a device on a non-network driver is not a serial channel.
    int nTimeout = 1000;
    if (bIp) {
        const auto* pChannel = dynamic_cast<const CNetWorkChannel*>(device.m_pParent);
        if (!pChannel)
            return false;
        strLocal = DiscoveryLocalAddress(pChannel->m_strIP);
        if (!strLocal.isEmpty())
            LogEvent(LOG_INFORMATION, FormatMessage(LoadString(IDS_DISCOVERY_LOCAL_ADDRESS), {strLocal}));
        nTimeout = pChannel->m_nTimeOut;
    } else if (const auto* pSerial = dynamic_cast<const CSerialPortChannel*>(device.m_pParent)) {
        nTimeout = pSerial->m_nTimeOut;
    }
    // Holds a reference to the frame, so it has to be cleared before the frame is destroyed, as
    // CStudioApp::ExitInstance does.
    scanner.m_OnObjectsRead = [&frame](int, CDevice* pDevice) { frame.OnDeviceObjectsRead(pDevice); };
    CDlgScanProgress& dialog = ProgressWindow(frame, scanner);
    // A scan of the same kind that still runs is replaced: its window forgets it first.
    scanner.m_OnProgress = nullptr;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool bStarted = scanner.StartDiscovery(device, strLocal);
    QApplication::restoreOverrideCursor();
    if (!bStarted) {
        dialog.hide();
        return false;
    }
    // Three timeouts, but at least 3 seconds, pass before the window reports silence: a timeout of
    // 500 gives 3000 ms, one of 2000 gives 6000 ms.
    dialog.Begin(device, std::max(3000, nTimeout * 3));
    return true;
}

// Running windows are cancelled first, while the scanner's progress can still be read and partial
// results passed to the frame. The plain stops then also cover a scanner whose window is gone or
// no longer running.
void StopDiscoveryScans(CStudioApp& app) {
    for (auto& [pScanner, pWindow] : g_Windows)
        if (pWindow && pWindow->IsRunning())
            pWindow->OnCancel();
    app.m_IpScanner.Stop();
    app.m_MstpScanner.Stop();
}
