/*
 * Presents a list of tags as a table, one row per tag and one column per property. CellText
 * supplies the text both for display and for sorting the columns that have no number. The model
 * keeps plain pointers and deletes no tag, so a tag must leave the list before it is destroyed.
 * Two locks are in play: m_Lock covers changes of the list against ShownTags, while ModelLock
 * covers the contents of the tags.
 */
#include "tag_model.h"

#include "icons.h"

#include "doc.h"
#include "string_table.h"
#include "text_helpers.h"

#include <QCollator>
#include <QPalette>

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

// Looked up by column number in ColumnTitle, so the entries must stand in the order of the column
// constants.
constexpr unsigned COLUMN_TITLES[CTagModel::COLUMN_COUNT] = {
    IDS_ITEM_ID,
    IDS_REGISTER_TYPE,
    IDS_REGISTER_ADDRESS,
    IDS_DATA_TYPE,
    IDS_VALUE,
    IDS_QUALITY,
    IDS_TIMESTAMP,
    IDS_BACNET_OBJECT_TYPE,
    IDS_BACNET_INSTANCE_NUMBER,
    IDS_UPDATE_COUNT,
    IDS_DESCRIPTION,
};

// The numeric value of a cell, for the columns sorted by number; nullopt for a column sorted by text
// (and for an address that is not all digits).
std::optional<double> NumericKey(const CTag& tag, int nColumn) {
    // Name, value, timestamp and description reach the default case and are sorted by their cell
    // text.
    switch (nColumn) {
    case CTagModel::COL_REGISTER:
        return tag.m_nRegisterID;
    case CTagModel::COL_ADDRESS: {
        if (!IsDigitString(tag.m_strAddress))
            return std::nullopt;
        const QString strText = tag.GetAddressText();
        return tag.m_bEnableSubAddr ? ReadLeadingDouble(strText) : ReadLeadingInt(strText);
    }
    case CTagModel::COL_DATA_TYPE:
        return tag.m_nDataType;
    case CTagModel::COL_QUALITY:
        return tag.GetQuality();
    case CTagModel::COL_OBJECT_TYPE:
        return tag.m_nBacnetType;
    case CTagModel::COL_INSTANCE:
        return tag.m_nBacnetAddr;
    case CTagModel::COL_UPDATE_COUNT:
        return tag.GetUpdateCount();
    default:
        return std::nullopt;
    }
}

} // namespace

CTagModel::CTagModel(QObject* pParent) : QAbstractTableModel(pParent) {
    // The order must match RowImage, which works out the index into m_Images.
    static const char* const names[] = {"tag_digital", "tag_digital_readonly", "tag_analog",
                                        "tag_analog_readonly"};
    for (int i = 0; i < 4; ++i)
        m_Images[i] = ResourceIcon(names[i]);
}

QString CTagModel::CellText(const CTag& tag, int nColumn) {
    QString strText;
    switch (nColumn) {
    case COL_NAME:
        return tag.m_strName;
    case COL_REGISTER:
        return tag.GetRegisterName();
    case COL_ADDRESS:
        return tag.GetAddressText();
    case COL_DATA_TYPE:
        tag.GetDataTypeName(strText);
        return strText;
    case COL_VALUE:
        return tag.GetValueText();
    case COL_QUALITY:
        return QualityDisplayName(tag.GetQualityText());
    case COL_TIMESTAMP:
        return tag.GetTimestamp();
    case COL_OBJECT_TYPE:
        tag.GetObjectTypeName(strText);
        return strText;
    case COL_INSTANCE:
        return tag.GetInstanceText();
    case COL_UPDATE_COUNT:
        return QString::number(tag.GetUpdateCount());
    case COL_DESCRIPTION:
        return tag.m_strDescription;
    default:
        return strText;
    }
}

int CTagModel::RowImage(const CTag& tag) {
    // A tag with a sub-address counts as a bit, like a digital one. A read-only bit gives 0 + 1 =
    // 1, a writable analog tag 2 + 0 = 2.
    const bool bBit = tag.m_bDigital || tag.m_bEnableSubAddr;
    return (bBit ? 0 : 2) + (tag.m_bWritable ? 0 : 1);
}

