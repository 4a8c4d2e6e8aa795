/*
 * Drives the exchange with the gateway from two dialogs that share one pattern. A click checks the
 * address, locks the controls and gives m_Calls a work function for its thread and a second
 * function that takes the result back in the dialog. The work functions use only captured values
 * and leave the widgets to posted calls. The upload dialog stays open after each outcome so that
 * it can be repeated, while the download dialog closes and leaves its result in public members for
 * the caller.
 */
#include "dlg_transfer.h"

#include "dlg_ping.h"
#include "doc.h"
#include "event_log.h"
#include "gateway_link.h"
#include "profile.h"
#include "server_settings.h"
#include "string_table.h"
#include "studio_document.h"
#include "text_helpers.h"
#include "ui_services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>


namespace {

// OUTCOME_REFUSED: the handshake found another product; OUTCOME_GATEWAY_REFUSED: the gateway refused
// the transfer.
enum EOutcome { OUTCOME_SUCCEEDED, OUTCOME_FAILED, OUTCOME_CANCELLED, OUTCOME_REFUSED, OUTCOME_GATEWAY_REFUSED };

// Push buttons in a QDialog are auto-default unless told otherwise, and the one with the focus
// would then take the Enter key. With that off, Enter stays with the button that the constructor
// marks by setDefault.
QPushButton* Button(QWidget* pParent, const QString& strText, const char* pName) {
    auto* pButton = new QPushButton(strText, pParent);
    pButton->setObjectName(QLatin1String(pName));
    pButton->setAutoDefault(false);
    return pButton;
}

// The project text as UTF-8 without the byte-order mark of the file.
QByteArray ProjectText(CDoc& doc) {
    QByteArray text = doc.SaveProjectText();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    return text;
}

} // namespace

CDlgUpLoad::CDlgUpLoad(IStudioDocument& document, QWidget* pParent)
    : CMyDialog(pParent), m_Document(document) {
    setObjectName(QStringLiteral("DlgUpLoad"));
    setWindowTitle(tr("Upload Project") +
                   tr(" (Device ID:%1)").arg(TheServerSettings().m_nDeviceID));
    m_pAddress = new QLineEdit(document.Doc().m_strGatewayIP, this);
    m_pAddress->setObjectName(QStringLiteral("1001"));
    m_pPath = new QLineEdit(document.GetPathName(), this);
    m_pPath->setObjectName(QStringLiteral("1007"));
    m_pPath->setReadOnly(true);
    m_pPath->setMinimumWidth(360);
    m_pUpload = Button(this, tr("Upload"), "1");
    m_pUpload->setDefault(true);
    m_pPing = Button(this, tr("Ping..."), "1016");
    m_pCancelButton = Button(this, tr("Cancel"), "2");
    // Cancel acts on a running upload only and does not close the dialog; SetBusy enables it for
    // as long as the upload lasts.
    m_pCancelButton->setEnabled(false);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 1 at value 0 draws an empty bar. A range of 0 to 0 would show Qt's moving
    // busy indicator instead.
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));

    auto* pForm = new QFormLayout;
    pForm->addRow(tr("IP Address:"), m_pAddress);
    pForm->addRow(tr("Project Path:"), m_pPath);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pPing);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pUpload);
    pButtons->addWidget(m_pCancelButton);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(m_pProgress);
    pLayout->addWidget(m_pStatus);
    pLayout->addLayout(pButtons);

    connect(m_pUpload, &QPushButton::clicked, this, &CDlgUpLoad::UploadProject);
    connect(m_pPing, &QPushButton::clicked, this, &CDlgUpLoad::OnPing);
    connect(m_pCancelButton, &QPushButton::clicked, this, [this] {
        // Null until the first upload starts. The click only raises the flag; the dialog stays
        // busy until the work function has returned and Finish runs.
        if (m_pCancel)
            *m_pCancel = true;
    });
}

