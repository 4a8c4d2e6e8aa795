// What the tag dialogs share: the data-type and object-type lists, the units combo, and the refusal
// message boxes.
#pragma once

#include "dialog_helpers.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

// The data-type entries of the tag dialogs, in order, with the code each stands for (1..7).
struct DataTypeEntry {
    const char* pszText;
    int nCode;
};
inline constexpr DataTypeEntry kDataTypeEntries[] = {
    {"Boolean", 1},
    {"Word  (2Byte, 0~65535)", 2},
    {"Short (2Byte,-32768~32767)", 3},
    {"DWord (4Byte, 0~4294967295)", 4},
    {"Long  (4Byte, -2147483648~2147483647)", 5},
    {"Float (4Byte)", 6},
    {"Double(8Byte)", 7},
};

// The object-type entries "AI" .. "MSV"; the position is the code the dialogs store (0..8).
inline constexpr const char* kObjectTypeEntries[] = {"AI", "AO", "AV", "BI", "BO", "BV", "MSI", "MSO", "MSV"};
inline constexpr int OBJECT_TYPE_ENTRY_COUNT = 9;

// True for the codes that edit binary texts (3..5) and multi-state texts (6..8, 13, 14, 19).
bool UsesBinaryTexts(int nObjectType);
bool UsesStateTexts(int nObjectType);

// Fills the data-type combo (code as item data) and selects the entry of the code (none when no entry
// matches).
void FillDataTypeCombo(QComboBox& combo, int nDataType);
// Fills the object-type combo "AI" .. "MSV" and selects the code's position (none outside 0..8).
void FillObjectTypeCombo(QComboBox& combo, int nObjectType);
// Fills the units combo sorted by name, from the table of the interface language, with the code as item
// data, and selects the entry of the code (none when no entry has it).
void FillUnitsCombo(QComboBox& combo, int nUnits);
// The selected entry's item data as an int; nDefault when nothing is selected.
int SelectedCode(const QComboBox& combo, int nDefault);

// An OK box with the text of the string id, as the dialogs refuse an entry.
void Refuse(QWidget* pParent, unsigned nStringId, const QStringList& args = {});

// The profile keys of a state-text list: "State" holds the count, "State%d" (0-based) each text.
QStringList ReadProfileStateTexts(const QString& strSection);
void WriteProfileStateTexts(const QString& strSection, const QStringList& texts);

// The wait cursor for the length of a scope.
using CBusyCursor = CDialogWaitCursor;
