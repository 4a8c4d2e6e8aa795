/*
 * Guards the way to the transfer dialogs and puts a downloaded project in place of the open one.
 * Upload saves first and opens its dialog only when a row of checks has passed. Download asks for
 * a login, fetches the text, tests it and only then gives up the open project. The login is held
 * in two flags for the whole run, set by LoginGate and cleared by ResetLogin.
 */
#include "gateway_link.h"

#include "dialog_helpers.h"
#include "dlg_transfer.h"
#include "doc.h"
#include "event_log.h"
#include "node.h"
#include "profile.h"
#include "string_table.h"
#include "studio_document.h"
#include "ui_services.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include <algorithm>

namespace {

// Whether a login succeeded in this run, and with which account: in memory only, so that no profile
// value can skip the login.
bool g_bLoggedIn = false;
bool g_bService = false;

} // namespace

CDlgLogin::CDlgLogin(QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("DlgLogin"));
    setWindowTitle(tr("Login"));
    m_pUser = new QLineEdit(this);
    m_pUser->setObjectName(QStringLiteral("1000"));
    m_pPassword = new QLineEdit(this);
    m_pPassword->setObjectName(QStringLiteral("1001"));
    m_pPassword->setEchoMode(QLineEdit::Password);
    auto* pForm = new QFormLayout;
    pForm->addRow(tr("User Name:"), m_pUser);
    pForm->addRow(tr("Password:"), m_pPassword);
    auto* pLayout = new QVBoxLayout(this);
    if (!AnyAccountSet()) {
        // No account can match yet: say how an installation sets one.
        auto* pHint = new QLabel(tr("No login account is set on this installation. Set one from a terminal:\n"
                                    "ombrelux --set-account administrator USER\n"
                                    "ombrelux --set-account service USER"),
                                 this);
        pHint->setObjectName(QStringLiteral("NoAccount"));
        pHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pLayout->addWidget(pHint);
    }
    pLayout->addLayout(pForm);
    m_pChecking = new QLabel(tr("Checking the password..."), this);
    m_pChecking->setObjectName(QStringLiteral("Checking"));
    // Kept in the layout while hidden, so that the dialog does not change its size.
    QSizePolicy policy = m_pChecking->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_pChecking->setSizePolicy(policy);
    m_pChecking->hide();
    pLayout->addWidget(m_pChecking);
    AddOkCancel(this, pLayout, &m_pOK);
    // Drops the connections OK already has to this dialog, so that a click runs OnOK alone and
    // cannot accept the dialog before the password has been checked.
    disconnect(m_pOK, nullptr, this, nullptr);
    connect(m_pOK, &QPushButton::clicked, this, &CDlgLogin::OnOK);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
}

void CDlgLogin::OnOK() {
    if (m_bChecking)
        return;
    ShowChecking(true);
    // The fields are read here, in the dialog's thread, into a constant request. The check and
    // OnChecked share it, so both judge the same input.
    auto pRequest = std::make_shared<const CLoginRequest>(ReadLogin(m_pUser->text(), m_pPassword->text()));
    // The check runs on the thread of m_Check, so the dialog goes on painting its notice
    // meanwhile. It makes no gateway call and ignores the options.
    m_Check.Start<CLoginResult>(
        {}, [pRequest](const ombrelux::webservice::CallOptions&) { return VerifyLogin(*pRequest); },
        [this, pRequest](CLoginResult& result) { OnChecked(*pRequest, result); });
}

void CDlgLogin::OnChecked(const CLoginRequest& request, const CLoginResult& result) {
    // Comes first because a disabled field cannot take the focus that a failed login gives to the
    // password.
    ShowChecking(false);
    // A negative number means the login failed. Otherwise it tells the kind of account, and
    // LoginGate takes 1 as the service account.
    const int nService = FinishLogin(request, result);
    if (nService < 0) {
        MessageBoxId(this, IDS_LOGIN_FAILED);
        m_pPassword->setFocus();
        return;
    }
    m_nService = nService;
    accept();
}

