// BACnet engineering units and the interface language that picks the table of their names.
#pragma once

#include <QString>

#include <atomic>

inline constexpr int ENGINEERING_UNIT_COUNT = 190;
inline constexpr int UNITS_NO_UNITS = 95;
inline constexpr int UI_LANGUAGE_CHINESE = 2052;

// The table of the 190 units names for an interface language: the Chinese one for 2052, else English.
const char* const* EngineeringUnitNames(int nLanguage);
// One units name; empty for a code outside the tables.
QString EngineeringUnitName(int nUnits, int nLanguage);

// The interface language (a Windows language id such as 1033 or 2052; 0 until the studio has chosen
// one). The studio sets it when it selects its interface language; any thread may read it.
int GetUiLanguage();
void SetUiLanguage(int nLanguage);
