/*
 * Shows the document's tags in a table and edits one of them in a separate form. FillList gathers
 * plain CTag pointers under ModelLock and hands them to the model, which reads a cell from its tag
 * when the view asks, so the timer only has to announce changed data to show live values. Commands
 * take the selection in row order, and those that change the document then refresh or refill the
 * model and mark the document modified. The model does not own the tags, so it must drop a pointer
 * before that tag is deleted.
 */
#include "dlg_variables.h"

#include "dlg_state_text.h"
#include "tag_dialog_support.h"
#include "ui_services.h"

#include "clipboard.h"
#include "clipboard_io.h"
#include "doc.h"
#include "icons.h"
#include "node.h"
#include "profile.h"
#include "string_table.h"
#include "tag.h"
#include "text_helpers.h"
#include "units.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace {

QString Tr(const char* pszContext, const char* pszText) {
    return QCoreApplication::translate(pszContext, pszText);
}

// Profile section holding the values last saved in the variable form, which become the defaults
// for the next new variable.
const QString kSection = QStringLiteral("ItemProperties");

// The menu commands of the list.
enum : unsigned {
    // CreateContextMenu sets these numbers, as decimal text such as "32839", as the object names
    // of its actions. The commands themselves run through the connected handlers, not through the
    // numbers.
    ID_VAR_NEW = 32839,
    ID_VAR_DELETE = 32840,
    ID_VAR_PROPERTIES = 32841,
    ID_VAR_CUT = 32843,
    ID_VAR_COPY = 32844,
    ID_VAR_PASTE = 32845,
};

// The result is positive when a is the smaller one, so a sort that is not descending puts larger
// numbers first: 3 against 5 gives 1, and the 5 comes before the 3. The text columns use
// QString::compare, which has the usual sign.
int CompareNumbers(qint64 a, qint64 b) {
    return a == b ? 0 : (a < b ? 1 : -1);
}

int CompareTags(const CTag& a, const CTag& b, int nColumn) {
    switch (nColumn) {
    case 1:
        return a.m_strName.compare(b.m_strName);
    case 2:
        return CompareNumbers(a.m_nDataType, b.m_nDataType);
    case 3:
        return a.GetValueText().compare(b.GetValueText());
    case 4:
        return CompareNumbers(a.m_nBacnetType, b.m_nBacnetType);
    case 5:
        return CompareNumbers(a.m_nBacnetAddr, b.m_nBacnetAddr);
    case 6:
        return a.m_strDescription.compare(b.m_strDescription);
    // Column 0 is the row number, which belongs to the position and not to the tag. All tags count
    // as equal there, so the stable sort leaves the order as it is.
    default:
        return 0;
    }
}

} // namespace

// ---- CVariableModel

void CVariableModel::SetTags(std::vector<CTag*> tags) {
    // The reset makes the view discard its selection and every index it holds, so tags picked
    // before this call have to be kept as pointers, not as rows.
    beginResetModel();
    m_Tags = std::move(tags);
    endResetModel();
}

void CVariableModel::Append(CTag* pTag) {
    // The new row goes to the end whatever the current sort is; begin and end must enclose the
    // change, because the view reads rowCount again once the insertion is reported.
    const int nRow = static_cast<int>(m_Tags.size());
    beginInsertRows({}, nRow, nRow);
    m_Tags.push_back(pTag);
    endInsertRows();
}

void CVariableModel::SortBy(int nColumn, bool bDescending) {
    emit layoutAboutToBeChanged();
    std::stable_sort(m_Tags.begin(), m_Tags.end(), [&](const CTag* a, const CTag* b) {
        const int n = CompareTags(*a, *b, nColumn);
        // Testing for n > 0 instead of reversing the finished list keeps equal tags in their
        // earlier order in both directions. Sorting by description and then by name therefore
        // leaves tags of equal name in description order.
        return bDescending ? n > 0 : n < 0;
    });
    emit layoutChanged();
}

