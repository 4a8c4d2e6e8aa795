/*
 * Builds the pieces that dialogs share, checks their input and runs them. The widgets get Qt
 * parents, so callers keep plain pointers and delete nothing. The Check functions return true to
 * let the caller go on; otherwise they show a message, put the focus back in the field and return
 * false. Cancel is connected here but OK is not, so the caller connects the button it gets back
 * and can run the checks before accepting. RunDialog lifts waiting cursors while the dialog is
 * open, and KeepCaptionsWhole widens dialogs as they appear.
 */
#include "dialog_helpers.h"

#include "serial_ports.h"

#include "num_edit_ctrl.h"
#include "ui_services.h"

#include "node.h"
#include "string_table.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

// The edit sits inside a box together with its arrows. A caller's layout must take the box from
// pField, not the returned edit, or the two would be parted.
CNumEditCtrl* MakeNumberField(QWidget* pParent, const QString& strObjectName, qint64 nMinimum,
                              qint64 nMaximum, int nStep, QWidget** pField) {
    auto* pBox = new QWidget(pParent);
    auto* pEdit = new CNumEditCtrl(pBox);
    pEdit->setObjectName(strObjectName);
    // Assigned directly because the field is still empty: SetRadix would first read it and so
    // write a "0" into it.
    pEdit->m_nRadix = nMinimum < 0 ? CNumEditCtrl::RADIX_SIGNED : CNumEditCtrl::RADIX_UNSIGNED;
    pEdit->SetRange(static_cast<double>(nMinimum), static_cast<double>(nMaximum));
    // Enough for the longest signed 32-bit number, "-2147483648".
    pEdit->setMaxLength(11);
    auto* pSpin = new CNumSpinButton(pBox);
    pSpin->m_dMinimum = static_cast<double>(nMinimum);
    pSpin->m_dMaximum = static_cast<double>(nMaximum);
    pSpin->m_nStep = nStep;
    pSpin->SetBuddy(pEdit);
    auto* pLayout = new QHBoxLayout(pBox);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(pEdit, 1);
    pLayout->addWidget(pSpin);
    if (pField)
        *pField = pBox;
    return pEdit;
}

// Needed although the edit limits itself on losing the focus: Enter can press the default button
// while the focus is still in the field. An empty field counts as 0.
bool CheckNumberRange(QWidget* pDialog, CNumEditCtrl* pEdit) {
    if (pEdit->InRange(pEdit->GetValue()))
        return true;
    // Converted to whole numbers first, since QString::number would print a double of 1000000 as
    // "1e+06".
    MessageBoxId(pDialog, IDS_ENTER_INTEGER_RANGE,
                 {QString::number(static_cast<qint64>(pEdit->m_dMinimum)),
                  QString::number(static_cast<qint64>(pEdit->m_dMaximum))});
    pEdit->setFocus();
    pEdit->selectAll();
    return false;
}

QComboBox* MakeList(QWidget* pParent, const QString& strObjectName, const QStringList& entries) {
    auto* pList = new QComboBox(pParent);
    pList->setObjectName(strObjectName);
    pList->addItems(entries);
    pList->setMaxVisibleItems(12);
    return pList;
}

void SelectIndex(QComboBox* pList, int nIndex) {
    // An index outside the list, such as 3 with three entries, clears the selection instead of
    // leaving the old entry chosen.
    pList->setCurrentIndex(nIndex >= 0 && nIndex < pList->count() ? nIndex : -1);
}

QStringList ComPortNames() {
    // The device file each port maps to (OMBRELUX_SERIAL_PORTS, else the machine's ports in their
    // order), without its "/dev/".
    const CSerialPortMap ports = CSerialPortMap::FromEnvironment();
    QStringList names;
    // Ports without a device are listed too, so the entry at index n is COM n+1. With "/dev/ttyS0"
    // behind port 1 the first entry reads "COM1 (ttyS0)".
    for (int i = 1; i <= kMaxComPort; ++i) {
        QString strName = QStringLiteral("COM%1").arg(i);
        QString strDevice = QString::fromStdString(ports.DeviceFor(i));
        if (strDevice.startsWith(QLatin1String("/dev/")))
            strDevice.remove(0, 5);
        if (!strDevice.isEmpty())
            strName += QStringLiteral(" (%1)").arg(strDevice);
        names << strName;
    }
    return names;
}

void AddOkCancel(QDialog* pDialog, QBoxLayout* pLayout, QPushButton** ppOK) {
    auto* pOK = new QPushButton(QDialog::tr("OK"), pDialog);
    auto* pCancel = new QPushButton(QDialog::tr("Cancel"), pDialog);
    pOK->setObjectName(QStringLiteral("1"));
    pCancel->setObjectName(QStringLiteral("2"));
    // Enter pressed in a field of the dialog triggers this button.
    pOK->setDefault(true);
    pOK->setAutoDefault(true);
    QObject::connect(pCancel, &QPushButton::clicked, pDialog, &QDialog::reject);
    auto* pRow = new QHBoxLayout;
    pRow->addStretch(1);
    pRow->addWidget(pOK);
    pRow->addWidget(pCancel);
    pLayout->addLayout(pRow);
    if (ppOK)
        *ppOK = pOK;
}

// The dialog must not have a layout yet, and pContent must not belong to one. The stretch keeps
// the buttons at the bottom when the dialog grows.
QPushButton* LayOutDialog(QDialog* pDialog, QWidget* pTop, QLayout* pContent) {
    auto* pLayout = new QVBoxLayout(pDialog);
    if (pTop)
        pLayout->addWidget(pTop);
    pLayout->addLayout(pContent);
    pLayout->addStretch(1);
    QPushButton* pOK = nullptr;
    AddOkCancel(pDialog, pLayout, &pOK);
    return pOK;
}

