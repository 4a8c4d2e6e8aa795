/*
 * Turns tags into rows of a CSV or Excel 97 tag list and such rows back into tags, with the path's
 * extension choosing the format. Export builds the header and one row per tag, then saves the
 * result. Import first reads the whole file into lines or cells, then takes each data row through
 * three steps: CImport finds or makes the tag by name, the format's reader fills it, and
 * ClaimImported takes its BACnet slot. CImport::Finish closes the import by handing new tags to
 * the owner and telling the views. Both imports hold the model lock from the first row to the end
 * of Finish.
 */
#include "tag_list_file.h"

#include "doc.h"
#include "event_log.h"
#include "string_table.h"
#include "text_helpers.h"
#include "unicode_file.h"
#include "units.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace {

const char* const XLS_HEADER[] = {"ID",       "Name",       "RegType",       "RegAddress",
                                  "DataType", "BACnetType", "BACnetAddress", "Description"};
// The position in this array is the field number, so its order has to agree with the CSV_
// constants below and with the list built in CsvFields.
const char* const CSV_HEADER[] = {"id",           "Name",        "RegType",       "RegAddress",
                                  "DataType",     "BACnetType",  "BACnetAddress", "Unit/StateText",
                                  "Description",  "MaskBit",     "Bit",           "Scale",
                                  "MinRawRange",  "MaxRawRange", "MinEngRange",   "MaxEngRange",
                                  "Save2History", "ItemID"};
const QByteArray UTF8_BOM("\xEF\xBB\xBF");

// Column and field numbers (from 0).
enum : int {
    // Starts at 1 because column 0 holds only the running row number, which the import does not
    // read.
    XLS_NAME = 1,
    XLS_REGISTER,
    XLS_ADDRESS,
    XLS_DATA_TYPE,
    XLS_TYPE,
    XLS_INSTANCE,
    XLS_DESCRIPTION
};
enum : int {
    CSV_NAME = 1,
    CSV_REGISTER,
    CSV_ADDRESS,
    CSV_DATA_TYPE,
    CSV_TYPE,
    CSV_INSTANCE,
    CSV_UNITS,
    CSV_DESCRIPTION,
    CSV_MASK_BIT,
    CSV_BIT,
    CSV_SCALE,
    CSV_MIN_RAW,
    CSV_MAX_RAW,
    CSV_MIN_ENG,
    CSV_MAX_ENG,
    // The last field, ItemID (17), has no constant: it is written for the reader of the file and
    // ignored on import.
    CSV_HISTORY,
};

// Recognised by structure: the owner is a device that is its own parent.
bool IsVariable(const CTag& tag) {
    return tag.m_pOwner && tag.m_pOwner->m_pParent == tag.m_pOwner && tag.m_pOwner->GetKind() == NODE_DEVICE;
}

QString Number(double dValue) {
    return QString::fromLatin1(FormatDouble(dValue));
}

// Field 8: the units of an analog object, the two texts of a binary one, the state texts of a
// multi-state one; the units code of an internal variable.
QString UnitsField(const CTag& tag) {
    // Comes before the type switch, so a variable yields a bare number without a colon, whatever
    // its BACnet type.
    if (IsVariable(tag))
        return QString::number(tag.m_nUnits);
    switch (tag.m_nBacnetType) {
    case BACNET_AI:
    case BACNET_AO:
    case BACNET_AV:
        // Only the number before the colon is read back by ReadCsvLine. The name depends on the
        // user interface language, so a file exported in one language still imports in another.
        return QStringLiteral("%1:%2")
            .arg(tag.m_nUnits)
            .arg(EngineeringUnitName(tag.m_nUnits, GetUiLanguage()));
    case BACNET_BI:
    case BACNET_BO:
    case BACNET_BV:
        return tag.m_strInactiveText + QLatin1Char(':') + tag.m_strActiveText;
    case BACNET_MSI_ALIAS:
    case BACNET_MSO_ALIAS:
    case BACNET_MSV_ALIAS:
    case BACNET_MSI:
    case BACNET_MSO:
    case BACNET_MSV:
        return tag.m_StateTexts.join(QLatin1Char(':'));
    default:
        return {};
    }
}

