/*
 * Answers the document's UI requests with Qt windows parented to the main window, which is held by
 * reference and so must outlive this object. The Run methods build the dialog that fits the node,
 * hand it to RunDialog and return its result. The wait cursor methods share m_nWaitDepth, the
 * number of override cursors this object has pushed and not yet popped.
 */
#include "doc_ui_impl.h"

#include "dialog_helpers.h"
#include "dlg_device.h"
#include "dlg_driver.h"
#include "dlg_group.h"
#include "dlg_network.h"
#include "dlg_serial_port.h"
#include "tag_dialogs.h"
#include "ui_services.h"

#include "node.h"
#include "string_table.h"

#include <QApplication>
#include <QWidget>

CStudioDocUi::CStudioDocUi(QWidget& window) : m_Window(window) {}

CStudioDocUi::~CStudioDocUi() {
    // Qt stacks override cursors for the whole application, so one left behind would outlive this
    // object.
    while (m_nWaitDepth > 0)
        EndWaitCursor();
}

// Each node dialog makes a new node (one its parent does not hold yet) or edits an existing one.
bool CStudioDocUi::RunDriverDialog(CDoc& doc, CDriver& driver) {
    CDlgDriver dialog(doc, driver, &m_Window);
    return RunDialog(dialog);
}

// The concrete channel type picks the dialog; a channel of another type shows nothing and returns
// false.
bool CStudioDocUi::RunChannelDialog(CDoc& doc, CChannel& channel) {
    if (auto* pNetWork = dynamic_cast<CNetWorkChannel*>(&channel)) {
        CDlgNetWork dialog(doc, *pNetWork, &m_Window);
        return RunDialog(dialog);
    }
    if (auto* pSerial = dynamic_cast<CSerialPortChannel*>(&channel)) {
        CDlgSerialPort dialog(doc, *pSerial, &m_Window);
        return RunDialog(dialog);
    }
    return false;
}

bool CStudioDocUi::RunDeviceDialog(CDoc& doc, CDevice& device) {
    CDlgDevice dialog(doc, device, &m_Window);
    return RunDialog(dialog);
}

bool CStudioDocUi::RunGroupDialog(CDoc& doc, CGroup& group) {
    CDlgGroup dialog(doc, group, &m_Window);
    return RunDialog(dialog);
}

bool CStudioDocUi::RunTagDialog(CDoc&, CTag& tag) {
    const std::unique_ptr<QDialog> pDialog = CreateTagPropertiesDialog(tag, &m_Window);
    // A tag without an owner gives a null dialog and so false, with nothing shown.
    return pDialog && RunDialog(*pDialog);
}

void CStudioDocUi::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_nWaitDepth;
}

void CStudioDocUi::EndWaitCursor() {
    // restoreOverrideCursor pops the top of a shared stack, whoever pushed it, so an unmatched end
    // must stop here.
    if (m_nWaitDepth == 0)
        return;
    --m_nWaitDepth;
    QApplication::restoreOverrideCursor();
}

void CStudioDocUi::Beep() {
    QApplication::beep();
}

void CStudioDocUi::ShowMessage(unsigned nStringId, const QString& strText) {
    UiServices().MessageBox(&m_Window, nStringId, strText, IUiServices::MB_OK, IUiServices::ICON_NONE);
}

void CStudioDocUi::SetWindowTitle(const QString& strTitle) {
    m_Window.setWindowTitle(strTitle + QStringLiteral(" - ") + LoadString(AFX_IDS_APP_TITLE));
}