void CVariableModel::RefreshValues() {
    // With no rows the last row would be -1 and the index invalid. Column 0 is left out because
    // its number and icon do not depend on the tag's values.
    if (!m_Tags.empty())
        emit dataChanged(index(0, 1), index(rowCount() - 1, COLUMN_COUNT - 1), {Qt::DisplayRole});
}

int CVariableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_Tags.size());
}

int CVariableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CVariableModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid())
        return {};
    // TagAt uses a checked access and throws when the row is out of range, so the row count and
    // the tag list must change together, inside the begin and end calls above.
    const CTag& tag = *TagAt(index.row());
    if (nRole == Qt::DecorationRole && index.column() == 0)
        return ResourceIcon("tag_analog");
    if (nRole != Qt::DisplayRole)
        return {};
    QString strText;
    switch (index.column()) {
    case 0:
        // The number is the current position plus one, so after a sort the first row still shows
        // 1.
        return QString::number(index.row() + 1);
    case 1:
        return tag.m_strName;
    case 2:
        tag.GetDataTypeName(strText);
        return strText;
    case 3:
        return tag.GetValueText();
    case 4:
        tag.GetObjectTypeName(strText);
        return strText;
    case 5:
        return tag.GetInstanceText();
    case 6:
        return tag.m_strDescription;
    default:
        return {};
    }
}

QVariant CVariableModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return {};
    // Entry 0 only fills the place of the "ID" column, which has no string id, so that a section
    // number indexes the table directly. The order must match the cases in data and CompareTags,
    // and a horizontal section must lie in 0..6.
    static const unsigned kTitles[] = {0,
                                       IDS_ITEM_ID,
                                       IDS_DATA_TYPE,
                                       IDS_VALUE,
                                       IDS_BACNET_OBJECT_TYPE,
                                       IDS_BACNET_INSTANCE_NUMBER,
                                       IDS_DESCRIPTION};
    return nSection == 0 ? QStringLiteral("ID") : LoadString(kTitles[nSection]);
}

// ---- CDlgVariables

int CDlgVariables::s_nVarSortColumn = 0;
bool CDlgVariables::s_bVarSortDescending = false;

CDlgVariables::CDlgVariables(CDoc& doc, Role role, QWidget* pParent)
    : QDialog(pParent), m_Doc(doc), m_Role(role), m_Model(this) {
    // The sort state is static but starts afresh with each dialog, matching the unsorted order in
    // which FillList delivers the rows.
    s_nVarSortColumn = 0;
    s_bVarSortDescending = false;
    m_CopyToClipboard = [](std::span<CTag* const> tags) { return CopyTagsToClipboard(tags); };
    setObjectName(QStringLiteral("DlgVariables"));
    setWindowTitle(Tr("CDlgVariables", "Internal Tag List"));
    setSizeGripEnabled(true);
    m_pList = new QTableView(this);
    m_pList->setObjectName(QStringLiteral("1075"));
    m_pList->setModel(&m_Model);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pList->setShowGrid(true);
    m_pList->setWordWrap(false);
    m_pList->verticalHeader()->hide();
    m_pList->verticalHeader()->setDefaultSectionSize(m_pList->fontMetrics().height() + 6);
    m_pList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pList->horizontalHeader()->setSectionsClickable(true);
    const int kWidths[] = {60, 250, 100, 80, 150, 150, 200};
    // At least as wide as the title, so that no title is cut off.
    for (int i = 0; i < CVariableModel::COLUMN_COUNT; ++i) {
        // The model already answers for its headers here, before FillList has given it a tag. A
        // title 90 pixels wide needs 106 with its margin, so a preset width of 80 gives way to 106
        // while one of 150 stays.
        const QString strTitle = m_Model.headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        m_pList->setColumnWidth(
            i, std::max(kWidths[i], m_pList->fontMetrics().horizontalAdvance(strTitle) + 16));
    }
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pList);
    resize(1000, 420);

    connect(m_pList->horizontalHeader(), &QHeaderView::sectionClicked, this, &CDlgVariables::OnColumnClick);
    connect(m_pList, &QTableView::doubleClicked, this, [this] { OnDblClk(); });
    connect(m_pList, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        // The menu is built for each request so that its commands reflect the selection and
        // clipboard of that moment. Its parent is the dialog, so without deleteLater the used
        // menus would pile up until the dialog closes.
        QMenu* pMenu = CreateContextMenu();
        pMenu->exec(m_pList->viewport()->mapToGlobal(point));
        pMenu->deleteLater();
    });
    auto shortcut = [this](QKeySequence key, auto handler) {
        // WidgetShortcut limits the keys to the time when the list itself has the focus. The key
        // names in the context menu are only text after a tab and trigger nothing, so these
        // objects do the work.
        auto* p = new QShortcut(key, m_pList, nullptr, nullptr, Qt::WidgetShortcut);
        connect(p, &QShortcut::activated, this, handler);
    };
    shortcut(QKeySequence::Cut, &CDlgVariables::OnCut);
    shortcut(QKeySequence::Copy, [this] { OnCopy(); });
    shortcut(QKeySequence::Paste, &CDlgVariables::OnPaste);
    shortcut(QKeySequence::Delete, &CDlgVariables::OnDelete);

    FillList();
    // Ten times a second timerEvent asks the view to read the values again; the rows themselves
    // are not collected anew.
    m_nTimer = startTimer(100);
}