// Reads the fields of one line by number and treats a field past the end as empty, so short lines
// need no checks in ReadCsvLine. It keeps a reference, so the list must outlive it.
class CFields {
public:
    explicit CFields(const QStringList& fields) : m_Fields(fields) {}
    QString Text(int n) const { return n < m_Fields.size() ? m_Fields[n] : QString(); }
    int Int(int n) const { return ReadLeadingInt(Text(n)); }
    double Double(int n) const { return ReadLeadingDouble(Text(n)); }

private:
    const QStringList& m_Fields;
};

// Copies the driver's definition of the named register into the tag. It needs the register name
// and the owner to be set first; an unknown name or a missing driver leaves the three values as
// they were.
void ApplyRegister(CTag& tag) {
    if (tag.m_strRegisterName.isEmpty() || !tag.m_pOwner)
        return;
    const CDriver* pDriver = tag.m_pOwner->GetDriver();
    if (const CRegisterDef* pRegister = pDriver ? pDriver->FindRegister(tag.m_strRegisterName) : nullptr) {
        tag.m_nRegisterID = pRegister->m_nRegID;
        tag.m_bDigital = pRegister->m_bIsDigital;
        tag.m_bWritable = pRegister->m_bWritable;
    }
}

// The three multi-state types read from a sheet under their other codes.
int SheetObjectType(int nType) {
    switch (nType) {
    case BACNET_MSI:
        return BACNET_MSI_ALIAS;
    case BACNET_MSO:
        return BACNET_MSO_ALIAS;
    case BACNET_MSV:
        return BACNET_MSV_ALIAS;
    default:
        return nType;
    }
}

// Registers an imported tag at its instance; a taken slot or one outside the table moves it to the
// first free instance of its type, which is logged.
void ClaimImported(CTag& tag) {
    // Valid instances run from 0 to BACNET_INSTANCE_COUNT - 1. The type and the address must
    // already be those of the row, so this runs after ReadCsvLine or ReadXlsRow.
    if (tag.m_nBacnetAddr < 0 || tag.m_nBacnetAddr >= BACNET_INSTANCE_COUNT)
        tag.AssignInstance();
    else
        tag.ClaimInstance();
}

// The rows of one import: existing tags of the owner by name, and the new ones made so far.
class CImport {
public:
    CImport(CDoc& doc, CGroup& owner) : m_Doc(doc), m_Owner(owner) {
        // If the owner has two tags of one name, the later one replaces the earlier in the hash
        // and receives the row.
        for (CTag* pTag : owner.m_Tags)
            m_Names.insert(pTag->m_strName, pTag);
    }

    // The tag for a row's name: the owner's (or this import's) tag of that name, freed from its slot, or
    // a new one. Null when the row is skipped.
    CTag* TagFor(const QString& strName) {
        if (strName.isEmpty())
            return nullptr;
        // The dot separates the levels of an item name, as in GetExportName. Sheet rows exported
        // under such a longer name are therefore skipped here too.
        if (strName.contains(QLatin1Char('.'))) {
            LogEventId(LOG_ERROR, IDS_NAME_WITH_DOTS);
            return nullptr;
        }
        // The old slot is given up before the row overwrites type and address. This also lets a
        // row that repeats the tag's present instance claim it again instead of finding it taken
        // by the tag itself.
        if (CTag* pTag = m_Names.value(strName)) {
            pTag->ReleaseInstance();
            // Counts rows that hit a tag the owner had before the import. A new name on two rows
            // gives one added tag and no update, with the second row overwriting the first.
            if (std::find(m_Added.begin(), m_Added.end(), pTag) == m_Added.end())
                ++m_nUpdated;
            return pTag;
        }
        // Until Finish passes it to the owner, the new tag is held only by this import, so each
        // import has to end with Finish. The owner pointer is set at once because ApplyRegister
        // looks up the driver through it.
        auto* pTag = new CTag;
        pTag->m_pOwner = &m_Owner;
        pTag->m_strName = strName;
        m_Names.insert(strName, pTag);
        m_Added.push_back(pTag);
        return pTag;
    }