CDlgUpLoad::~CDlgUpLoad() {
    // Two signals are needed: the flag is what SendTransferPackets watches, and m_Calls.Cancel()
    // reaches the handshake through its call options. The thread holds its own share of the flag,
    // so the flag outlives this object if need be.
    if (m_pCancel)
        *m_pCancel = true;
    m_Calls.Cancel();
}

void CDlgUpLoad::closeEvent(QCloseEvent* pEvent) {
    // Closing during an upload cancels it first.
    if (m_bBusy && m_pCancel)
        *m_pCancel = true;
    CMyDialog::closeEvent(pEvent);
}

// Keeps m_bBusy and the controls in step: while busy, the address cannot change and neither a ping
// nor a second upload can be started, and Cancel is the one button left.
void CDlgUpLoad::SetBusy(bool bBusy) {
    m_bBusy = bBusy;
    m_pUpload->setEnabled(!bBusy);
    m_pPing->setEnabled(!bBusy);
    m_pAddress->setEnabled(!bBusy);
    m_pCancelButton->setEnabled(bBusy);
}

void CDlgUpLoad::OnPing() {
    OnPingGateway(this, m_pAddress->text());
}

void CDlgUpLoad::UploadProject() {
    // The disabled button already stops a second click; this also covers a direct call, as the
    // method is public.
    if (m_bBusy)
        return;
    const QString strAddress = m_pAddress->text().trimmed();
    if (strAddress.isEmpty()) {
        MessageBoxId(this, IDS_INPUT_IP_ADDRESS);
        return;
    }
    if (!IsIpv4Address(strAddress)) {
        MessageBoxId(this, IDS_GATEWAY_BAD_ADDRESS, {strAddress}, IUiServices::MB_OK,
                     IUiServices::ICON_WARNING);
        return;
    }
    CDoc& doc = m_Document.Doc();
    // The new address goes to the profile and the document before the project text is built, so
    // SaveProjectText runs with it in place. It is kept even when the upload then fails or is
    // cancelled.
    if (strAddress != doc.m_strGatewayIP) {
        WriteProfileString(QStringLiteral("Adapter"), QStringLiteral("IP"), strAddress);
        doc.m_strGatewayIP = strAddress;
        m_Document.SetModified(true);
    }
    CDigestBuffer buffer;
    const QByteArray text = ProjectText(doc);
    buffer.SetData(text.constData(), static_cast<std::size_t>(text.size()));
    // All packets are built before anything is sent, because their number decides whether the
    // project fits and also sets the range of the progress bar.
    auto packets = BuildTransferPackets(buffer);
    // Checked before SetBusy, so this return leaves the controls usable.
    if (!FitsTransfer(packets.size())) {
        // The 16-bit sequence numbers cannot number its packets: nothing is sent.
        m_pStatus->setText(tr("The project is too large to upload."));
        MessageBoxId(this, IDS_UPLOAD_FAILED, {m_pPath->text()});
        return;
    }

    // One step for each packet: with 300 packets, a report of 150 sent fills half the bar. The
    // cast cannot overflow, since the count has just passed the limit of 16-bit numbering.
    m_pProgress->setRange(0, static_cast<int>(packets.size()));
    m_pProgress->setValue(0);
    m_pStatus->setText(tr("Connecting to %1...").arg(strAddress));
    // A new flag for each upload, so that a cancel of the last one does not stop this one at its
    // start.
    m_pCancel = std::make_shared<std::atomic<bool>>(false);
    SetBusy(true);

    // Settings and endpoint are read here and captured by value, so the thread does not read the
    // text field or the document.
    const CGatewayLinkSettings settings = GatewayLinkSettings();
    const std::string strEndpoint = GatewayEndpoint(strAddress);
    // Progress reaches the dialog through the calls' own queue, in order with the result, and only while
    // the dialog lives.
    CWindowCalls* pCalls = &m_Calls;
    // The outcome starts as failed, so a result that nobody filled in cannot pass for a success.
    // The firmware name is set only with OUTCOME_REFUSED.
    struct CUploaded {
        int nOutcome = OUTCOME_FAILED;
        QString strFirmware;
    };
    // The dialog owns the thread: closing it cancels the handshake and the transfer and waits for both.
    m_Calls.Start<CUploaded>(
        settings.call,
        [this, pCalls, pCancel = m_pCancel, settings, strEndpoint, strAddress = strAddress.toStdString(),
         packets = std::move(packets)](const ombrelux::webservice::CallOptions& options) -> CUploaded {
            // Handshake: a gateway of another product is refused; one that cannot be asked is not.
            ombrelux::webservice::FirmwareInfo info;
            // Only an answer can refuse: on a non-zero result the name check is skipped and the
            // transfer goes ahead. A reply without a name is compared as an empty text. The
            // expected name may stand anywhere in the reported one, in the same upper and lower
            // case.
            if (ombrelux::webservice::GetFirmWareInfo(strEndpoint, info, options) == 0) {
                const QString strName = QString::fromStdString(info.name.value_or(std::string()));
                if (!strName.contains(QLatin1String(kExpectedFirmwareName)))
                    return {OUTCOME_REFUSED, strName};
                LogEventId(LOG_INFORMATION, IDS_HANDSHAKE_SUCCEED);
            }
            // The Cancel button raises only pCancel, which the handshake does not look at, so a
            // click during the handshake takes effect here, before the first packet goes out. The
            // canceller covers a cancel that came through m_Calls.
            if (*pCancel || options.canceller->IsCancelled())
                return {OUTCOME_CANCELLED, {}};
            pCalls->Post([this] { m_pStatus->setText(tr("Sending the project...")); });
            // Takes the flag as a plain pointer; the shared pointer captured by this function
            // keeps it alive for the whole transfer.
            const ETransferResult result = SendTransferPackets(
                strAddress, packets, settings.transfer,
                [this, pCalls](std::size_t nSent, std::size_t) {
                    pCalls->Post([this, nSent] { m_pProgress->setValue(static_cast<int>(nSent)); });
                },
                pCancel.get());
            // Results not named here, such as a gateway that stays silent, count as
            // OUTCOME_FAILED.
            return {result == ETransferResult::Succeeded   ? OUTCOME_SUCCEEDED
                    : result == ETransferResult::Cancelled ? OUTCOME_CANCELLED
                    : result == ETransferResult::Refused   ? OUTCOME_GATEWAY_REFUSED
                                                           : OUTCOME_FAILED,
                    {}};
        },
        [this](CUploaded& uploaded) { Finish(uploaded.nOutcome, uploaded.strFirmware); });
}