QString CTagModel::ColumnTitle(int nColumn) {
    return nColumn >= 0 && nColumn < COLUMN_COUNT ? LoadString(COLUMN_TITLES[nColumn]) : QString();
}

bool CTagModel::IsBatchColumn(int nColumn) {
    switch (nColumn) {
    case COL_NAME:
    case COL_REGISTER:
    case COL_ADDRESS:
    case COL_DATA_TYPE:
    case COL_OBJECT_TYPE:
    case COL_INSTANCE:
        return true;
    default:
        return false;
    }
}

int CTagModel::rowCount(const QModelIndex& parent) const {
    // A table has no rows below a cell, so a valid parent gets 0; otherwise a view could take the
    // cells for branches.
    return parent.isValid() ? 0 : static_cast<int>(m_Tags.size());
}

int CTagModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CTagModel::data(const QModelIndex& index, int nRole) const {
    const int nColumn = index.column();
    const bool bLive = nColumn == COL_VALUE || nColumn == COL_QUALITY || nColumn == COL_TIMESTAMP;
    // Monitoring stopped: the reset values are not live ones, current or not.
    const bool bNotCurrent = m_bNotCurrent && g_bMonitoring;
    if (nRole == Qt::ForegroundRole)
        return bNotCurrent && bLive ? QVariant(QPalette().color(QPalette::Disabled, QPalette::Text)) : QVariant();
    // Other roles leave before the lock is taken, so frequent queries for fonts or alignment do
    // not wait for a scan.
    if (nRole != Qt::DisplayRole && !(nRole == Qt::DecorationRole && nColumn == COL_NAME))
        return {};
    const CTag* pTag = TagAt(index.row());
    if (!pTag)
        return {};
    // A scan on another thread may be filling in the shown tags.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    if (nRole == Qt::DecorationRole)
        return m_Images[RowImage(*pTag)];
    if (bNotCurrent && nColumn == COL_QUALITY)
        return FormatMessage(LoadString(IDS_QUALITY_NOT_CURRENT), {CellText(*pTag, nColumn)});
    return CellText(*pTag, nColumn);
}

void CTagModel::SetValuesNotCurrent(bool bNotCurrent) {
    if (bNotCurrent == m_bNotCurrent)
        return;
    m_bNotCurrent = bNotCurrent;
    // One range covers value, quality and timestamp because these columns lie side by side. No
    // roles are named, so the text colour is fetched again too.
    if (!m_Tags.empty())
        emit dataChanged(index(0, COL_VALUE), index(rowCount() - 1, COL_TIMESTAMP));
}

QVariant CTagModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation == Qt::Horizontal && nRole == Qt::DisplayRole)
        return ColumnTitle(nSection);
    return QAbstractTableModel::headerData(nSection, orientation, nRole);
}

void CTagModel::SetTags(std::span<CTag* const> tags) {
    beginResetModel();
    {
        // Held for the assignment only. m_Lock is not recursive, so a slot that calls ShownTags in
        // answer to endResetModel would hang if it were still held.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Tags.assign(tags.begin(), tags.end());
    }
    endResetModel();
}

void CTagModel::AppendTags(std::span<CTag* const> tags) {
    // An empty span would give a last row before the first, which beginInsertRows does not accept.
    // With 3 rows present and 2 added, the range is 3 to 4. New rows go to the end; the sort is
    // not applied again here.
    if (tags.empty())
        return;
    const int nFirst = static_cast<int>(m_Tags.size());
    beginInsertRows({}, nFirst, nFirst + static_cast<int>(tags.size()) - 1);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Tags.insert(m_Tags.end(), tags.begin(), tags.end());
    }
    endInsertRows();
}

CTag* CTagModel::TagAt(int nRow) const {
    // Reads the list without m_Lock, so it belongs on the thread that changes the list; other
    // threads use ShownTags.
    return nRow >= 0 && nRow < static_cast<int>(m_Tags.size()) ? m_Tags[nRow] : nullptr;
}

int CTagModel::RowOf(const CTag* pTag) const {
    auto it = std::find(m_Tags.begin(), m_Tags.end(), pTag);
    return it == m_Tags.end() ? -1 : static_cast<int>(it - m_Tags.begin());
}