    // Call once, after the last row. The tags join the owner before any view is told, so views
    // that redraw find them in place.
    void Finish(CTagImportResult* pResult) {
        if (!m_Added.empty())
            m_Owner.AddTags(m_Added, false);
        if (pResult) {
            pResult->nAdded = static_cast<int>(m_Added.size());
            pResult->nUpdated = m_nUpdated;
        }
        if (m_nUpdated > 0)
            emit m_Doc.UpdateAllViews(HINT_TAGS_REDRAW, nullptr);
        if (!m_Added.empty()) {
            // The views receive a bare pointer array whose end is marked by null. It is a copy, so
            // m_Added stays free of the null, and it lives only until this block ends.
            std::vector<CTag*> hint = m_Added;
            hint.push_back(nullptr);
            emit m_Doc.UpdateAllViews(HINT_TAGS_ADDED, hint.data());
        }
        m_Doc.SetModified(true);
    }

private:
    CDoc& m_Doc;
    CGroup& m_Owner;
    QHash<QString, CTag*> m_Names;
    std::vector<CTag*> m_Added;
    int m_nUpdated = 0;
};

} // namespace

// Only the part after the last dot counts: "tags.old.CSV" is Csv, while "tags.xlsx" is None. The
// file's contents are not looked at.
TagListFormat TagListFormatOf(const QString& strPath) {
    const QString strSuffix = QFileInfo(strPath).suffix();
    if (strSuffix.compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        return TagListFormat::Xls;
    if (strSuffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return TagListFormat::Csv;
    return TagListFormat::None;
}

// Tests the levels from the top down; the first one with two or more members decides where the
// name starts. With one driver, one channel and two devices, tag T in group G of device D becomes
// "D.G.T". With a single device holding two groups it is "G.T", and with a single group just "T".
// A tag without a complete chain of driver, channel and device gives an empty name.
QString GetExportName(const CTag& tag, const CNodeList& drivers) {
    if (drivers.size() >= 2)
        return tag.GetItemName();
    const CGroup* pOwner = tag.m_pOwner;
    const CDriver* pDriver = pOwner ? pOwner->GetDriver() : nullptr;
    const CDevice* pDevice = pOwner ? pOwner->GetDevice() : nullptr;
    const CChannel* pChannel = pOwner ? pOwner->GetChannel() : nullptr;
    if (!pDriver || !pDevice || !pChannel)
        return {};
    const bool bGroup = pOwner->GetKind() == NODE_GROUP && !pOwner->m_strName.isEmpty();
    const QString strDot = QStringLiteral(".");
    const QString strGroup = bGroup ? pOwner->m_strName + strDot : QString();
    if (pDriver->m_Children.size() >= 2)
        return pChannel->m_strName + strDot + pDevice->m_strName + strDot + strGroup + tag.m_strName;
    if (pChannel->m_Children.size() >= 2)
        return pDevice->m_strName + strDot + strGroup + tag.m_strName;
    if (bGroup && pDevice->m_Children.size() >= 2)
        return strGroup + tag.m_strName;
    return tag.m_strName;
}

void WriteXlsHeader(CXlsWorkbook::CSheet& sheet) {
    // The 8 is the length of XLS_HEADER and has to change with it.
    for (int i = 0; i < 8; ++i)
        sheet.SetText(0, i, QString::fromLatin1(XLS_HEADER[i]));
}

void WriteXlsRow(const CTag& tag, int nRow, CXlsWorkbook::CSheet& sheet, const QString& strName) {
    QString strDataType;
    tag.GetDataTypeName(strDataType);
    // The header occupies row 0, so the row index serves as the tag's number, counted from 1.
    sheet.SetNumber(nRow, 0, nRow);
    sheet.SetText(nRow, XLS_NAME, strName);
    sheet.SetText(nRow, XLS_REGISTER, tag.m_strRegisterName);
    sheet.SetText(nRow, XLS_ADDRESS, tag.m_strAddress);
    sheet.SetText(nRow, XLS_DATA_TYPE, strDataType);
    sheet.SetNumber(nRow, XLS_TYPE, tag.m_nBacnetType);
    sheet.SetNumber(nRow, XLS_INSTANCE, tag.m_nBacnetAddr);
    sheet.SetText(nRow, XLS_DESCRIPTION, tag.m_strDescription);
}

QStringList CsvHeaderFields() {
    QStringList fields;
    for (const char* pszName : CSV_HEADER)
        fields << QString::fromLatin1(pszName);
    return fields;
}

// The values stand in the order of CSV_HEADER; inserting one shifts the numbers ReadCsvLine relies
// on. Flags are written as numbers because they are read back as integers.
QStringList CsvFields(const CTag& tag, int nLine) {
    QString strDataType;
    tag.GetDataTypeName(strDataType);
    const CTagScaling& s = tag.m_Scaling;
    return {QString::number(nLine),
            tag.m_strName,
            tag.m_strRegisterName,
            tag.m_strAddress,
            strDataType,
            QString::number(tag.m_nBacnetType),
            QString::number(tag.m_nBacnetAddr),
            UnitsField(tag),
            tag.m_strDescription,
            QString::number(tag.m_bEnableSubAddr),
            QString::number(tag.m_nSubAddress),
            QString::number(tag.m_bEnableScaling),
            Number(s.m_dMinRawRange),
            Number(s.m_dMaxRawRange),
            Number(s.m_dMinEngRange),
            Number(s.m_dMaxEngRange),
            QString::number(tag.m_nSaveToHistory),
            IsVariable(tag) ? tag.m_strName : tag.GetItemName()};
}

// The inverse of ParseCsv. The field 5" pipe, hot is written as "5"" pipe, hot", while a field
// without special characters is written unchanged, outer spaces included.
QString JoinCsvLine(const QStringList& fields) {
    QString strLine;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            strLine += QLatin1Char(',');
        const QString& strField = fields[i];
        if (strField.contains(QLatin1Char(',')) || strField.contains(QLatin1Char('"')) ||
            strField.contains(QLatin1Char('\n')) || strField.contains(QLatin1Char('\r'))) {
            QString strQuoted = strField;
            strQuoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            strLine += QLatin1Char('"') + strQuoted + QLatin1Char('"');
        } else {
            strLine += strField;
        }
    }
    return strLine;
}

// Each turn of the outer loop reads one field and leaves i behind its separator. For a,"b,c"
// followed by CR LF, the first turn takes a, the second takes b,c from between the quotes, and the
// line break then closes a line of two fields. A blank line gives a single empty field.
std::vector<QStringList> ParseCsv(const QString& strText) {
    std::vector<QStringList> lines;
    QStringList fields;
    const QStringView text(strText);
    const qsizetype nSize = text.size();
    qsizetype i = 0;
    bool bLineOpen = false; // a field of the current line has begun (a comma was read: one more follows)
    // The second condition gives the empty field after a final comma: the text "a," ends with i at
    // the end but the line open, so one more turn adds the field and closes the line.
    while (i < nSize || bLineOpen) {
        QString strField;
        // A field that starts with a quote runs to the closing quote, a doubled quote standing for one.
        if (i < nSize && text[i] == u'"') {
            bLineOpen = true;
            for (++i; i < nSize;) {
                const qsizetype nQuote = text.indexOf(u'"', i);
                // Without a closing quote the field takes all the remaining text, line breaks
                // included.
                if (nQuote < 0) {
                    strField += text.sliced(i);
                    i = nSize;
                    break;
                }
                strField += text.sliced(i, nQuote - i);
                i = nQuote + 1;
                // Two quotes in a row add one quote and the field goes on, so "a""b" reads as a"b.
                // Any other character after a quote ends the quoted part.
                if (i < nSize && text[i] == u'"') {
                    strField += u'"';
                    ++i;
                } else {
                    break;
                }
            }
        }
        // The rest up to a comma or a line break belongs to the field as it stands.
        qsizetype nEnd = i;
        while (nEnd < nSize && text[nEnd] != u',' && text[nEnd] != u'\n' && text[nEnd] != u'\r')
            ++nEnd;
        if (nEnd > i) {
            strField += text.sliced(i, nEnd - i);
            bLineOpen = true;
        }
        fields << strField;
        if (nEnd < nSize && text[nEnd] == u',') {
            bLineOpen = true;
            i = nEnd + 1;
            continue;
        }
        // A line break (CR LF counts as one) or the end of the text ends the line.
        i = nEnd + 1;
        // A lone CR or a lone LF also ends a line; only the LF directly after a CR is skipped,
        // which would otherwise produce an extra blank line.
        if (nEnd < nSize && text[nEnd] == u'\r' && i < nSize && text[i] == u'\n')
            ++i;
        lines.push_back(fields);
        fields.clear();
        bLineOpen = false;
    }
    return lines;
}

QString DecodeCsv(const QByteArray& bytes) {
    if (bytes.startsWith(UTF8_BOM))
        return QString::fromUtf8(bytes.mid(UTF8_BOM.size()));
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being kept for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens on conversion to QString, so hasError has a meaning only after this
    // line. One invalid sequence sends the whole text to Latin-1, not just the bytes concerned.
    QString strText = decoder.decode(bytes);
    if (!decoder.hasError())
        return strText;
    return ToWide(bytes, CP_LATIN1);
}

// The order matters: the data type must be known before the bit is checked, and the object type
// before the units field is interpreted. Missing text fields empty the tag's text, unlike empty
// cells in ReadXlsRow.
void ReadCsvLine(CTag& tag, const QStringList& list) {
    const CFields fields(list);
    tag.m_strRegisterName = fields.Text(CSV_REGISTER);
    ApplyRegister(tag);
    tag.m_strAddress = fields.Text(CSV_ADDRESS);
    tag.m_nDataType = ParseDataType(fields.Text(CSV_DATA_TYPE));
    // The code is taken as it stands, without the mapping of SheetObjectType, so the switch below
    // lists both codes of each multi-state type.
    tag.m_nBacnetType = fields.Int(CSV_TYPE);
    tag.m_nBacnetAddr = fields.Int(CSV_INSTANCE);

    // Every colon separates two pieces, so empty pieces keep their places.
    const QStringList pieces = fields.Text(CSV_UNITS).split(QLatin1Char(':'));
    switch (tag.m_nBacnetType) {
    case BACNET_AI:
    case BACNET_AO:
    case BACNET_AV:
        // Splitting gives at least one piece even for an empty field, so first() is valid.
        // "5:name" gives 5.
        tag.m_nUnits = static_cast<quint16>(ReadLeadingInt(pieces.first()));
        break;
    case BACNET_BI:
    case BACNET_BO:
    case BACNET_BV:
        // An empty field splits into one empty piece, so requiring two keeps the tag's present
        // texts when none are given. The state texts below follow the same rule.
        if (pieces.size() >= 2) {
            tag.m_strInactiveText = pieces[0];
            tag.m_strActiveText = pieces[1];
        }
        break;
    case BACNET_MSI_ALIAS:
    case BACNET_MSO_ALIAS:
    case BACNET_MSV_ALIAS:
    case BACNET_MSI:
    case BACNET_MSO:
    case BACNET_MSV:
        if (pieces.size() >= 2)
            tag.m_StateTexts = pieces;
        break;
    default:
        break;
    }

    tag.m_strDescription = fields.Text(CSV_DESCRIPTION);
    tag.m_bEnableSubAddr = fields.Int(CSV_MASK_BIT);
    tag.m_nSubAddress = static_cast<quint16>(fields.Int(CSV_BIT));
    if (tag.m_bEnableSubAddr) {
        // Stays 0 for DATA_TYPE_NONE, where no width is known and the bit is kept unchecked.
        int nWidth = 0;
        switch (tag.m_nDataType) {
        case DATA_TYPE_WORD:
        case DATA_TYPE_SHORT:
            nWidth = 16;
            break;
        case DATA_TYPE_DWORD:
        case DATA_TYPE_LONG:
            nWidth = 32;
            break;
        case DATA_TYPE_NONE:
            break;
        default:
            // No bit of this type can be addressed.
            tag.m_bEnableSubAddr = 0;
            tag.m_nSubAddress = 0;
            break;
        }
        // Bits count from 0, so bit 20 of a 16-bit type becomes 15 and is logged, while in a
        // 32-bit type it stays 20.
        if (nWidth > 0 && tag.m_nSubAddress >= nWidth) {
            tag.m_nSubAddress = static_cast<quint16>(nWidth - 1);
            LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_MASKBIT_OVERFLOW), {tag.GetItemName()}));
        }
    }
    tag.m_bEnableScaling = fields.Int(CSV_SCALE);
    // Neither a boolean nor a single bit can be scaled. This follows the bit check because that
    // may switch the bit off: a non-boolean type without addressable bits then keeps its scaling.
    if (tag.m_bEnableScaling && (tag.m_nDataType == DATA_TYPE_BOOLEAN || tag.m_bEnableSubAddr)) {
        tag.m_bEnableScaling = 0;
        LogEvent(LOG_ERROR, FormatMessage(LoadString(IDS_SCALE_ERROR), {tag.GetItemName()}));
    }
    tag.m_Scaling.m_dMinRawRange = fields.Double(CSV_MIN_RAW);
    tag.m_Scaling.m_dMaxRawRange = fields.Double(CSV_MAX_RAW);
    tag.m_Scaling.m_dMinEngRange = fields.Double(CSV_MIN_ENG);
    tag.m_Scaling.m_dMaxEngRange = fields.Double(CSV_MAX_ENG);
    tag.m_nSaveToHistory = fields.Int(CSV_HISTORY);
}

