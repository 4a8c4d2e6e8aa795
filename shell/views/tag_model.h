// The rows of the tag list: pointers to the shown tags of the selected device or group. The model keeps
// no texts: every cell is made from its tag when the view asks, so live values need no copy and a
// refresh only tells the view which rows to draw again.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <mutex>
#include <span>
#include <vector>

class CTag;

class CTagModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        COL_NAME,
        COL_REGISTER,
        COL_ADDRESS,
        COL_DATA_TYPE,
        COL_VALUE,
        COL_QUALITY,
        COL_TIMESTAMP,
        COL_OBJECT_TYPE,
        COL_INSTANCE,
        COL_UPDATE_COUNT,
        COL_DESCRIPTION,
        COLUMN_COUNT
    };
    // Sort orders: 0 puts the smaller text and the larger number first, 1 the reverse.
    enum : int { SORT_ORDER_DEFAULT = 0, SORT_ORDER_REVERSED = 1 };

    explicit CTagModel(QObject* pParent = nullptr);

    // The text of one cell, and the row image: 0 digital (or bit) writable, 1 digital read-only,
    // 2 writable, 3 read-only.
    static QString CellText(const CTag& tag, int nColumn);
    static int RowImage(const CTag& tag);
    // The column title in the current interface language.
    static QString ColumnTitle(int nColumn);
    // The columns whose values can be edited for all shown rows at once (name, register, address, data
    // type, object type and instance).
    static bool IsBatchColumn(int nColumn);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

    // Replaces the rows (an empty span clears them).
    void SetTags(std::span<CTag* const> tags);
    // Appends rows; the caller sorts afterwards.
    void AppendTags(std::span<CTag* const> tags);
    void Clear() { SetTags({}); }
    CTag* TagAt(int nRow) const;
    // The row of a shown tag, -1 when it is not shown.
    int RowOf(const CTag* pTag) const;
    // A copy of the shown pointers, for a thread that polls them.
    std::vector<CTag*> ShownTags() const;

    // Orders the rows by the column and order given. Every row gets one key, and rows with equal keys
    // keep their order. Selections and the current row of attached views follow their tags.
    void SortRows(int nColumn, int nOrder);
    int SortColumn() const { return m_nSortColumn; }
    int SortOrder() const { return m_nSortOrder; }
    // Column header clicked: the sorted column toggles the order, another column keeps it.
    void OnColumnClick(int nColumn);

    // The cells of these rows right of the name changed (live values): the views draw them again.
    void RefreshRows(int nFirst, int nLast);
    // Every cell may have changed (after a batch edit).
    void RefreshAll();
    // Whether the live values are not current (the runtime stopped answering the polls): the quality
    // column says so and the live columns are drawn greyed.
    void SetValuesNotCurrent(bool bNotCurrent);
    bool ValuesNotCurrent() const { return m_bNotCurrent; }

private:
    // Guards m_Tags against a thread that copies it; the main thread alone changes it.
    mutable std::mutex m_Lock;
    std::vector<CTag*> m_Tags;
    int m_nSortColumn = COL_NAME;
    int m_nSortOrder = SORT_ORDER_DEFAULT;
    QIcon m_Images[4];
    bool m_bNotCurrent = false;
};