CDlgVariables::~CDlgVariables() {
    if (m_nTimer)
        killTimer(m_nTimer);
}

bool CDlgVariables::IsStatusTag(const CTag* pTag) const {
    return pTag->m_pOwner != &m_Doc.m_VarDevice;
}

void CDlgVariables::FillList() {
    std::vector<CTag*> tags;
    bool bCreated = false;
    {
        // The lock covers the walk through the tree and the creation of status tags. It ends with
        // this block, so the view's reset and the modified mark run without it.
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        for (CNode* pDriver : m_Doc.m_Drivers)
            for (CNode* pChannel : pDriver->m_Children)
                for (CNode* pNode : pChannel->m_Children) {
                    // The cast is unchecked and relies on the third level, below driver and
                    // channel, holding devices only.
                    auto* pDevice = static_cast<CDevice*>(pNode);
                    // The test has to come before CreateStatusTag, since afterwards a tag made
                    // just now cannot be told from an old one.
                    bCreated = bCreated || !pDevice->GetStatusTag();
                    pDevice->CreateStatusTag();
                    tags.push_back(pDevice->GetStatusTag());
                }
        for (CTag* pTag : m_Doc.m_VarDevice.m_Tags)
            tags.push_back(pTag);
    }
    m_Model.SetTags(std::move(tags));
    // A status tag made here is part of the project from now on.
    if (bCreated)
        m_Doc.SetModified(true);
}

std::vector<CTag*> CDlgVariables::SelectedTags() const {
    std::vector<CTag*> tags;
    QModelIndexList rows = m_pList->selectionModel()->selectedRows();
    // The selection model promises no order. Callers depend on this one: front() is the topmost
    // selected tag, and OnDelete cuts its list at a position.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows)
        tags.push_back(m_Model.TagAt(index.row()));
    return tags;
}

