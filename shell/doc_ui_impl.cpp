#include "doc_ui_impl.h"

#include "ui_services.h"

#include "string_table.h"

#include <QApplication>
#include <QWidget>

CStudioDocUi::CStudioDocUi(QWidget& window) : m_Window(window) {}

CStudioDocUi::~CStudioDocUi() {
    while (m_nWaitDepth > 0)
        EndWaitCursor();
}

// The configuration dialogs are not there yet: every edit dialog counts as cancelled.
bool CStudioDocUi::RunDriverDialog(CDoc&, CDriver&) {
    return false;
}

bool CStudioDocUi::RunChannelDialog(CDoc&, CChannel&) {
    return false;
}

bool CStudioDocUi::RunDeviceDialog(CDoc&, CDevice&) {
    return false;
}

bool CStudioDocUi::RunGroupDialog(CDoc&, CGroup&) {
    return false;
}

bool CStudioDocUi::RunTagDialog(CDoc&, CTag&) {
    return false;
}

void CStudioDocUi::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_nWaitDepth;
}

void CStudioDocUi::EndWaitCursor() {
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
