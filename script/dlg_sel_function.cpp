/*
 * Lists the function catalogue of the script editor that opened it, narrowed by the combo's text,
 * and builds a call from the selected row. A change of the filter rebuilds the rows from the
 * editor's catalogue and sorts them by method name; a click on a row looks its method up in the
 * same catalogue to list the parameters. The picker inserts nothing itself: OK leaves the call in
 * m_strResult for whoever opened the dialog.
 */
#include "dlg_sel_function.h"

#include "dlg_javascript.h"

#include "string_table.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

// Fill resets this and sorts once, so after each new filter the first click on the name title
// sorts descending.
int CDlgSelFunction::s_nSortDirection = 0;

namespace {

// The order is that of the heading labels and of the strings that Fill puts into a row; accept and
// SortByName read the texts back by these numbers.
enum Column { COL_TYPE, COL_NAME, COL_OUTPUT, COL_VARIABLE, COL_DESCRIPTION };

QString Tr(const char* pszText) {
    return QCoreApplication::translate("CDlgSelFunction", pszText);
}

constexpr int MARGIN = 8;

// The setup that both lists share; the parent given here owns the list.
QTreeWidget* MakeList(QWidget* pParent, const char* pszName) {
    auto* pList = new QTreeWidget(pParent);
    pList->setObjectName(QString::fromLatin1(pszName));
    pList->setRootIsDecorated(false);
    pList->setUniformRowHeights(true);
    pList->setSelectionMode(QAbstractItemView::SingleSelection);
    pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    pList->setAllColumnsShowFocus(true);
    pList->header()->setStretchLastSection(false);
    pList->header()->setSectionsMovable(false);
    return pList;
}

} // namespace

CDlgSelFunction::CDlgSelFunction(CDlgJavaScript* pParent) : CDlgReSizeBase(pParent), m_pParent(pParent) {
    setObjectName(QStringLiteral("CDlgSelFunction"));
    setWindowTitle(Tr("Select Function"));

    auto* pLabel = new QLabel(Tr("Reserch:"), this);
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QStringLiteral("1044"));
    m_pCombo->setEditable(true);
    // Typed text is only a filter; without this policy, Enter in the edit field would add it to
    // the choices.
    m_pCombo->setInsertPolicy(QComboBox::NoInsert);
    pLabel->setBuddy(m_pCombo);
    m_pFunctions = MakeList(this, "1043");
    m_pParameters = MakeList(this, "1045");
    m_pOK = new QPushButton(Tr("OK"), this);
    m_pOK->setObjectName(QStringLiteral("1"));
    m_pOK->setDefault(true);
    m_pCancel = new QPushButton(Tr("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    connect(m_pOK, &QPushButton::clicked, this, &CDlgSelFunction::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CDlgSelFunction::reject);

    // The combo: "All" and every function type, sorted as a sorted combo box shows them.
    QStringList items{LoadString(IDS_ALL)};
    if (m_pParent)
        for (const QString& type : m_pParent->m_setTypes)
            items << type;
    // The sort ignores letter case and follows the locale. The "All" entry is sorted in among the
    // types, so its position has to be looked up before it can be selected.
    std::stable_sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()) < 0;
    });
    m_pCombo->addItems(items);
    // The filter signals are not connected yet, so this selection fills nothing; the first fill is
    // the explicit one further down.
    m_pCombo->setCurrentIndex(static_cast<int>(items.indexOf(LoadString(IDS_ALL))));

    // Geometry: combo on top, function list below it on the left, parameters on the right, buttons under
    // the parameters.
    const int nWidth = 860, nHeight = 460;
    resize(nWidth, nHeight);
    const int nLabelWidth = pLabel->sizeHint().width();
    const int nComboHeight = m_pCombo->sizeHint().height();
    pLabel->setGeometry(MARGIN, MARGIN, nLabelWidth, nComboHeight);
    m_pCombo->setGeometry(MARGIN * 2 + nLabelWidth, MARGIN, nWidth - MARGIN * 3 - nLabelWidth, nComboHeight);
    const int nTop = MARGIN * 2 + nComboHeight;
    const int nParamWidth = 300;
    // With the starting width, the split is at 860 - 16 - 300 = 544. The function list runs from 8
    // to 536, and the parameters from 544 to 852, which leaves a margin of 8 between them and at
    // both edges.
    const int nSplit = nWidth - MARGIN * 2 - nParamWidth;
    const int nButtonWidth = qMax(90, m_pOK->sizeHint().width()), nButtonHeight = m_pOK->sizeHint().height();
    m_pFunctions->setGeometry(MARGIN, nTop, nSplit - MARGIN * 2, nHeight - nTop - MARGIN);
    m_pParameters->setGeometry(nSplit, nTop, nParamWidth + MARGIN,
                               nHeight - nTop - MARGIN * 2 - nButtonHeight);
    m_pCancel->setGeometry(nWidth - MARGIN - nButtonWidth, nHeight - MARGIN - nButtonHeight, nButtonWidth,
                           nButtonHeight);
    // Placed from the right edge: with buttons 90 wide, Cancel starts at 762 and OK at 664, 8
    // apart.
    m_pOK->setGeometry(nWidth - MARGIN * 2 - nButtonWidth * 2, nHeight - MARGIN - nButtonHeight, nButtonWidth,
                       nButtonHeight);
    InitAnchors();
    AddAnchor(m_pCombo, 0, 1);
    AddAnchor(m_pFunctions, 0, 3);
    AddAnchor(m_pParameters, 3, 2);
    AddAnchor(m_pOK, 1, 0);
    AddAnchor(m_pCancel, 1, 0);
    AddVerticalSplitter(m_pFunctions, m_pParameters);

    m_pFunctions->setHeaderLabels({LoadString(IDS_FUNCTION_TYPE), LoadString(IDS_FUNCTION_NAME),
                                   LoadString(IDS_OUTPUT), LoadString(IDS_VARIABLE_NAME),
                                   LoadString(IDS_DESCRIPTION)});
    for (int nColumn : {COL_TYPE, COL_NAME, COL_OUTPUT})
        m_pFunctions->setColumnWidth(nColumn, 110);
    m_pFunctions->setColumnWidth(COL_DESCRIPTION, 300);
    // The column is hidden but still filled, because accept takes the call's prefix from it.
    m_pFunctions->setColumnHidden(COL_VARIABLE, true);
    m_pFunctions->header()->setSectionsClickable(true);
    // An empty text is contained in every string, so this lists the whole catalogue.
    Fill(QString());

    m_pParameters->setHeaderLabels(
        {QStringLiteral("ID"), LoadString(IDS_FUNCTION_PARAMETER), LoadString(IDS_PARAMETER_TYPE)});
    m_pParameters->setColumnWidth(0, 50);
    m_pParameters->setColumnWidth(1, 200);
    m_pParameters->setColumnWidth(2, qMax(60, width() - 250));

    // Choosing an entry can raise both signals and fill the list twice; the second fill gives the
    // same rows.
    connect(m_pCombo, &QComboBox::textActivated, this, &CDlgSelFunction::Filter);
    connect(m_pCombo, &QComboBox::editTextChanged, this, &CDlgSelFunction::Filter);
    connect(m_pFunctions->header(), &QHeaderView::sectionClicked, this, [this](int nColumn) {
        // Clicks on the other titles are ignored, as only the name column has a sort.
        if (nColumn == COL_NAME)
            SortByName();
    });
    connect(m_pFunctions, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* pRow) { ShowParameters(pRow); });
}

