// The batch edit of a tag column: one value for many tags at once, asked for with "Multiply Tag". Names,
// addresses and instance numbers are numbered from a base value; register type, data type and object type
// are set to one chosen value. The tag list runs it for every shown tag (a right click on a column's
// header) or for the selected rows (Batch Modify).
#pragma once

#include <QString>
#include <QStringList>

#include <span>

class CDoc;
class CTag;
class QWidget;

// The columns that take part.
enum : int {
    BATCH_COLUMN_NAME = 0,
    BATCH_COLUMN_REGISTER = 1,
    BATCH_COLUMN_ADDRESS = 2,
    BATCH_COLUMN_DATA_TYPE = 3,
    BATCH_COLUMN_OBJECT_TYPE = 7,
    BATCH_COLUMN_INSTANCE = 8,
};

// Splits off the decimal number that ends the first 32 characters of the text: the text loses as many
// characters at its end as the number has digits (so leading zeros stay: Tag007 gives 7 and Tag00), and
// the number is returned in nNumber. Without a trailing digit the text stays and the number is 0. False,
// with the text unchanged, when the number has more than nine digits.
bool SplitTrailingNumber(QString& strText, quint32& nNumber);

// The mode of the column's dialog (1 sequence, 0 choice), -1 for a column that takes no part.
int BatchEditMode(int nColumn);
// The suggestions of the column's dialog for the target tags.
QStringList BatchEditSuggestions(const CDoc& doc, int nColumn, std::span<CTag* const> tags);
// Applies the dialog's value to the target tags (position i gets base + i * interval in the sequence
// columns). A refused value (a name with a dot, an empty or taken name, a number of more than nine
// digits) shows its message and changes nothing. True when the document changed.
bool ApplyBatchEdit(CDoc& doc, QWidget* pParent, int nColumn, std::span<CTag* const> tags,
                    const QString& strBase, int nInterval);
// The whole edit: monitoring paused, the dialog, the change, a redraw of the tag list and the modified
// mark when something changed.
void RunBatchEdit(CDoc& doc, QWidget* pParent, int nColumn, std::span<CTag* const> tags);
