/*
 * Changes one column of many tags in a single step. RunBatchEdit asks BatchEditMode how the column
 * is edited, fills the dialog from BatchEditSuggestions and passes the answer to ApplyBatchEdit.
 * Names, addresses and instances are numbered upwards from a base text, while register, data type
 * and object type give every tag the same choice. Tag changes are made under ModelLock, and
 * changes of object type or instance also go through MoveInstances to keep the registry in step.
 */
#include "batch_edit.h"

#include "dlg_multiply_tag.h"
#include "tag_dialog_support.h"

#include "doc.h"
#include "node.h"
#include "string_table.h"
#include "tag.h"
#include "text_helpers.h"

#include <mutex>
#include <set>

namespace {

// The base text split into its stem and its number; false (with the message shown) when the number is
// too long.
bool SplitBase(QWidget* pParent, const QString& strBase, QString& strStem, quint32& nNumber) {
    strStem = strBase;
    if (SplitTrailingNumber(strStem, nNumber))
        return true;
    Refuse(pParent, IDS_TRAILING_NUMBER_TOO_LONG, {strBase});
    return false;
}

// Works in 64 bits because the base can have nine digits and the product of position and interval
// can exceed 32 bits. Base 8 with interval 2 gives 8, 10, 12.
qint64 SequenceValue(quint32 nBase, qsizetype i, int nInterval) {
    return static_cast<qint64>(nBase) + static_cast<qint64>(i) * nInterval;
}

// Gives the tags numbered names, all or none: every name is built and checked before the first is
// assigned. With base "AI_08" and interval 2, three tags become "AI_08", "AI_010" and "AI_012",
// since the leading zero belongs to the stem.
bool RenameTags(QWidget* pParent, std::span<CTag* const> tags, const QString& strBase, int nInterval) {
    if (strBase.isEmpty()) {
        Refuse(pParent, IDS_INPUT_TAG_NAME);
        return false;
    }
    if (strBase.contains(u'.')) {
        Refuse(pParent, IDS_NAME_WITH_DOTS);
        return false;
    }
    QString strStem;
    quint32 nNumber = 0;
    if (!SplitBase(pParent, strBase, strStem, nNumber))
        return false;
    QStringList names;
    std::set<QString> taken;
    for (qsizetype i = 0; i < static_cast<qsizetype>(tags.size()); ++i) {
        // With an interval of 0 the second tag repeats the first name, so the insertion fails and
        // the batch is refused.
        const QString strName = strStem + QString::number(SequenceValue(nNumber, i, nInterval));
        // Unique among the new names, and against the tags of the same list that keep their names.
        bool bClash = !taken.insert(strName).second;
        // A name held by another target tag is no clash, because that tag is renamed too. This
        // lets a run such as T1, T2, T3 be renumbered from T2. A tag without an owner is compared
        // only with the other new names.
        if (CTag* pOther = tags[i]->m_pOwner ? tags[i]->m_pOwner->m_Tags.FindByName(strName) : nullptr)
            bClash = bClash || std::find(tags.begin(), tags.end(), pOther) == tags.end();
        if (bClash) {
            Refuse(pParent, IDS_NAME_EXISTS);
            return false;
        }
        names << strName;
    }
    // Taken after the last possible message, so the lock is not held while the user reads one.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    for (qsizetype i = 0; i < names.size(); ++i)
        tags[i]->m_strName = names.at(i);
    return true;
}

// Numbers the tags by position: a plain tag gets stem and number as its address, a bit tag gets
// only the number, as its bit.
bool NumberAddresses(QWidget* pParent, std::span<CTag* const> tags, const QString& strBase, int nInterval) {
    QString strStem;
    quint32 nNumber = 0;
    if (!SplitBase(pParent, strBase, strStem, nNumber))
        return false;
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    for (qsizetype i = 0; i < static_cast<qsizetype>(tags.size()); ++i) {
        CTag* pTag = tags[i];
        const qint64 v = SequenceValue(nNumber, i, nInterval);
        if (pTag->m_bEnableSubAddr) {
            const bool b32 = pTag->m_nDataType == DATA_TYPE_DWORD || pTag->m_nDataType == DATA_TYPE_LONG;
            const bool b16 = pTag->m_nDataType == DATA_TYPE_WORD || pTag->m_nDataType == DATA_TYPE_SHORT;
            // A number beyond the width of the type leaves that tag's bit as it was. Three WORD
            // bit tags numbered from 14 get 14 and 15, and the third keeps its old bit. The stem
            // plays no part here.
            if ((b32 && v < 32) || (b16 && v < 16))
                pTag->m_nSubAddress = static_cast<quint16>(v);
        } else {
            pTag->m_strAddress = strStem + QString::number(v);
        }
    }
    return true;
}

// Moves every target tag's registry entry: all leave their slots first, then each claims its new one in
// order, so that the targets may swap slots among themselves; a slot that a tag outside the targets holds
// is not taken over (the tag moves on to the next free instance, which is logged).
template <typename Change> void MoveInstances(std::span<CTag* const> tags, Change change) {
    // Held across all three passes, so that other threads taking this lock never see the targets
    // released but not yet claimed.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    for (CTag* pTag : tags)
        pTag->ReleaseInstance();
    for (qsizetype i = 0; i < static_cast<qsizetype>(tags.size()); ++i)
        change(tags[i], i);
    for (CTag* pTag : tags)
        pTag->ClaimInstance();
}

} // namespace