// An empty cell leaves the tag's value alone, so a sheet can update some columns only. Units, bit,
// scaling and history have no column and are not touched.
void ReadXlsRow(CTag& tag, const CXlsTable& table, int nRow) {
    auto text = [&](int nColumn, QString& strOut) {
        const CXlsCell& cell = table.Cell(nRow, nColumn);
        if (cell.kind == CXlsCell::EMPTY)
            return false;
        strOut = cell.Text();
        return true;
    };
    QString strText;
    if (text(XLS_REGISTER, tag.m_strRegisterName))
        ApplyRegister(tag);
    text(XLS_ADDRESS, tag.m_strAddress);
    if (text(XLS_DATA_TYPE, strText))
        tag.m_nDataType = ParseDataType(strText);
    int nValue = 0;
    if (table.Cell(nRow, XLS_TYPE).ToInt(nValue))
        tag.m_nBacnetType = SheetObjectType(nValue);
    // Without a readable instance the tag keeps its address, which ClaimImported then tries to
    // claim.
    if (table.Cell(nRow, XLS_INSTANCE).ToInt(nValue))
        tag.m_nBacnetAddr = nValue;
    text(XLS_DESCRIPTION, tag.m_strDescription);
}

// The byte-order mark makes DecodeCsv take the text as UTF-8 without testing it. Numbering starts
// at 1 with the first tag, not the header.
QByteArray CsvFileBytes(std::span<CTag* const> tags) {
    QString strText = JoinCsvLine(CsvHeaderFields()) + QLatin1String("\r\n");
    int nLine = 1;
    for (const CTag* pTag : tags)
        strText += JoinCsvLine(CsvFields(*pTag, nLine++)) + QLatin1String("\r\n");
    return UTF8_BOM + strText.toUtf8();
}