void CDlgSelFunction::Fill(const QString& strFilter) {
    m_pFunctions->setUpdatesEnabled(false);
    m_pFunctions->clear();
    // The "All" label has to match as a whole; any other text is searched for.
    const bool bAll = strFilter == LoadString(IDS_ALL);
    if (m_pParent) {
        QList<QTreeWidgetItem*> rows;
        for (const CScriptFunctionDef& f : m_pParent->m_arrFunctions) {
            // An entry stays if its type, method or description contains the text, letter case
            // included. Choosing a type in the combo therefore also lists entries that merely
            // mention it in their name or description.
            if (!bAll && !f.m_strType.contains(strFilter) && !f.m_strMethod.contains(strFilter) &&
                !f.m_strDescription.contains(strFilter))
                continue;
            rows << new QTreeWidgetItem(
                QStringList{f.m_strType, f.m_strMethod, f.m_strReturn, f.m_strVariable, f.m_strDescription});
        }
        m_pFunctions->addTopLevelItems(rows);
    }
    // Set before the sort so that a new filter result starts ascending, whatever the last click
    // left; SortByName then turns the flag to 1.
    s_nSortDirection = 0;
    SortByName();
    m_pFunctions->setUpdatesEnabled(true);
}

void CDlgSelFunction::Filter(const QString& strText) {
    Fill(strText);
}

void CDlgSelFunction::SortByName() {
    QList<QTreeWidgetItem*> rows;
    // The rows belong to the local list while they are out of the widget and go back to it once
    // sorted.
    while (m_pFunctions->topLevelItemCount() > 0)
        rows << m_pFunctions->takeTopLevelItem(0);
    const bool bAscending = s_nSortDirection == 0;
    std::stable_sort(rows.begin(), rows.end(), [bAscending](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        // The comparison is by character code, so capitals come before small letters: "Sleep"
        // stands before "alert" when ascending.
        const int n = a->text(COL_NAME).compare(b->text(COL_NAME));
        return bAscending ? n < 0 : n > 0;
    });
    m_pFunctions->addTopLevelItems(rows);
    s_nSortDirection = bAscending ? 1 : 0;
}

void CDlgSelFunction::ShowParameters(QTreeWidgetItem* pRow) {
    // Cleared before the lookup, so a method that is not found leaves an empty list instead of the
    // previous parameters.
    m_pParameters->clear();
    if (!pRow || !m_pParent)
        return;
    const QString method = pRow->text(COL_NAME);
    const auto& functions = m_pParent->m_arrFunctions;
    // Filtering and sorting separate a row's position from the catalogue's index, so the entry is
    // found by its name.
    const auto it = std::find_if(functions.begin(), functions.end(), [&method](const CScriptFunctionDef& f) {
        return f.m_strMethod.compare(method, Qt::CaseInsensitive) == 0;
    });
    if (it == functions.end())
        return;
    // One index serves both vectors because the loader adds to each of them for every parameter.
    // The number shown counts from 0.
    for (size_t i = 0; i < it->m_arrParamDescriptions.size(); ++i)
        m_pParameters->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::number(i), it->m_arrParamDescriptions[i], it->m_arrParamTypes[i]}));
}

void CDlgSelFunction::accept() {
    const QList<QTreeWidgetItem*> selected = m_pFunctions->selectedItems();
    // Without a selected row the dialog stays open and m_strResult is unchanged.
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* pRow = selected.front();
    // For the method "Sleep" with an empty variable this gives "Sleep();" and a line break. The
    // parentheses stay empty even if the function takes parameters.
    m_strResult = pRow->text(COL_VARIABLE) + pRow->text(COL_NAME) + QStringLiteral("();\r\n");
    CDlgReSizeBase::accept();
}