// Splits off the trailing decimal number and leaves the stem in strText. A text without one stays
// whole with number 0, so "Tag" numbers as Tag0, Tag1. Returns false, with strText untouched, when
// the number has more than nine digits after its leading zeros; nine always fit a quint32.
bool SplitTrailingNumber(QString& strText, quint32& nNumber) {
    nNumber = 0;
    QString strHead = strText.left(32);
    // isDigit() also accepts digits of other scripts. The second test leaves only 0 to 9, the
    // digits the loop below recognises.
    if (strHead.isEmpty() || !strHead.back().isDigit() || strHead.back().unicode() > '9')
        return true;
    qsizetype nStart = strHead.size();
    while (nStart > 0 && strHead.at(nStart - 1) >= u'0' && strHead.at(nStart - 1) <= u'9')
        --nStart;
    const QStringView digits = QStringView(strHead).mid(nStart);
    qsizetype nFirst = 0;
    // Skips leading zeros but keeps the last digit, so "000" still yields the number 0.
    while (nFirst < digits.size() - 1 && digits.at(nFirst) == u'0')
        ++nFirst;
    if (digits.size() - nFirst > 9)
        return false;
    nNumber = digits.mid(nFirst).toUInt();
    // Removes only as many characters as the number needs without its leading zeros: "Tag007"
    // gives stem "Tag00" and number 7. Stem plus number therefore rebuilds the base text.
    strHead.chop(QString::number(nNumber).size());
    strText = strHead;
    return true;
}

// Sorts the columns into numbered ones and ones with a common choice. A result of -1 means the
// column has no batch editing, and RunBatchEdit then opens no dialog.
int BatchEditMode(int nColumn) {
    switch (nColumn) {
    case BATCH_COLUMN_NAME:
    case BATCH_COLUMN_ADDRESS:
    case BATCH_COLUMN_INSTANCE:
        return CDlgMultiplyTag::MODE_SEQUENCE;
    case BATCH_COLUMN_REGISTER:
    case BATCH_COLUMN_DATA_TYPE:
    case BATCH_COLUMN_OBJECT_TYPE:
        return CDlgMultiplyTag::MODE_CHOICE;
    default:
        return -1;
    }
}

QStringList BatchEditSuggestions(const CDoc& doc, int nColumn, std::span<CTag* const> tags) {
    QStringList list;
    switch (nColumn) {
    case BATCH_COLUMN_NAME:
        for (const CTag* pTag : tags)
            list << pTag->m_strName;
        break;
    case BATCH_COLUMN_REGISTER:
        // Registers belong to the driver of the selected node. Without a selection or a driver the
        // list stays empty.
        if (const CDriver* pDriver = doc.m_pSelectedNode ? doc.m_pSelectedNode->GetDriver() : nullptr)
            for (const CRegisterDef& def : pDriver->m_Registers)
                list << def.m_strRegName;
        break;
    case BATCH_COLUMN_ADDRESS:
        // The addresses up to the first bit tag; that one offers its bit numbers.
        for (const CTag* pTag : tags) {
            if (pTag->m_bEnableSubAddr) {
                const int nType = pTag->m_nDataType;
                // Only 16-bit and 32-bit integer types offer bits. Addresses "100" and "101"
                // followed by a WORD bit tag give 100, 101 and then 0 to 15.
                const int nBits = (nType == DATA_TYPE_WORD || nType == DATA_TYPE_SHORT)   ? 16
                                  : (nType == DATA_TYPE_DWORD || nType == DATA_TYPE_LONG) ? 32
                                                                                          : 0;
                for (int i = 0; i < nBits; ++i)
                    list << QString::number(i);
                break;
            }
            list << pTag->m_strAddress;
        }
        break;
    case BATCH_COLUMN_DATA_TYPE:
        for (const DataTypeEntry& entry : kDataTypeEntries)
            list << QString::fromLatin1(entry.pszText);
        break;
    case BATCH_COLUMN_OBJECT_TYPE:
        for (const char* pszName : kObjectTypeEntries)
            list << QString::fromLatin1(pszName);
        break;
    case BATCH_COLUMN_INSTANCE:
        for (const CTag* pTag : tags)
            list << pTag->GetInstanceText();
        break;
    default:
        break;
    }
    return list;
}