// Receives the outcome of the work function. The controls are released before a message box opens,
// so the dialog is ready for another try as soon as the box is closed.
void CDlgUpLoad::Finish(int nOutcome, const QString& strFirmware) {
    SetBusy(false);
    const QString strPath = m_pPath->text();
    switch (nOutcome) {
    case OUTCOME_REFUSED: {
        m_pStatus->clear();
        // The text from the string table carries a %s, which is replaced by the name the gateway
        // reported. The same text goes to the log and to the box.
        const QString strText = LoadString(IDS_FIRMWARE_NAME).replace(QLatin1String("%s"), strFirmware);
        LogEvent(LOG_ERROR, strText);
        UiServices().MessageBox(this, IDS_FIRMWARE_NAME, strText, IUiServices::MB_OK, IUiServices::ICON_NONE);
        return;
    }
    // The user asked for this, so the status line is enough: no box and no log entry.
    case OUTCOME_CANCELLED:
        m_pStatus->setText(tr("Upload cancelled."));
        return;
    // Shows the same box as a transfer without an answer; the status line and the log entry tell
    // the two apart.
    case OUTCOME_GATEWAY_REFUSED:
        m_pStatus->setText(tr("The gateway refused the project."));
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_UPLOAD_REFUSED), {strPath}));
        MessageBoxId(this, IDS_UPLOAD_FAILED, {strPath});
        return;
    case OUTCOME_SUCCEEDED:
        m_pStatus->setText(tr("Done."));
        MessageBoxId(this, IDS_UPLOAD_SUCCEED, {strPath});
        return;
    default:
        m_pStatus->setText(tr("No answer from the gateway."));
        MessageBoxId(this, IDS_UPLOAD_FAILED, {strPath});
        return;
    }
}