void CDlgLogin::ShowChecking(bool bChecking) {
    m_bChecking = bChecking;
    m_pUser->setEnabled(!bChecking);
    m_pPassword->setEnabled(!bChecking);
    m_pOK->setEnabled(!bChecking);
    m_pChecking->setVisible(bChecking);
    if (bChecking)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// Asks once per run: after a success, further calls return true without a dialog until ResetLogin.
// A dismissed dialog leaves both flags as they were.
bool LoginGate(QWidget* pParent) {
    if (g_bLoggedIn)
        return true;
    CDlgLogin dialog(pParent);
    if (!RunDialog(dialog))
        return false;
    g_bLoggedIn = true;
    g_bService = dialog.m_nService == 1;
    return true;
}

bool LoggedInAsService() {
    return g_bLoggedIn && g_bService;
}

void ResetLogin() {
    g_bLoggedIn = g_bService = false;
}

void OnUpload(QWidget* pParent, IStudioDocument& document, const std::function<void()>& save) {
    CDoc& doc = document.Doc();
    // Marked as modified first, so that save() finds a changed document even when nothing was
    // edited.
    document.SetModified(true);
    save();
    if (!doc.m_bLinkOk) {
        MessageBoxId(pParent, IDS_INSTANCE_DUPLICATE_BOX, {}, IUiServices::MB_OK, IUiServices::ICON_WARNING);
        return;
    }
    if (!doc.CheckComPorts()) {
        MessageBoxId(pParent, IDS_COM_PORT_OVER, {}, IUiServices::MB_OK, IUiServices::ICON_WARNING);
        return;
    }
    // A project with exactly 1024 tags still passes; 1025 is refused.
    if (g_nTagCount > 1024) {
        MessageBoxId(pParent, IDS_TAG_NUMBER_OVER, {}, IUiServices::MB_OK, IUiServices::ICON_WARNING);
        return;
    }
    // save() returns nothing, so a save that was called off or failed shows only here, by an empty
    // path or a file that does not exist.
    if (document.GetPathName().isEmpty() || !QFileInfo::exists(document.GetPathName())) {
        MessageBoxId(pParent, IDS_SAVE_PROJECT_FIRST, {}, IUiServices::MB_OK, IUiServices::ICON_WARNING);
        return;
    }
    CDlgUpLoad dialog(document, pParent);
    UiServices().ExecDialog(dialog);
}

void OnDownload(QWidget* pParent, IStudioDocument& document, const std::function<void()>& save,
                const std::function<bool()>& newDocument) {
    // Answering No goes on with the download without saving; it does not call it off.
    if (document.IsModified() && MessageBoxId(pParent, IDS_SAVE_PROJECT_QUESTION, {}, IUiServices::MB_YESNO,
                                              IUiServices::ICON_QUESTION) == IUiServices::IDYES)
        save();
    if (!LoginGate(pParent))
        return;
    CDlgDownLoad dialog(document.Doc().m_strGatewayIP, pParent);
    if (!RunDialog(dialog))
        return;
    // The open project stays until the gateway's project is known to be one.
    if (dialog.m_nResult != 0) {
        LogEvent(LOG_ERROR, LoadString(IDS_DOWNLOAD_FAILED) + dialog.m_Outcome.FailureSuffix());
        return;
    }
    if (!dialog.m_ProjectText.isEmpty()) {
        // A trial parse into a document that is thrown away. Well-formed XML is not enough: a page
        // with an html root parses but has no Ombre element and is turned down while the open
        // project is still untouched.
        pugi::xml_document parsed;
        const pugi::xml_parse_result result = parsed.load_buffer(
            dialog.m_ProjectText.constData(), static_cast<size_t>(dialog.m_ProjectText.size()));
        const QString strReason = !result                  ? QString::fromUtf8(result.description())
                                  : !parsed.child("Ombre") ? QStringLiteral("no project element")
                                                           : QString();
        if (!strReason.isEmpty()) {
            LogEventId(LOG_ERROR, IDS_DOWNLOAD_FAILED);
            MessageBoxId(pParent, IDS_DOWNLOAD_NOT_PROJECT, {strReason}, IUiServices::MB_OK,
                         IUiServices::ICON_WARNING);
            return;
        }
    }
    // The point where the open project is given up. When this returns false, the download ends
    // with the address unchanged as well.
    if (!newDocument())
        return;
    CDoc& doc = document.Doc();
    // Done after newDocument(), so that the address lands in the new document and is not lost with
    // the old one.
    if (dialog.m_strAddress != doc.m_strGatewayIP) {
        WriteProfileString(QStringLiteral("Adapter"), QStringLiteral("IP"), dialog.m_strAddress);
        doc.m_strGatewayIP = dialog.m_strAddress;
    }
    if (!dialog.m_ProjectText.isEmpty()) {
        QString strError;
        // The trial parse looked only at the syntax and the root element, so a fault in the
        // content can still come up here.
        if (!doc.LoadProjectText(dialog.m_ProjectText, &strError)) {
            LogEventId(LOG_ERROR, IDS_DOWNLOAD_FAILED);
            MessageBoxId(pParent, IDS_DOWNLOAD_NOT_PROJECT, {strError}, IUiServices::MB_OK,
                         IUiServices::ICON_WARNING);
            return;
        }
    }
    LogEventId(LOG_INFORMATION, IDS_DOWNLOAD_SUCCEED);
    emit doc.UpdateAllViews(HINT_PROJECT_LOADED, nullptr);
    // Set last: the downloaded project has not been written to a file here, so it counts as
    // unsaved.
    document.SetModified(true);
}