// The caller has to dispose of the returned menu; otherwise it lives as long as the dialog.
QMenu* CDlgVariables::CreateContextMenu() {
    const char* kContext = "CDlgVariables";
    auto* pMenu = new QMenu(this);
    const bool bSelected = !SelectedTags().empty();
    const QMimeData* pData = QGuiApplication::clipboard()->mimeData();
    auto add = [&](unsigned nID, const char* pszText, bool bEnabled, auto handler) {
        QAction* pAction = pMenu->addAction(Tr(kContext, pszText), this, handler);
        pAction->setObjectName(QString::number(nID));
        pAction->setEnabled(bEnabled);
    };
    add(ID_VAR_NEW, "New...", true, &CDlgVariables::OnNew);
    pMenu->addSeparator();
    add(ID_VAR_CUT, "Cu&t\tCtrl+X", bSelected, &CDlgVariables::OnCut);
    add(ID_VAR_COPY, "&Copy\tCtrl+C", bSelected, [this] { OnCopy(); });
    // Paste looks at the clipboard's format alone and does not need a selection. The data pointer
    // is tested first because the clipboard may provide none.
    add(ID_VAR_PASTE, "&Paste\tCtrl+V", pData && pData->hasFormat(QString::fromLatin1(g_cfItem)),
        &CDlgVariables::OnPaste);
    add(ID_VAR_DELETE, "Delete", bSelected, &CDlgVariables::OnDelete);
    pMenu->addSeparator();
    add(ID_VAR_PROPERTIES, "Properties...", bSelected, &CDlgVariables::OnProperties);
    return pMenu;
}

void CDlgVariables::timerEvent(QTimerEvent* pEvent) {
    if (pEvent->timerId() == m_nTimer)
        m_Model.RefreshValues();
    else
        QDialog::timerEvent(pEvent);
}

void CDlgVariables::OnColumnClick(int nColumn) {
    // A second click on the same column turns the direction, while a new column keeps the current
    // one. Clicking Name twice sorts it descending, and a click on Value then sorts that
    // descending too. Column 0 is the starting column, so a first click there only flips the
    // direction.
    if (nColumn == s_nVarSortColumn)
        s_bVarSortDescending = !s_bVarSortDescending;
    else
        s_nVarSortColumn = nColumn;
    m_Model.SortBy(nColumn, s_bVarSortDescending);
}

