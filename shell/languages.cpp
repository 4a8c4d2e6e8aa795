/*
 * Chooses the language of the studio's texts from translation files in one folder.
 * ScanLanguageDlls marks the table rows whose file is there, LoadLanguageDll installs the file of
 * a marked row, and SelectUiLanguage calls both, trying the system's language and then US English
 * when the wanted one does not load. The folder, the scan flag, the marks in the table and the
 * installed translators are global state that these functions share. SetLanguageFolder must come
 * before the first SelectUiLanguage, because the scan runs once unless it is forced. The dialog
 * lists the marked rows, switches the language at once and stores the choice in the profile.
 */
#include "languages.h"

#include "profile.h"
#include "string_table.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

// Code pages and locale names of rows that named another language's are corrected here: en_US 1252
// (not 1233), zh_CN 936 (not 2052), bg_BG "bulgarian" (not "hun"), sl_SI "slovenian" (not "slovak").
LanguageRow LanguageTable[] = {
    {14337, "", 0, "ar_AE", 1256, "windows-1256"},
    {1069, "", 0, "ba_BA", 1252, "windows-1252"},
    {1026, "bulgarian", 0, "bg_BG", 1251, "windows-1251"},
    {1027, "", 0, "ca_ES", 1252, "windows-1252"},
    {1029, "czech", 0, "cz_CZ", 1250, "windows-1250"},
    {1030, "danish", 0, "da_DK", 1252, "windows-1252"},
    {1031, "german", 0, "de_DE", 1252, "windows-1252"},
    {1032, "greek", 0, "el_GR", 1253, "windows-1253"},
    {1033, "english", 0, "en_US", 1252, "windows-1252"},
    {1034, "spanish", 0, "es_ES_T", 1252, "windows-1252"},
    {2305, "spanish", 0, "es_AS", 1252, "windows-1252"},
    {1061, "", 0, "et_EE", 1257, "windows-1257"},
    {1035, "finnish", 0, "fi_FI", 1252, "windows-1252"},
    {1036, "french", 0, "fr_FR", 1252, "windows-1252"},
    {1150, "french", 0, "fr_BR", 1252, "windows-1252"},
    {1037, "", 0, "he_IL", 1255, "windows-1255"},
    {1038, "hungarian", 0, "hu_HU", 1250, "windows-1250"},
    {1040, "italian", 0, "it_IT", 1252, "windows-1252"},
    {1041, "japanese", 0, "jp_JP", 932, "shift_jis"},
    {1042, "korean", 0, "ko_KR", 949, "euc-kr"},
    {1063, "", 0, "lt_LT", 1257, "windows-1257"},
    {1062, "", 0, "lv_LV", 1257, "windows-1257"},
    {1082, "mt", 0, "mt_MT", 1254, "windows-1254"},
    {1044, "nor", 0, "nb_NO", 1252, "windows-1252"},
    {2068, "non", 0, "nn_NO", 1252, "windows-1252"},
    {1043, "dutch", 0, "nl_NL", 1252, "windows-1252"},
    {1045, "polish", 0, "pl_PL", 1250, "windows-1250"},
    {1046, "ptb", 0, "pt_BR", 1252, "windows-1252"},
    {2070, "ptg", 0, "pt_PT", 1252, "windows-1252"},
    {1048, "", 0, "ro_RO", 1250, "windows-1250"},
    {1049, "russian", 0, "ru_RU", 1251, "windows-1251"},
    {1060, "slovenian", 0, "sl_SI", 1250, "windows-1250"},
    {1052, "", 0, "sq_AL", 1252, "windows-1252"},
    {1053, "swedish", 0, "sv_SE", 1252, "windows-1252"},
    {1055, "turkish", 0, "tr_TR", 1254, "windows-1254"},
    {1058, "", 0, "ua_UA", 1251, "windows-1251"},
    {2052, "chs", 0, "zh_CN", 936, "gb2312"},
    {1028, "cht", 0, "zh_TW", 950, "big5"},
    {1066, "", 0, "vi_VN", 1258, "windows-1258"},
    {0, "", 0, "", 0, ""},
};

