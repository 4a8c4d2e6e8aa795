// The function picker: lists the catalogue of the editor that opened it, filtered by a text or a
// function type, and gives a call of the chosen function.
#pragma once

#include "dlg_resize_base.h"

class QComboBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class CDlgJavaScript;

class CDlgSelFunction : public CDlgReSizeBase {
    Q_OBJECT
public:
    explicit CDlgSelFunction(CDlgJavaScript* pParent);

    // Lists the catalogue entries that a filter text gives ("All" or empty: every entry).
    void Filter(const QString& strText);
    // Sorts the function list by name, ascending when the direction flag is 0; then inverts the flag.
    void SortByName();
    // Shows the parameters of the first catalogue entry whose method is the row's, letter case ignored.
    void ShowParameters(QTreeWidgetItem* pRow);

    QComboBox* Combo() const { return m_pCombo; }
    QTreeWidget* FunctionList() const { return m_pFunctions; }
    QTreeWidget* ParameterList() const { return m_pParameters; }

    // The call to insert: empty until OK.
    QString m_strResult;
    // Shared by all pickers: 0 sorts ascending next.
    static int s_nSortDirection;

public slots:
    // Nothing happens without a selected row.
    void accept() override;

private:
    void Fill(const QString& strFilter);

    CDlgJavaScript* m_pParent;
    QComboBox* m_pCombo = nullptr;
    QTreeWidget* m_pFunctions = nullptr;
    QTreeWidget* m_pParameters = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
};