bool CDlgVariables::EditTag(CTag* pTag) {
    // The pause object lives until the function returns and so spans the whole time the form is
    // open, not just the moment of writing.
    CMonitorPause pause;
    CDlgNewVariable dialog(m_Doc, pTag, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The form has already written to the tag itself, so a repaint is enough. The row keeps its
    // place even if the edited column is the sorted one.
    m_Model.RefreshValues();
    m_Doc.SetModified(true);
    return true;
}

void CDlgVariables::OnDblClk() {
    const std::vector<CTag*> tags = SelectedTags();
    if (tags.empty()) {
        Refuse(this, IDS_SELECT_TAG_NAME);
        return;
    }
    if (m_Role == ROLE_WINDOW) {
        EditTag(tags.front());
        return;
    }
    // The result must be set before the dialog ends, because the picker reads it as soon as exec
    // returns. A tag named Pump gives 'Pump', quotes included.
    m_strResult = u'\'' + tags.front()->m_strName + u'\'';
    QDialog::accept();
}

void CDlgVariables::OnNew() {
    CMonitorPause pause;
    CDlgNewVariable dialog(m_Doc, nullptr, this);
    if (dialog.exec() != QDialog::Accepted || !dialog.m_pTag)
        return;
    // The form creates the tag and sets its owner but does not put it into the document. That
    // happens here, before the model gets its row.
    m_Doc.AddVariable(dialog.m_pTag);
    m_Model.Append(dialog.m_pTag);
    m_pList->scrollToBottom();
    m_Doc.SetModified(true);
}

void CDlgVariables::OnProperties() {
    const std::vector<CTag*> tags = SelectedTags();
    if (!tags.empty())
        EditTag(tags.front());
}

void CDlgVariables::OnDelete() {
    std::vector<CTag*> tags = SelectedTags();
    // Status tags are never deleted; the deletion stops at the first one.
    const auto itStatus = std::find_if(tags.begin(), tags.end(), [this](CTag* p) { return IsStatusTag(p); });
    // Row order decides what remains: with A, B, a status tag and C selected, only A and B are
    // deleted. A status tag in the topmost selected row leaves nothing, and the method ends
    // without asking.
    tags.erase(itStatus, tags.end());
    if (tags.empty())
        return;
    if (MessageBoxId(this, IDS_DELETE_VARIABLES, {}, IUiServices::MB_YESNO, IUiServices::ICON_QUESTION) !=
        IUiServices::IDYES)
        return;
    CBusyCursor wait;
    {
        CMonitorPause pause;
        // The list lets go of the tags before they are deleted, so no repaint reaches a freed one.
        m_Model.SetTags({});
        for (CTag* pTag : tags)
            m_Doc.DeleteVariable(pTag);
    }
    // Collects the rows again from the document, in its own order, so a sort chosen by a header
    // click is no longer applied to them.
    FillList();
    m_Doc.SetModified(true);
}

bool CDlgVariables::OnCopy() {
    CBusyCursor wait;
    std::vector<CTag*> tags = SelectedTags();
    // Status tags are left out wherever they stand in the selection, and the variables after them
    // are still copied. When none remains the result is false and the clipboard is not touched.
    std::erase_if(tags, [this](CTag* p) { return IsStatusTag(p); });
    return !tags.empty() && m_CopyToClipboard(tags);
}

void CDlgVariables::OnCut() {
    // OnDelete still asks for confirmation, so answering No leaves the variables in place with
    // their copy on the clipboard.
    if (OnCopy())
        OnDelete();
}

void CDlgVariables::OnPaste() {
    CBusyCursor wait;
    CMonitorPause pause;
    // The count before the paste shows whether anything arrived. A paste that reports success but
    // adds no variable neither refills the list nor marks the document modified.
    const int nBefore = static_cast<int>(m_Doc.m_VarDevice.m_Tags.size());
    if (!PasteFromClipboard(m_Doc, &m_Doc.m_VarDevice) || m_Doc.m_VarDevice.m_Tags.size() == nBefore)
        return;
    FillList();
    m_Doc.SetModified(true);
}

// ---- CDlgNewVariable

CDlgNewVariable::CDlgNewVariable(CDoc& doc, CTag* pTag, QWidget* pParent)
    : QDialog(pParent), m_pTag(pTag), m_Doc(doc) {
    const char* kContext = "CDlgNewVariable";
    setObjectName(QStringLiteral("DlgNewVariable"));
    setWindowTitle(Tr(kContext, "New Internal Tag"));
    QString strName, strDescription;
    if (pTag) {
        strName = pTag->m_strName;
        m_nObjectType = pTag->m_nBacnetType;
        m_nInstance = pTag->m_nBacnetAddr;
        m_nUnits = pTag->m_nUnits;
        m_nDataType = pTag->m_nDataType;
        strDescription = pTag->m_strDescription;
        m_StateTexts = pTag->m_StateTexts;
        m_strActiveText = pTag->m_strActiveText;
        m_strInactiveText = pTag->m_strInactiveText;
        m_bStatusTag = pTag->m_pOwner != &doc.m_VarDevice;
    } else {
        // The last saved name is offered unchanged: after VarName_1 was stored the form proposes
        // VarName_1 again, and OnOK refuses it as long as a variable of that name exists. The
        // description has no stored default and starts empty.
        strName = GetProfileString(kSection, QStringLiteral("VarName"), QStringLiteral("VarName_1"));
        m_nDataType = GetProfileInt(kSection, QStringLiteral("DataType"), DATA_TYPE_BOOLEAN);
        m_nObjectType = GetProfileInt(kSection, QStringLiteral("ObjType"), BACNET_AI);
        m_nInstance = GetProfileInt(kSection, QStringLiteral("InstanceNum"), 0);
        m_nUnits = GetProfileInt(kSection, QStringLiteral("Units"), UNITS_NO_UNITS);
        m_strActiveText = GetProfileString(kSection, QStringLiteral("ActiveText"), QStringLiteral("On"));
        m_strInactiveText = GetProfileString(kSection, QStringLiteral("InactiveText"), QStringLiteral("Off"));
        m_StateTexts = ReadProfileStateTexts(kSection);
    }

    auto named = [](auto* pWidget, const char* pszId) {
        pWidget->setObjectName(QString::fromLatin1(pszId));
        return pWidget;
    };
    m_pName = named(new QLineEdit(strName, this), "1060");
    m_pName->setMaxLength(32);
    m_pName->setEnabled(!m_bStatusTag);
    m_cbDataType = named(new QComboBox(this), "1032");
    FillDataTypeCombo(*m_cbDataType, m_nDataType);
    m_cbObjectType = named(new QComboBox(this), "1010");
    FillObjectTypeCombo(*m_cbObjectType, m_nObjectType);
    m_pInstance = named(new QLineEdit(QString::number(m_nInstance), this), "1056");
    m_pUnitLabel = named(new QLabel(Tr(kContext, "Unit:"), this), "1003");
    m_cbUnits = named(new QComboBox(this), "1011");
    m_cbUnits->setMinimumContentsLength(24);
    m_cbUnits->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FillUnitsCombo(*m_cbUnits, m_nUnits);
    m_pStateText = named(new QPushButton(Tr(kContext, "State Text..."), this), "1031");
    // A push button in a dialog is auto-default and would take over the Enter key while it has the
    // focus; this keeps Enter with OK.
    m_pStateText->setAutoDefault(false);
    m_pDescription = named(new QLineEdit(strDescription, this), "1051");

    auto* pForm = new QFormLayout;
    pForm->addRow(Tr(kContext, "Name:"), m_pName);
    pForm->addRow(Tr(kContext, "Data Type:"), m_cbDataType);
    pForm->addRow(Tr(kContext, "Object Type:"), m_cbObjectType);
    pForm->addRow(Tr(kContext, "Instance:"), m_pInstance);
    auto* pUnits = new QHBoxLayout;
    pUnits->addWidget(m_cbUnits, 1);
    pUnits->addWidget(m_pStateText);
    pForm->addRow(m_pUnitLabel, pUnits);
    pForm->addRow(Tr(kContext, "Description:"), m_pDescription);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(Tr(kContext, "OK"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(Tr(kContext, "Cancel"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &CDlgNewVariable::OnOK);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(pButtons);
    // The dialog follows the size its layout asks for, so it adapts when OnObjectTypeChange swaps
    // the units combo for the button.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_cbObjectType, &QComboBox::activated, this, &CDlgNewVariable::OnObjectTypeChange);
    connect(m_pStateText, &QPushButton::clicked, this, &CDlgNewVariable::OnStateText);
    // The activated signal comes only from a choice by the user, not from the index set above, so
    // the first state of the units row has to be set by hand.
    OnObjectTypeChange();
}

void CDlgNewVariable::OnObjectTypeChange() {
    m_nObjectType = m_cbObjectType->currentIndex();
    const bool bTexts = UsesBinaryTexts(m_nObjectType) || UsesStateTexts(m_nObjectType);
    m_cbUnits->setVisible(!bTexts);
    // The label is emptied rather than hidden. AI (0) shows "Unit:" with the combo, BI (3) shows
    // an empty label with the button.
    m_pUnitLabel->setText(bTexts ? QString() : Tr("CDlgNewVariable", "Unit:"));
    m_pStateText->setVisible(bTexts);
}

void CDlgNewVariable::OnStateText() {
    m_nObjectType = m_cbObjectType->currentIndex();
    // Passes the name as it stands in the field, saved or not. The texts are kept in the form's
    // members, and the tag receives them only in OnOK.
    EditStateTexts(this, m_nObjectType, m_pName->text(), m_strInactiveText, m_strActiveText, m_StateTexts);
}

// Runs every check before the first write, so a refused entry leaves the tag, the profile and the
// form's stored codes unchanged and the form open.
void CDlgNewVariable::OnOK() {
    bool bNumber = false;
    // Surrounding blanks are accepted, so " 12 " gives 12. Empty text, letters and numbers too
    // large for an int all clear bNumber and are refused like a value out of range.
    const int nInstance = m_pInstance->text().trimmed().toInt(&bNumber);
    if (!bNumber || nInstance < 0 || nInstance >= BACNET_INSTANCE_COUNT) {
        Refuse(this, IDS_ENTER_INTEGER_RANGE,
               {QStringLiteral("0"), QString::number(BACNET_INSTANCE_COUNT - 1)});
        m_pInstance->setFocus();
        return;
    }
    const QString strName = m_pName->text();
    if (strName.isEmpty()) {
        Refuse(this, IDS_INPUT_TAG_NAME);
        return;
    }
    // A status tag's name field is disabled, so the rules for variable names are not applied to
    // it.
    if (!m_bStatusTag) {
        if (strName.contains(u'.')) {
            Refuse(this, IDS_NAME_WITH_DOTS);
            return;
        }
        const CTag* pSame = m_Doc.m_VarDevice.m_Tags.FindByName(strName);
        // When a variable is edited under its old name the search finds the variable itself, which
        // is no conflict.
        if (pSame && pSame != m_pTag) {
            Refuse(this, IDS_NAME_EXISTS);
            return;
        }
    }
    m_nInstance = nInstance;
    m_nObjectType = m_cbObjectType->currentIndex();
    m_nDataType = SelectedCode(*m_cbDataType, m_nDataType);
    m_nUnits = SelectedCode(*m_cbUnits, m_nUnits);
    {
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        CTag* pTag = m_pTag;
        if (pTag) {
            // ReleaseInstance runs while the tag still holds its old type and address, and
            // AssignInstance follows once the new ones are set. Keep both calls around the
            // assignments; a new tag has nothing to release.
            pTag->ReleaseInstance();
        } else {
            pTag = new CTag;
            pTag->m_pOwner = &m_Doc.m_VarDevice;
        }
        pTag->m_strName = strName;
        pTag->m_nBacnetType = m_nObjectType;
        pTag->m_nBacnetAddr = m_nInstance;
        pTag->m_strDescription = m_pDescription->text();
        pTag->m_nDataType = m_nDataType;
        pTag->m_nUnits = static_cast<quint16>(m_nUnits);
        pTag->m_StateTexts = m_StateTexts;
        pTag->m_strActiveText = m_strActiveText;
        pTag->m_strInactiveText = m_strInactiveText;
        pTag->AssignInstance();
        // Hands a newly made tag to OnNew, which reads m_pTag after the form closes.
        m_pTag = pTag;
    }
    WriteProfileString(kSection, QStringLiteral("VarName"), strName);
    WriteProfileInt(kSection, QStringLiteral("DataType"), m_nDataType);
    WriteProfileInt(kSection, QStringLiteral("ObjType"), m_nObjectType);
    WriteProfileInt(kSection, QStringLiteral("InstanceNum"), m_nInstance);
    WriteProfileInt(kSection, QStringLiteral("Units"), m_nUnits);
    // Only the texts that fit the type are stored, so saving an AI variable leaves the remembered
    // On and Off texts alone. Edits are stored as well as new variables, and both set the next
    // defaults.
    if (UsesBinaryTexts(m_nObjectType)) {
        WriteProfileString(kSection, QStringLiteral("ActiveText"), m_strActiveText);
        WriteProfileString(kSection, QStringLiteral("InactiveText"), m_strInactiveText);
    } else if (UsesStateTexts(m_nObjectType)) {
        WriteProfileStateTexts(kSection, m_StateTexts);
    }
    // The qualified call is required: the form's own accept() leads back to OnOK and would recurse
    // without end.
    QDialog::accept();
}