// The row has no parent yet; the layout that the caller adds it to takes it over.
QHBoxLayout* WithUnit(QWidget* pParent, QWidget* pField, const QString& strUnit) {
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(pField, 1);
    pRow->addWidget(new QLabel(strUnit, pParent));
    return pRow;
}

bool CheckNodeName(QWidget* pDialog, QLineEdit* pEdit, unsigned nEmptyId) {
    const QString strName = pEdit->text();
    // Zero stands for an accepted name, so a caller that passes 0 as nEmptyId allows an empty one.
    unsigned nRefused = 0;
    if (strName.isEmpty())
        nRefused = nEmptyId;
    else if (strName.contains(u'.'))
        nRefused = IDS_NAME_WITH_DOTS;
    if (!nRefused)
        return true;
    MessageBoxId(pDialog, nRefused);
    pEdit->setFocus();
    return false;
}

bool CheckUniqueName(QWidget* pDialog, QLineEdit* pEdit, const CNodeList& siblings, const CNode* pSelf) {
    const QString strName = pEdit->text();
    const bool bTaken = std::any_of(siblings.begin(), siblings.end(), [&](const CNode* pNode) {
        // Skipping pSelf lets a node keep its own name. With a null pSelf, as for a node not yet
        // in the list, each sibling counts.
        return pNode != pSelf && pNode->m_strName == strName;
    });
    if (!bTaken)
        return true;
    MessageBoxId(pDialog, IDS_NAME_EXISTS);
    pEdit->setFocus();
    pEdit->selectAll();
    return false;
}

// Compares addresses only and reads nothing through pNode, so it can be asked before the pointer
// is used.
bool ListHolds(const CNodeList& list, const CNode* pNode) {
    return std::find(list.begin(), list.end(), pNode) != list.end();
}

bool RunDialog(QDialog& dialog) {
    // Callers often wait under a wait cursor; the user fills the dialog in with the normal one, and the
    // callers' cursors come back afterwards as they were.
    std::vector<QCursor> cursors;
    while (const QCursor* pCursor = QApplication::overrideCursor()) {
        // Copied before the restore, which pops the cursor that the pointer refers to.
        cursors.push_back(*pCursor);
        QApplication::restoreOverrideCursor();
    }
    const bool bOK = UiServices().ExecDialog(dialog) == QDialog::Accepted;
    // The topmost cursor was saved first, so they go back in reverse: with B above A the vector
    // holds B, A, and A is set before B.
    for (auto it = cursors.rbegin(); it != cursors.rend(); ++it)
        QApplication::setOverrideCursor(*it);
    return bOK;
}

// Override cursors form a stack and the destructor pops one, so these objects may nest. RunDialog
// restores what it took off, which keeps that pop matched.
CDialogWaitCursor::CDialogWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CDialogWaitCursor::~CDialogWaitCursor() {
    QApplication::restoreOverrideCursor();
}

int CaptionWidth(const QWidget* pDialog) {
    // Room for the icon and three buttons of a usual title bar, whose font is often bold.
    constexpr int kTitleBarRoom = 160;
    QFont bold = pDialog->font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(pDialog->windowTitle()) + kTitleBarRoom;
}

namespace {

// A dialog whose layout fixes its size gets the width as a minimum of its layout; any other is resized.
void Widen(QDialog* pDialog, int nWidth) {
    QLayout* pLayout = pDialog->layout();
    // A layout with a fixed size would undo a resize, so in that case the width has to come from
    // the layout itself.
    if (!pLayout || pLayout->sizeConstraint() != QLayout::SetFixedSize) {
        pDialog->resize(std::min(nWidth, pDialog->maximumWidth()), pDialog->height());
        return;
    }
    const QMargins margins = pLayout->contentsMargins();
    // The layout adds its margins again: 400 with margins of 11 on both sides leaves 378 for the
    // content.
    const int nInner = nWidth - margins.left() - margins.right();
    if (auto* pBox = qobject_cast<QBoxLayout*>(pLayout); pBox && pBox->direction() == QBoxLayout::TopToBottom) {
        // A strut sets the least size across the box's direction, which is the width for a
        // vertical box.
        pBox->addStrut(nInner);
    } else if (auto* pGrid = qobject_cast<QGridLayout*>(pLayout)) {
        // A spacer of no height across the first row: the columns share the width it asks for.
        pGrid->addItem(new QSpacerItem(nInner, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), 0, 0, 1,
                       pGrid->columnCount());
    } else {
        return;
    }
    // Recomputes the size now instead of at the next layout request.
    pLayout->activate();
}

class CCaptionFit : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Show) {
            auto* pDialog = qobject_cast<QDialog*>(pObject);
            // Dialogs embedded in another widget have no title bar and are left alone. The width
            // test also spares a dialog shown again from getting another strut or spacer.
            if (pDialog && pDialog->isWindow() && pDialog->width() < CaptionWidth(pDialog))
                Widen(pDialog, CaptionWidth(pDialog));
        }
        // The event is only watched; returning true would keep it from the dialog.
        return false;
    }
};

} // namespace

void KeepCaptionsWhole() {
    static CCaptionFit* s_pFit = nullptr;
    // Repeated calls install one filter. Before the application object exists nothing happens, and
    // a later call can still do it; the application then owns the filter.
    if (!s_pFit && qApp) {
        s_pFit = new CCaptionFit(qApp);
        qApp->installEventFilter(s_pFit);
    }
}