// Applies the dialog's answer to the given column. The result tells RunBatchEdit whether to mark
// the document modified, so a refused entry must give false.
bool ApplyBatchEdit(CDoc& doc, QWidget* pParent, int nColumn, std::span<CTag* const> tags,
                    const QString& strBase, int nInterval) {
    switch (nColumn) {
    case BATCH_COLUMN_NAME:
        return RenameTags(pParent, tags, strBase, nInterval);
    case BATCH_COLUMN_REGISTER: {
        const CDriver* pDriver = doc.m_pSelectedNode ? doc.m_pSelectedNode->GetDriver() : nullptr;
        if (!pDriver)
            return false;
        if (const CRegisterDef* pDef = pDriver->FindRegister(strBase)) {
            std::lock_guard<std::recursive_mutex> guard(ModelLock());
            // Each tag carries its own copy of these register properties, so all four have to be
            // set together.
            for (CTag* pTag : tags) {
                pTag->m_nRegisterID = pDef->m_nRegID;
                pTag->m_strRegisterName = pDef->m_strRegName;
                pTag->m_bDigital = pDef->m_bIsDigital;
                pTag->m_bWritable = pDef->m_bWritable;
            }
        }
        return true;
    }
    case BATCH_COLUMN_ADDRESS:
        return NumberAddresses(pParent, tags, strBase, nInterval);
    case BATCH_COLUMN_DATA_TYPE: {
        int nCode = DATA_TYPE_BOOLEAN;
        for (const DataTypeEntry& entry : kDataTypeEntries)
            if (strBase == QLatin1String(entry.pszText))
                nCode = entry.nCode;
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        for (CTag* pTag : tags)
            pTag->m_nDataType = nCode;
        return true;
    }
    case BATCH_COLUMN_OBJECT_TYPE: {
        // The position in kObjectTypeEntries is itself the type code. A text that matches no entry
        // leaves BACNET_AI.
        int nCode = BACNET_AI;
        for (int i = 0; i < OBJECT_TYPE_ENTRY_COUNT; ++i)
            if (strBase == QLatin1String(kObjectTypeEntries[i]))
                nCode = i;
        // The type is changed between release and claim, so each tag gives up its registry entry
        // under the old type and claims one under the new.
        MoveInstances(tags, [nCode](CTag* pTag, qsizetype) { pTag->m_nBacnetType = nCode; });
        return true;
    }
    case BATCH_COLUMN_INSTANCE: {
        QString strStem;
        quint32 nNumber = 0;
        if (!SplitBase(pParent, strBase, strStem, nNumber))
            return false;
        MoveInstances(tags, [&](CTag* pTag, qsizetype i) {
            const qint64 v = SequenceValue(nNumber, i, nInterval);
            // The field is an int, so larger values are capped. Base 999999999 with interval
            // 1000000000 would give the third tag 2999999999, which becomes INT_MAX, 2147483647.
            pTag->m_nBacnetAddr = v > INT_MAX ? INT_MAX : static_cast<int>(v);
        });
        return true;
    }
    default:
        return false;
    }
}

void RunBatchEdit(CDoc& doc, QWidget* pParent, int nColumn, std::span<CTag* const> tags) {
    bool bChanged = false;
    {
        // Lives until the end of this block, so it covers both the dialog and the edit and is
        // destroyed before the views are updated.
        CMonitorPause pause;
        const int nMode = BatchEditMode(nColumn);
        // The register column needs a selected node, since its choices come from that node's
        // driver.
        const bool bSkip = nMode < 0 || (nColumn == BATCH_COLUMN_REGISTER && !doc.m_pSelectedNode);
        if (!bSkip) {
            CDlgMultiplyTag dialog(nMode, pParent);
            dialog.SetSuggestions(BatchEditSuggestions(doc, nColumn, tags));
            const int nWanted = nMode == CDlgMultiplyTag::MODE_SEQUENCE ? CDlgMultiplyTag::FLAG_ASCENDING
                                                                        : CDlgMultiplyTag::FLAG_SAME;
            // The dialog's flag has to fit the column as well: ascending for numbered columns,
            // same for choices. Any other combination changes nothing.
            if (dialog.exec() == QDialog::Accepted && dialog.m_nFlag == nWanted)
                bChanged = ApplyBatchEdit(doc, pParent, nColumn, tags, dialog.m_strBase, dialog.m_nInterval);
        }
    }
    // Sent after a cancelled or refused edit too, whereas the modified mark needs an applied one.
    emit doc.UpdateAllViews(HINT_TAGS_REDRAW, nullptr);
    if (bChanged)
        doc.SetModified(true);
}