std::vector<CTag*> CTagModel::ShownTags() const {
    // Hands out a copy, so the caller can walk it without the lock. It protects the list, not the
    // tags it points to.
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Tags;
}

void CTagModel::OnColumnClick(int nColumn) {
    // A second click on the same column turns the order round, while a new column takes over the
    // order in force: after a reversed address sort, a click on the name sorts names reversed.
    if (nColumn == m_nSortColumn)
        SortRows(nColumn, m_nSortOrder == SORT_ORDER_DEFAULT ? SORT_ORDER_REVERSED : SORT_ORDER_DEFAULT);
    else
        SortRows(nColumn, m_nSortOrder);
}

void CTagModel::SortRows(int nColumn, int nOrder) {
    // Column and order are remembered even when there is nothing to sort, so the next click still
    // turns the order round.
    m_nSortColumn = nColumn;
    m_nSortOrder = nOrder == SORT_ORDER_REVERSED ? SORT_ORDER_REVERSED : SORT_ORDER_DEFAULT;
    const std::size_t nCount = m_Tags.size();
    if (nCount < 2 || nColumn < 0 || nColumn >= COLUMN_COUNT)
        return;

    // One key per row: a number, or a collation key of the text. Numbers come before texts (only the
    // address column has both), larger numbers first and smaller texts first; order 1 reverses it all.
    std::vector<double> numbers(nCount, 0.0);
    std::vector<char> isText(nCount, 0);
    std::vector<std::optional<QCollatorSortKey>> texts(nCount);
    QCollator collator;
    // Keys are taken once under this lock, so values changing meanwhile cannot upset the
    // comparisons. It is held to the end of the method; being recursive, it lets data lock it
    // again when a view answers layoutChanged.
    std::lock_guard<std::recursive_mutex> modelGuard(ModelLock());
    for (std::size_t i = 0; i < nCount; ++i) {
        const CTag& tag = *m_Tags[i];
        if (std::optional<double> key = NumericKey(tag, nColumn)) {
            numbers[i] = *key;
        } else {
            isText[i] = 1;
            texts[i].emplace(collator.sortKey(CellText(tag, nColumn)));
        }
    }
    const bool bReversed = m_nSortOrder == SORT_ORDER_REVERSED;
    auto before = [&](std::size_t a, std::size_t b) {
        if (isText[a] != isText[b])
            return isText[a] < isText[b];
        if (isText[a])
            return texts[a]->compare(*texts[b]) < 0;
        return numbers[a] > numbers[b];
    };
    std::vector<std::size_t> order(nCount);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Reversing swaps the arguments instead of the result, so equal rows keep their present order
    // both ways. Keys 3, 1, 3 give rows 0, 2, 1, and reversed 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return bReversed ? before(b, a) : before(a, b); });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // order maps new rows to old ones, newRow the other way. For order 0, 2, 1, old row 2 moves to
    // row 1.
    std::vector<int> newRow(nCount);
    std::vector<CTag*> sorted(nCount);
    for (std::size_t i = 0; i < nCount; ++i) {
        newRow[order[i]] = static_cast<int>(i);
        sorted[i] = m_Tags[order[i]];
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Tags.swap(sorted);
    }
    // The persistent indexes, which carry a view's selection and current cell, still hold old rows
    // here. Each is moved to its tag's new row; without this the selection would stay on the row
    // number and land on another tag.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to << this->index(newRow[index.row()], index.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CTagModel::RefreshRows(int nFirst, int nLast) {
    // Callers may pass a range wider than the list: with 10 rows, -2 to 99 becomes 0 to 9. An
    // empty list gives a last row of -1, and nothing is sent.
    nFirst = std::max(nFirst, 0);
    nLast = std::min(nLast, static_cast<int>(m_Tags.size()) - 1);
    if (nFirst <= nLast)
        emit dataChanged(index(nFirst, COL_REGISTER), index(nLast, COLUMN_COUNT - 1), {Qt::DisplayRole});
}

void CTagModel::RefreshAll() {
    // Unlike RefreshRows this includes the name column and names no role, so icons and colours are
    // fetched again as well.
    if (!m_Tags.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(m_Tags.size()) - 1, COLUMN_COUNT - 1));
}
