// "Upload Project" and "Download Project": the gateway address, a Ping button, and the exchange with the
// gateway run off the main thread with progress and a Cancel button.
#pragma once

#include "call_failure.h"

#include "dlg_resize_base.h"
#include "transfer_sender.h"
#include "window_calls.h"

#include <QByteArray>
#include <QDialog>

#include <atomic>
#include <memory>

class IStudioDocument;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CDlgUpLoad : public CMyDialog {
    Q_OBJECT
public:
    CDlgUpLoad(IStudioDocument& document, QWidget* pParent = nullptr);
    ~CDlgUpLoad() override;

    // The Upload button: checks the address, then starts the handshake and the transfer.
    void UploadProject();
    void OnPing();
    bool IsBusy() const { return m_bBusy; }
    // Acknowledgements are read by the transfer as they arrive.
    void OnReceiveData(const QByteArray&) override {}

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void Finish(int nOutcome, const QString& strFirmware);
    void SetBusy(bool bBusy);

    IStudioDocument& m_Document;
    QLineEdit* m_pAddress;
    QLineEdit* m_pPath;
    QPushButton* m_pUpload;
    QPushButton* m_pPing;
    QPushButton* m_pCancelButton;
    QProgressBar* m_pProgress;
    QLabel* m_pStatus;
    bool m_bBusy = false;
    // Shared with the transfer thread.
    std::shared_ptr<std::atomic<bool>> m_pCancel;
    // Declared last: the handshake and the transfer are cut short and joined before the rest goes.
    CWindowCalls m_Calls;
};

class CDlgDownLoad : public QDialog {
    Q_OBJECT
public:
    CDlgDownLoad(const QString& strAddress, QWidget* pParent = nullptr);

    // The DownLoad button: fetches the project; the dialog closes with OK when the call returned.
    void OnDownLoad();
    void OnPing();
    bool IsBusy() const { return m_bBusy; }

    QString m_strAddress;
    int m_nResult = -1;       // the call's result (0: success)
    CCallOutcome m_Outcome;   // and what is known of its failure
    QByteArray m_ProjectText; // the project text the gateway returned

private:
    QLineEdit* m_pAddress;
    QPushButton* m_pDownload;
    QPushButton* m_pPing;
    QLabel* m_pStatus;
    bool m_bBusy = false;
    // Declared last: the call is cut short and joined before the rest goes.
    CWindowCalls m_Calls;
};