CDlgDownLoad::CDlgDownLoad(const QString& strAddress, QWidget* pParent)
    : QDialog(pParent), m_strAddress(strAddress) {
    setObjectName(QStringLiteral("DlgDownLoad"));
    setWindowTitle(tr("Download Project"));
    m_pAddress = new QLineEdit(strAddress, this);
    m_pAddress->setObjectName(QStringLiteral("1001"));
    m_pAddress->setMinimumWidth(200);
    m_pDownload = Button(this, tr("DownLoad"), "1");
    m_pDownload->setDefault(true);
    m_pPing = Button(this, tr("Ping..."), "1016");
    auto* pCancel = Button(this, tr("Cancel"), "2");
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));

    auto* pForm = new QFormLayout;
    pForm->addRow(tr("IP Address:"), m_pAddress);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pPing);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pDownload);
    pButtons->addWidget(pCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(m_pStatus);
    pLayout->addLayout(pButtons);
    // Ties the dialog to the size its layout asks for, so it grows with a longer status text and
    // cannot be resized by hand.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_pDownload, &QPushButton::clicked, this, &CDlgDownLoad::OnDownLoad);
    connect(m_pPing, &QPushButton::clicked, this, &CDlgDownLoad::OnPing);
    // Cancel closes at once; a call still on its way is cut short.
    connect(pCancel, &QPushButton::clicked, this, [this] {
        m_Calls.Cancel();
        m_bBusy = false;
        reject();
    });
}

void CDlgDownLoad::OnPing() {
    OnPingGateway(this, m_pAddress->text());
}

void CDlgDownLoad::OnDownLoad() {
    if (m_bBusy)
        return;
    // Stored before the check, so after a rejected address the member holds the rejected text. It
    // is meant to be read once the dialog has been accepted.
    m_strAddress = m_pAddress->text().trimmed();
    if (!IsIpv4Address(m_strAddress)) {
        MessageBoxId(this, IDS_GATEWAY_BAD_ADDRESS, {m_strAddress}, IUiServices::MB_OK,
                     IUiServices::ICON_WARNING);
        return;
    }
    // Nothing switches these controls back on, because the end of the call closes the dialog
    // whatever the result.
    m_bBusy = true;
    m_pDownload->setEnabled(false);
    m_pPing->setEnabled(false);
    m_pAddress->setEnabled(false);
    m_pStatus->setText(tr("Waiting for the gateway..."));
    struct CDownloaded {
        CCallOutcome outcome;
        std::string strText;
    };
    // The dialog owns the thread: closing it cuts the call short and waits for it.
    m_Calls.Start<CDownloaded>(
        GatewayLinkSettings().call,
        [strEndpoint = GatewayEndpoint(m_strAddress)](const ombrelux::webservice::CallOptions& options) {
            // Call and outcome are taken together on the thread, so the dialog receives the
            // result, the failure details and the text as one value.
            CDownloaded downloaded;
            downloaded.outcome = TakeCallOutcome(
                ombrelux::webservice::GetConfigFile(strEndpoint, downloaded.strText, options), strEndpoint);
            return downloaded;
        },
        [this](CDownloaded& downloaded) {
            // Accepts after a failed call too, so the caller has to look at m_nResult before using
            // the text; it stays -1 when the dialog was closed before an answer. The members are
            // filled before accept(), which ends the dialog's loop and lets the caller read them.
            m_bBusy = false;
            m_nResult = downloaded.outcome.nResult;
            m_Outcome = downloaded.outcome;
            m_ProjectText = QByteArray::fromStdString(downloaded.strText);
            accept();
        });
}