bool ExportTagList(const QString& strPath, std::span<CTag* const> tags, const CNodeList* pDrivers,
                   QString* pError) {
    switch (TagListFormatOf(strPath)) {
    case TagListFormat::Xls: {
        CXlsWorkbook book;
        CXlsWorkbook::CSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
        WriteXlsHeader(sheet);
        int nRow = 1;
        for (const CTag* pTag : tags) {
            // Without a driver list the bare tag name is written, the form that the import matches
            // against the owner's tags.
            WriteXlsRow(*pTag, nRow, sheet, pDrivers ? GetExportName(*pTag, *pDrivers) : pTag->m_strName);
            ++nRow;
        }
        return book.Save(strPath, pError);
    }
    case TagListFormat::Csv: {
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
        // export leaves an existing file as it was.
        QSaveFile file(strPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(CsvFileBytes(tags)) < 0 ||
            !file.commit()) {
            if (pError)
                *pError = file.errorString();
            return false;
        }
        return true;
    }
    default:
        if (pError)
            *pError = QStringLiteral("unknown file kind");
        return false;
    }
}

void ImportCsv(CDoc& doc, CGroup& owner, const QByteArray& bytes, CTagImportResult* pResult) {
    // Held throughout because CImport keeps pointers to the owner's tags between rows. The mutex
    // is recursive, so model code called from here may lock it again on this thread.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    CImport import(doc, owner);
    const std::vector<QStringList> lines = ParseCsv(DecodeCsv(bytes));
    // The first line is the header; a file whose first line is empty has no tags.
    const bool bHeader = !lines.empty() && !(lines.front().size() == 1 && lines.front().front().isEmpty());
    for (std::size_t i = 1; bHeader && i < lines.size(); ++i) {
        // value() gives an empty name for a line with fewer than two fields, so TagFor skips blank
        // lines.
        CTag* pTag = import.TagFor(lines[i].value(CSV_NAME));
        if (!pTag)
            continue;
        ReadCsvLine(*pTag, lines[i]);
        ClaimImported(*pTag);
    }
    import.Finish(pResult);
}