namespace {

QString g_strFolder;
bool g_bScanned = false;
// Shared because Install gives the same pointer to the string table.
std::shared_ptr<QTranslator> g_pTranslator; // the current language file; null: the program's own texts
std::unique_ptr<QTranslator> g_pQtTranslator; // Qt's catalogue of the current language, when present

// The row with id 0 ends the table, so looking up 0 finds nothing.
const LanguageRow* FindRow(LANGID nLangID) {
    for (const LanguageRow* r = LanguageTable; r->nLangID != 0; ++r)
        if (r->nLangID == nLangID)
            return r;
    return nullptr;
}

// Changes the translator in Qt and in the string table together, so that widget texts and string
// table texts stay in one language.
void Install(std::shared_ptr<QTranslator> pTranslator) {
    // The old translator is taken out of Qt before the assignment below can release it.
    if (g_pTranslator)
        QCoreApplication::removeTranslator(g_pTranslator.get());
    g_pTranslator = std::move(pTranslator);
    if (g_pTranslator)
        QCoreApplication::installTranslator(g_pTranslator.get());
    ombrelux::resources::SetStringTranslator(g_pTranslator);
}

// Qt's own dialogs (printing, print preview) take their texts from Qt's catalogue of the language,
// "qtbase_<language>.qm" beside the studio's file. Installed before the studio's file, which Qt asks
// first, so that the studio's own texts always win.
void InstallQtCatalogue(const QString& strFolder, const char* pszBase) {
    if (g_pQtTranslator) {
        QCoreApplication::removeTranslator(g_pQtTranslator.get());
        g_pQtTranslator.reset();
    }
    // A null base name just unloads, which is how FreeLanguageDll uses it.
    if (!pszBase)
        return;
    auto pCatalogue = std::make_unique<QTranslator>();
    // The part before the first underscore names the catalogue: "de_DE" gives "qtbase_de.qm".
    const QString strLanguage = QString::fromLatin1(pszBase).section(u'_', 0, 0).toLower();
    // Failing to load the catalogue is not an error: Qt's dialogs keep their built-in texts and
    // the studio's own file is still installed.
    if (pCatalogue->load(QDir(strFolder).filePath(QStringLiteral("qtbase_%1.qm").arg(strLanguage)))) {
        QCoreApplication::installTranslator(pCatalogue.get());
        g_pQtTranslator = std::move(pCatalogue);
    }
}

// The table's language of the system locale: the row whose base name is the locale's name, else the
// first row of the same language.
LANGID SystemLanguage() {
    const QString strName = QLocale::system().name(); // e.g. "de_DE"
    const QString strLanguage = strName.section(u'_', 0, 0);
    // Remembers the first row with the same language part while the loop looks on for an exact
    // match. "de_AT" has no row of its own and ends at 1031; "es_ES" differs from "es_ES_T" and
    // ends at 1034 through its "es" part. The result is 0 when no row fits.
    LANGID nSameLanguage = 0;
    for (const LanguageRow* r = LanguageTable; r->nLangID != 0; ++r) {
        const QString strBase = QString::fromLatin1(r->pszBase);
        if (strBase.compare(strName, Qt::CaseInsensitive) == 0)
            return r->nLangID;
        if (!nSameLanguage && strBase.section(u'_', 0, 0).compare(strLanguage, Qt::CaseInsensitive) == 0)
            nSameLanguage = r->nLangID;
    }
    return nSameLanguage;
}

} // namespace

void SetLanguageFolder(const QString& strFolder) {
    g_strFolder = strFolder;
}

QString GetLanguageFolder() {
    return g_strFolder;
}

// Sets bPresent but does not clear it, so a forced scan picks up new files and keeps the marks of
// files removed since. Files whose name matches no row, such as Qt's catalogues, are passed over.
void ScanLanguageDlls(const QString& strFolder, bool bForce) {
    if (g_bScanned && !bForce)
        return;
    g_bScanned = true;
    const QStringList files = QDir(strFolder).entryList({QStringLiteral("*.qm")}, QDir::Files);
    for (const QString& strFile : files) {
        // Cuts the three characters of ".qm": "de_DE.qm" becomes "de_DE".
        const QString strBase = strFile.left(strFile.size() - 3);
        for (LanguageRow* r = LanguageTable; r->nLangID != 0; ++r)
            if (strBase.compare(QString::fromLatin1(r->pszBase), Qt::CaseInsensitive) == 0)
                r->bPresent = 1;
    }
}

// Needs a scan beforehand: a row not marked present is refused, and the installed translators are
// left alone. A failure further down comes after FreeLanguageDll and leaves no language file
// installed.
bool LoadLanguageDll(const QString& strFolder, LANGID nLangID) {
    const LanguageRow* r = FindRow(nLangID);
    if (!r || !r->bPresent)
        return false;
    // The file may differ from the base name in letter case.
    const QDir dir(strFolder);
    QString strPath;
    for (const QString& strFile : dir.entryList({QStringLiteral("*.qm")}, QDir::Files))
        if (strFile.compare(QString::fromLatin1(r->pszBase) + QStringLiteral(".qm"), Qt::CaseInsensitive) ==
            0)
            strPath = dir.filePath(strFile);
    FreeLanguageDll();
    auto pTranslator = std::make_shared<QTranslator>();
    // strPath is empty when the file has gone since the scan.
    if (strPath.isEmpty() || !pTranslator->load(strPath))
        return false;
    InstallQtCatalogue(strFolder, r->pszBase);
    Install(std::move(pTranslator));
    return true;
}

void FreeLanguageDll() {
    Install(nullptr);
    InstallQtCatalogue(QString(), nullptr);
}

