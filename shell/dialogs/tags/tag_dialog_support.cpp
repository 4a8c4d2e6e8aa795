/*
 * Fills and reads the combo boxes of the tag dialogs and keeps state texts in the profile. Data
 * types and units carry their code as item data, which SelectedCode reads back, while an object
 * type's code is simply its position in the list.
 */
#include "tag_dialog_support.h"

#include "ui_services.h"

#include "profile.h"
#include "string_table.h"
#include "tag.h"
#include "units.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>

bool UsesBinaryTexts(int nObjectType) {
    return nObjectType >= BACNET_BI && nObjectType <= BACNET_BV;
}

bool UsesStateTexts(int nObjectType) {
    return (nObjectType >= BACNET_MSI_ALIAS && nObjectType <= BACNET_MSV_ALIAS) ||
           nObjectType == BACNET_MSI || nObjectType == BACNET_MSO || nObjectType == BACNET_MSV;
}

void FillDataTypeCombo(QComboBox& combo, int nDataType) {
    combo.clear();
    for (const DataTypeEntry& entry : kDataTypeEntries)
        combo.addItem(QString::fromLatin1(entry.pszText), entry.nCode);
    // findData gives -1 for an unknown code, which clears the selection; SelectedCode then returns
    // the caller's default, so an unlisted code survives.
    combo.setCurrentIndex(combo.findData(nDataType));
}

void FillObjectTypeCombo(QComboBox& combo, int nObjectType) {
    combo.clear();
    for (const char* pszName : kObjectTypeEntries)
        combo.addItem(QString::fromLatin1(pszName));
    combo.setCurrentIndex(nObjectType >= 0 && nObjectType < OBJECT_TYPE_ENTRY_COUNT ? nObjectType : -1);
}

void FillUnitsCombo(QComboBox& combo, int nUnits) {
    combo.clear();
    const int nLanguage = GetUiLanguage();
    for (int nCode = 0; nCode < ENGINEERING_UNIT_COUNT; ++nCode) {
        // The units are named by their BACnet identifiers; "no-units", the default, reads as plain
        // language, so it is shown with its meaning in the interface language (the Chinese table has it).
        const bool bPlain = nCode == UNITS_NO_UNITS && nLanguage != UI_LANGUAGE_CHINESE;
        combo.addItem(bPlain ? LoadString(IDS_UNITS_NO_UNITS_SHOWN) : EngineeringUnitName(nCode, nLanguage), nCode);
    }
    // Sorting moves the entries, so a position no longer equals its code. The selection is
    // therefore looked up by item data, and only after the sort.
    combo.model()->sort(0);
    combo.setCurrentIndex(combo.findData(nUnits));
}

int SelectedCode(const QComboBox& combo, int nDefault) {
    return combo.currentIndex() < 0 ? nDefault : combo.currentData().toInt();
}

void Refuse(QWidget* pParent, unsigned nStringId, const QStringList& args) {
    MessageBoxId(pParent, nStringId, args, IUiServices::MB_OK, IUiServices::ICON_NONE);
}

QStringList ReadProfileStateTexts(const QString& strSection) {
    QStringList texts;
    const int nCount = GetProfileInt(strSection, QStringLiteral("State"), 0);
    // A missing key adds an empty text, so later texts keep their index. A count of 3 reads State0
    // to State2.
    for (int i = 0; i < nCount; ++i)
        texts << GetProfileString(strSection, QStringLiteral("State%1").arg(i), QString());
    return texts;
}

void WriteProfileStateTexts(const QString& strSection, const QStringList& texts) {
    // Keys beyond the new count are not removed: after five texts, saving three leaves State3 and
    // State4, which the reader ignores.
    WriteProfileInt(strSection, QStringLiteral("State"), static_cast<int>(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        WriteProfileString(strSection, QStringLiteral("State%1").arg(i), texts.at(i));
}