void ImportXls(CDoc& doc, CGroup& owner, const CXlsTable& table, CTagImportResult* pResult) {
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    CImport import(doc, owner);
    for (int nRow : table.Rows()) {
        if (nRow < 1)
            continue; // the header
        CTag* pTag = import.TagFor(table.Cell(nRow, XLS_NAME).Text());
        if (!pTag)
            continue;
        // The same order as in ImportCsv: TagFor releases the old slot, the row sets type and
        // address, and only then is a slot claimed.
        ReadXlsRow(*pTag, table, nRow);
        ClaimImported(*pTag);
    }
    import.Finish(pResult);
}

bool ImportTagList(const QString& strPath, CDoc& doc, CGroup& owner, CTagImportResult* pResult,
                   QString* pError) {
    switch (TagListFormatOf(strPath)) {
    case TagListFormat::Xls: {
        CXlsTable table;
        // The sheet is read before ImportXls takes the model lock, so this function does not hold
        // it while waiting for the reader program. A failure returns before any tag is touched.
        if (!table.Read(strPath, pError))
            return false;
        ImportXls(doc, owner, table, pResult);
        return true;
    }
    case TagListFormat::Csv: {
        QFile file(strPath);
        if (!file.open(QIODevice::ReadOnly)) {
            if (pError)
                *pError = file.errorString();
            return false;
        }
        ImportCsv(doc, owner, file.readAll(), pResult);
        return true;
    }
    default:
        if (pError)
            *pError = QStringLiteral("unknown file kind");
        return false;
    }
}
