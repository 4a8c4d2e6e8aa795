// Scan Tags on a device of a BACnet driver: the start of the discovery (scanner restart, local address,
// library initialisation, Who-Is) and the window that shows the scan's progress while it runs. A scan
// paces its requests and can last minutes; the window is not modal, shows the devices found and the
// objects and names read, and lets the user cancel, which keeps what was read so far.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class CDevice;
class CDeviceScanner;
class CMainFrame;
class CStudioApp;
struct CScanProgress;

class CDlgScanProgress : public QDialog {
    Q_OBJECT
public:
    CDlgScanProgress(CMainFrame& frame, CDeviceScanner& scanner);
    ~CDlgScanProgress() override;

    // A scan of the device has started: shows the window and follows the scanner.
    void Begin(CDevice& device, int nNoAnswerMs);
    void Update(const CScanProgress& progress);
    // Stops the scan, keeping what was read; the device is shown as far as it was filled.
    void OnCancel();
    bool IsRunning() const { return m_bRunning; }

    QLabel* StatusLabel() const { return m_pStatus; }
    QPushButton* Button() const { return m_pButton; }

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void Finish(unsigned nStatusText);

    CMainFrame& m_Frame;
    CDeviceScanner& m_Scanner;
    QString m_strStation;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pDevices = nullptr;
    QLabel* m_pObjects = nullptr;
    QProgressBar* m_pObjectBar = nullptr;
    QLabel* m_pNames = nullptr;
    QProgressBar* m_pNameBar = nullptr;
    QPushButton* m_pButton = nullptr;
    QTimer* m_pNoAnswer = nullptr;
    bool m_bRunning = false;
};

// Scan Tags for a device of a BACnet driver: BACnet/IP for a network driver, else MS/TP. Starts the
// discovery on the application's scanner of that kind and shows its progress window. False when the
// discovery could not start (the reason is in the event log).
bool ScanBACnetDevice(CMainFrame& frame, CStudioApp& app, CDevice& device);

// Stops both scanners (Start Monitor in Local PC mode: the runtime takes the BACnet port); a scan that
// runs is cancelled as by its window's Cancel.
void StopDiscoveryScans(CStudioApp& app);
