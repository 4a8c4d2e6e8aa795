// Interface languages. Each language is a Qt translation file <base>.qm in the program folder's Lang/
// folder, named after the language table's base name (de_DE.qm). The chosen file translates the string
// table, the menus and the dialogs; without one the program's own English texts are used.
#pragma once

#include "units.h" // GetUiLanguage, SetUiLanguage: the current language, for any thread

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QComboBox;

using LANGID = std::uint16_t;

constexpr LANGID LANGID_ENGLISH_US = 1033;

struct LanguageRow {
    LANGID nLangID;
    const char* pszLocale;  // locale name, carried as data
    int bPresent;           // set when the language's file was found in the folder
    const char* pszBase;    // file base name
    int nCodePage;          // carried as data
    const char* pszCharset; // carried as data
};

// The language table, ended by a row whose identifier is 0.
extern LanguageRow LanguageTable[];

void SetLanguageFolder(const QString& strFolder);
QString GetLanguageFolder();
// Marks the languages whose file lies in the folder (once per run unless bForce).
void ScanLanguageDlls(const QString& strFolder, bool bForce);
// Loads the language's file and makes it current; false when it is not present or cannot be loaded.
bool LoadLanguageDll(const QString& strFolder, LANGID nLangID);
// Drops the current language file: the program's own texts are used again.
void FreeLanguageDll();
// Chooses the interface language: the wanted one, else the system's, else English.
void SelectUiLanguage(LANGID nWanted);
void GetAvailableLanguages(std::vector<LANGID>& languages);
// The language's name in its own words, e.g. "Deutsch".
QString GetLanguageDisplayName(LANGID nLangID);
// Forgets the current language, the folder and the scan (for a second start in one process).
void ResetLanguages();

// The "Setting" dialog that chooses the interface language.
class CDlgLanguage : public QDialog {
    Q_OBJECT
public:
    explicit CDlgLanguage(QWidget* pParent = nullptr);
    void OnOK();
    void OnDefault();
    QComboBox* m_pList;
};
