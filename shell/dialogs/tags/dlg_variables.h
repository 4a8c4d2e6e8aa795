// "Internal Tag List": the status tag of every device (in tree order) and then the project's internal
// variables, with their live values while monitoring. It creates, edits, deletes, copies and pastes
// variables. As a picker (for the script editor) a double click ends it with the tag's name in single
// quotes. "New Internal Tag" creates or edits one variable or status tag.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

class CDoc;
class CTag;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

class CVariableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum : int { COLUMN_COUNT = 7 };
    using QAbstractTableModel::QAbstractTableModel;
    void SetTags(std::vector<CTag*> tags);
    void Append(CTag* pTag);
    const std::vector<CTag*>& Tags() const { return m_Tags; }
    CTag* TagAt(int nRow) const { return m_Tags.at(static_cast<std::size_t>(nRow)); }
    // Sorts by a column as the list's header click does (descending negates every comparison).
    void SortBy(int nColumn, bool bDescending);
    // Repaints the live columns.
    void RefreshValues();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;

private:
    std::vector<CTag*> m_Tags;
};

class CDlgVariables : public QDialog {
    Q_OBJECT
public:
    enum Role { ROLE_WINDOW, ROLE_PICKER };
    CDlgVariables(CDoc& doc, Role role, QWidget* pParent = nullptr);
    ~CDlgVariables() override;

    void OnNew();
    void OnProperties();
    void OnDelete();
    // Cut deletes the variables only once they are on the clipboard.
    void OnCut();
    // True when the selected variables reached the clipboard.
    bool OnCopy();
    void OnPaste();
    void OnDblClk();
    void OnColumnClick(int nColumn);
    // The selected tags in row order.
    std::vector<CTag*> SelectedTags() const;
    // The popup menu's commands with their states at this moment.
    QMenu* CreateContextMenu();
    // Status tags first (made where missing), then the variables.
    void FillList();

    CVariableModel& Model() { return m_Model; }
    QTableView* List() const { return m_pList; }
    // A status tag is not one of the variable device's own tags.
    bool IsStatusTag(const CTag* pTag) const;

    QString m_strResult;
    // Puts tags on the clipboard (replaced in tests by one that fails).
    std::function<bool(std::span<CTag* const>)> m_CopyToClipboard;
    static int s_nVarSortColumn;
    static bool s_bVarSortDescending;

protected:
    void timerEvent(QTimerEvent* pEvent) override;

private:
    bool EditTag(CTag* pTag);

    CDoc& m_Doc;
    Role m_Role;
    CVariableModel m_Model;
    QTableView* m_pList; // 1075
    int m_nTimer = 0;
};

class CDlgNewVariable : public QDialog {
    Q_OBJECT
public:
    // The new form (pTag null, defaults from the profile) or the edit form.
    CDlgNewVariable(CDoc& doc, CTag* pTag, QWidget* pParent = nullptr);

    void OnObjectTypeChange();
    void OnStateText();
    void OnOK();
    void accept() override { OnOK(); }

    QComboBox* m_cbDataType;   // 1032
    QComboBox* m_cbUnits;      // 1011
    QLineEdit* m_pDescription; // 1051
    QLineEdit* m_pName;        // 1060
    QComboBox* m_cbObjectType; // 1010
    QLineEdit* m_pInstance;    // 1056
    QLabel* m_pUnitLabel;      // 1003
    QPushButton* m_pStateText; // 1031

    CTag* m_pTag = nullptr;
    int m_nDataType = 1;
    int m_nObjectType = 0;
    int m_nInstance = 0;
    int m_nUnits = 95;
    QStringList m_StateTexts;
    QString m_strActiveText;
    QString m_strInactiveText;

private:
    CDoc& m_Doc;
    bool m_bStatusTag = false;
};