// Tries the wanted language, then the system's, then US English; 0 starts with the system's. Take
// 1036 wanted, no French file, and a German system with its file present: 1036 is refused, 1031
// loads and becomes the UI language.
void SelectUiLanguage(LANGID nWanted) {
    SetUiLanguage(nWanted);
    ScanLanguageDlls(g_strFolder, false);
    if (nWanted == 0 || !LoadLanguageDll(g_strFolder, nWanted)) {
        const LANGID nSystem = SystemLanguage();
        if (nSystem != 0 && LoadLanguageDll(g_strFolder, nSystem)) {
            SetUiLanguage(nSystem);
        } else {
            LoadLanguageDll(g_strFolder, LANGID_ENGLISH_US);
            SetUiLanguage(LANGID_ENGLISH_US);
        }
    }
    // A file without the marker string is not a usable language.
    if (!g_pTranslator ||
        ombrelux::resources::TranslatedString(*g_pTranslator, IDS_LANGUAGE_MARKER).isEmpty()) {
        // The order of the two tests matters: TranslatedString needs g_pTranslator, which a
        // successful load has just set. If the English file does not load or lacks the marker,
        // unloading brings back the program's own texts.
        if (!LoadLanguageDll(g_strFolder, LANGID_ENGLISH_US) ||
            ombrelux::resources::TranslatedString(*g_pTranslator, IDS_LANGUAGE_MARKER).isEmpty())
            FreeLanguageDll();
        // US English is the id both for the English file and for the program's own texts.
        SetUiLanguage(LANGID_ENGLISH_US);
    }
}

// Appends in table order without clearing the vector, and finds nothing before a scan has marked
// the rows.
void GetAvailableLanguages(std::vector<LANGID>& languages) {
    for (const LanguageRow* r = LanguageTable; r->nLangID != 0; ++r)
        if (r->bPresent)
            languages.push_back(r->nLangID);
}

QString GetLanguageDisplayName(LANGID nLangID) {
    const LanguageRow* r = FindRow(nLangID);
    if (!r)
        return {};
    // The first two parts form the locale name, so "es_ES_T" is looked up as "es_ES".
    QString strName = QLocale(QString::fromLatin1(r->pszBase).section(u'_', 0, 1)).nativeLanguageName();
    if (strName.isEmpty())
        strName = QString::fromLatin1(r->pszBase);
    return strName.left(128);
}

// Also clears the scan flag and the marks, so the next ScanLanguageDlls reads its folder even when
// not forced.
void ResetLanguages() {
    FreeLanguageDll();
    g_strFolder.clear();
    g_bScanned = false;
    SetUiLanguage(0);
    for (LanguageRow* r = LanguageTable; r->nLangID != 0; ++r)
        r->bPresent = 0;
}

CDlgLanguage::CDlgLanguage(QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("DlgLanguage"));
    setWindowTitle(QCoreApplication::translate("CDlgLanguage", "Setting"));
    auto* pLabel = new QLabel(QCoreApplication::translate("CDlgLanguage", "Language:"), this);
    m_pList = new QComboBox(this);
    m_pList->setObjectName(QStringLiteral("1001"));
    auto* pOK = new QPushButton(QCoreApplication::translate("CDlgLanguage", "OK"), this);
    auto* pCancel = new QPushButton(QCoreApplication::translate("CDlgLanguage", "Cancel"), this);
    auto* pDefault = new QPushButton(QCoreApplication::translate("CDlgLanguage", "Default"), this);
    pOK->setObjectName(QStringLiteral("1"));
    pCancel->setObjectName(QStringLiteral("2"));
    pDefault->setObjectName(QStringLiteral("1003"));
    pOK->setDefault(true);
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(pLabel);
    pRow->addWidget(m_pList, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(pOK);
    pButtons->addWidget(pCancel);
    pButtons->addWidget(pDefault);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pRow);
    pLayout->addLayout(pButtons);
    connect(pOK, &QPushButton::clicked, this, &CDlgLanguage::OnOK);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pDefault, &QPushButton::clicked, this, &CDlgLanguage::OnDefault);

    std::vector<LANGID> languages;
    GetAvailableLanguages(languages);
    for (LANGID nLangID : languages) {
        // The language id travels as the item's data, which OnOK reads back, so two items may show
        // the same name.
        m_pList->addItem(GetLanguageDisplayName(nLangID), nLangID);
        // When the current language is not in the list, the combo box stays on its first item.
        if (nLangID == GetUiLanguage())
            m_pList->setCurrentIndex(m_pList->count() - 1);
    }
}

void CDlgLanguage::OnOK() {
    // An empty list or an unchanged choice closes as Rejected, so Accepted tells the caller that a
    // new language was chosen.
    if (m_pList->currentIndex() < 0 || m_pList->currentData().toInt() == GetUiLanguage()) {
        reject();
        return;
    }
    const auto nLangID = static_cast<LANGID>(m_pList->currentData().toUInt());
    SelectUiLanguage(nLangID);
    // The chosen id is stored, even when SelectUiLanguage fell back to another language.
    WriteProfileInt(QStringLiteral("Setting"), QStringLiteral("Language"), nLangID);
    accept();
}

// The default is US English, not the system's language, and it need not be in the list. When it is
// already in use the dialog closes as Rejected and the profile is not written.
void CDlgLanguage::OnDefault() {
    if (GetUiLanguage() == LANGID_ENGLISH_US) {
        reject();
        return;
    }
    SelectUiLanguage(LANGID_ENGLISH_US);
    WriteProfileInt(QStringLiteral("Setting"), QStringLiteral("Language"), LANGID_ENGLISH_US);
    accept();
}
