// Building blocks shared by the studio's configuration dialogs: numeric fields with their range check,
// drop-down lists, the OK / Cancel row and the name checks of the project tree's nodes.
#pragma once

#include <QString>
#include <QStringList>

class CNode;
class CNodeList;
class CNumEditCtrl;
class QBoxLayout;
class QComboBox;
class QDialog;
class QHBoxLayout;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

// A numeric field (unsigned decimal unless told otherwise) limited to [nMinimum, nMaximum] with up-down
// arrows of the given step beside it. pField receives the box that holds both, for the layout.
CNumEditCtrl* MakeNumberField(QWidget* pParent, const QString& strObjectName, qint64 nMinimum,
                              qint64 nMaximum, int nStep, QWidget** pField);
// False, with the range message shown and the field focused, when the field's value is out of range.
bool CheckNumberRange(QWidget* pDialog, CNumEditCtrl* pEdit);

// A drop-down list of fixed entries; SelectIndex selects nothing for an index outside the list.
QComboBox* MakeList(QWidget* pParent, const QString& strObjectName, const QStringList& entries);
void SelectIndex(QComboBox* pList, int nIndex);
// "COM1" ... "COM99", each followed by the device file it maps to when there is one: "COM1 (ttyUSB0)".
QStringList ComPortNames();

// The OK and Cancel buttons (object names "1" and "2") at the bottom right; OK is the default button.
void AddOkCancel(QDialog* pDialog, QBoxLayout* pLayout, QPushButton** ppOK = nullptr);
// A dialog's whole layout, top to bottom: the widget (none when null), the content, room to grow, then
// OK and Cancel. Returns the OK button.
QPushButton* LayOutDialog(QDialog* pDialog, QWidget* pTop, QLayout* pContent);
// A form row's field with its unit (such as "ms") to the right.
QHBoxLayout* WithUnit(QWidget* pParent, QWidget* pField, const QString& strUnit);

// The name checks of every node dialog, in order: an empty name gives nEmptyId, a name with a dot the
// dots message. Each failure is shown and focuses the field.
bool CheckNodeName(QWidget* pDialog, QLineEdit* pEdit, unsigned nEmptyId);
// False, with the message shown, when another node among the siblings has the name (exact comparison;
// pSelf, the node being edited, does not count).
bool CheckUniqueName(QWidget* pDialog, QLineEdit* pEdit, const CNodeList& siblings, const CNode* pSelf);
// Whether the node is among the list (an edited node) or not yet (a new one).
bool ListHolds(const CNodeList& list, const CNode* pNode);

// The width a dialog needs to show its whole caption beside the title bar's icon and window buttons.
int CaptionWidth(const QWidget* pDialog);
// From now on every dialog of the application opens at least CaptionWidth wide (as far as its maximum
// width allows), so that no caption is cut, whatever the language.
void KeepCaptionsWhole();

// Runs a dialog modally through the UI services, with the normal cursor while it is up; true for OK.
bool RunDialog(QDialog& dialog);

// The wait cursor for the lifetime of the object.
class CDialogWaitCursor {
public:
    CDialogWaitCursor();
    ~CDialogWaitCursor();
    CDialogWaitCursor(const CDialogWaitCursor&) = delete;
    CDialogWaitCursor& operator=(const CDialogWaitCursor&) = delete;
};
