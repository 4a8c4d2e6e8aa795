// Every text of the studio in both languages: each string-table entry and each text a dialog asks for
// has its German form, and no dialog cuts a text or its caption, in English or in German.
#include "dialog_catalogue.h"

#include "languages.h"
#include "shell_support.h"
#include "studio_document.h"

#include "string_table.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QPrintDialog>
#include <QPrinter>
#include <QTranslator>

#include <gtest/gtest.h>

#include <set>

using namespace ombrelux::resources;

namespace {

QString GermanFile() {
    return QDir(ProgramFolder_()).filePath(QStringLiteral("Lang/de_DE.qm"));
}

// Qt's own classes ask for their texts under their class names (accessible names, error texts, layout
// direction); those are Qt's catalogue's, not the studio's. The studio's contexts are its classes ("C..."),
// "strings", "menu" and the plain "QDialog" of its shared OK and Cancel buttons.
bool IsQtContext(const char* pszContext) {
    const QByteArray context(pszContext);
    return context.size() > 1 && context[0] == 'Q' && QChar::isUpper(uchar(context[1])) && context != "QDialog";
}

// The German file, recording every text asked for that it leaves untranslated.
class MissingTexts : public QTranslator {
public:
    bool Load() { return m_German.load(GermanFile()); }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        QString text = m_German.translate(context, source, disambiguation, n);
        if (text.isEmpty() && source && *source && !IsQtContext(context))
            missing.insert(QStringLiteral("%1: \"%2\"").arg(QLatin1String(context), QString::fromUtf8(source)));
        return text;
    }
    bool isEmpty() const override { return false; }
    mutable std::set<QString> missing;

private:
    QTranslator m_German;
};

QString Lines(const std::set<QString>& lines) {
    return QStringList(lines.begin(), lines.end()).join(QLatin1Char('\n'));
}

} // namespace

TEST(GermanTexts, EveryStringTableEntryHasItsGermanForm) {
    QTranslator german;
    ASSERT_TRUE(german.load(GermanFile()));
    std::set<QString> missing;
    for (std::size_t i = 0; i < kStringCount; ++i) {
        const StringEntry& entry = kStringTable[i];
        if (*entry.text && TranslatedString(german, entry.id).isEmpty())
            missing.insert(QStringLiteral("%1 %2: \"%3\"")
                               .arg(entry.id)
                               .arg(QLatin1String(entry.name), QString::fromUtf8(entry.text)));
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " strings without German:\n" << Lines(missing).toStdString();
}

// The event log shows the studio's lines beside its other texts, so a line is a string-table entry (which
// has its German form, above) and never English prose written into a LogEvent call: every call of the
// studio's sources is read, and a text literal in it with two words in a row is reported.
TEST(GermanTexts, LogLinesComeFromTheStringTable) {
    static const QRegularExpression prose(QStringLiteral("[A-Za-z]{2,} [A-Za-z]{2,}"));
    QStringList found;
    for (const char* pszFolder : {"model", "ui", "grid", "gateway", "script", "discovery", "shell", "webservice"}) {
        QDirIterator files(QDir(SourceFolder()).filePath(QLatin1String(pszFolder)), {QStringLiteral("*.cpp")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString strSource = QString::fromUtf8(file.readAll());
            static const QRegularExpression call(QStringLiteral("\\bLogEvent\\s*\\("));
            for (auto match = call.globalMatch(strSource); match.hasNext();) {
                const qsizetype nStart = match.next().capturedEnd();
                // To the call's closing parenthesis, reading the literals in it.
                int nDepth = 1;
                for (qsizetype i = nStart; i < strSource.size() && nDepth > 0; ++i) {
                    const QChar c = strSource[i];
                    if (c == u'(') {
                        ++nDepth;
                    } else if (c == u')') {
                        --nDepth;
                    } else if (c == u'"') {
                        QString strLiteral;
                        for (++i; i < strSource.size() && strSource[i] != u'"'; ++i) {
                            if (strSource[i] == u'\\')
                                strLiteral += strSource[i++];
                            strLiteral += strSource[i];
                        }
                        if (strLiteral.contains(prose))
                            found << QStringLiteral("%1:%2: \"%3\"")
                                         .arg(QDir(SourceFolder()).relativeFilePath(file.fileName()))
                                         .arg(strSource.left(nStart).count(u'\n') + 1)
                                         .arg(strLiteral);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(found.isEmpty()) << "log lines without a German form:\n" << found.join(u'\n').toStdString();
}

// The German texts name a tag "Tag" (as most of them did), never also "Datenpunkt".
TEST(GermanTexts, OneWordForATag) {
    QFile file(QDir(SourceFolder()).filePath(QStringLiteral("resources/Lang/de_DE.ts")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList found;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains("<translation>") && line.contains("atenpunkt"))
            found << QString::fromUtf8(line.trimmed());
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// The print dialogs are Qt's own: they speak German through Qt's catalogue beside the studio's file.
TEST(GermanTexts, QtsPrintDialogSpeaksTheInterfaceLanguage) {
    EnsureApplication();
    struct Case {
        LANGID nLanguage;
        const char* pszPrint;
    };
    for (const Case& c : {Case{1031, "&Drucken"}, Case{1033, "&Print"}}) {
        ResetLanguages();
        SetLanguageFolder(QDir(ProgramFolder_()).filePath(QStringLiteral("Lang")) + QLatin1Char('/'));
        SelectUiLanguage(c.nLanguage);
        ASSERT_EQ(GetUiLanguage(), c.nLanguage);
        QPrinter printer;
        QPrintDialog dialog(&printer);
        QStringList texts;
        for (QAbstractButton* pButton : dialog.findChildren<QAbstractButton*>())
            texts << pButton->text();
        EXPECT_TRUE(texts.contains(QLatin1String(c.pszPrint))) << texts.join(QLatin1String(", ")).toStdString();
    }
    ResetLanguages();
}

class EveryDialog : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        EnsureApplication();
        ResetLanguages();
        if (GetParam()) {
            ASSERT_TRUE(m_German->Load());
            QCoreApplication::installTranslator(m_German.get());
            SetStringTranslator(m_German);
        }
        m_pDocument = OpenSampleProject(QDir(SourceFolder()).filePath(QStringLiteral("samples/Sample.omx")));
        ASSERT_NE(m_pDocument, nullptr);
    }
    void TearDown() override {
        QCoreApplication::removeTranslator(m_German.get());
        SetStringTranslator(nullptr);
    }

    TemporaryProfile m_Profile;
    RecordingUiServices m_Ui;
    std::shared_ptr<MissingTexts> m_German = std::make_shared<MissingTexts>();
    std::unique_ptr<CStudioDocument> m_pDocument;
};

TEST_P(EveryDialog, ShowsEveryTextWholeAndTranslated) {
    for (const DialogEntry& entry : DialogCatalogue()) {
        SCOPED_TRACE(entry.pszName);
        ShownDialog shown = entry.make(*m_pDocument);
        ASSERT_NE(shown.pDialog, nullptr);
        ShowAtItsSize(*shown.pDialog);
        const QStringList cut = CutTexts(*shown.pDialog);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        if (GetParam()) {
            // A standard button whose text nobody set shows Qt's English word.
            for (QAbstractButton* pButton : shown.pDialog->findChildren<QAbstractButton*>())
                EXPECT_FALSE(pButton->isVisible() && pButton->text() == QLatin1String("Cancel"));
        }
        shown.pDialog->hide();
    }
    if (GetParam()) {
        EXPECT_TRUE(m_German->missing.empty())
            << m_German->missing.size() << " texts without German:\n" << Lines(m_German->missing).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryDialog, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "German" : "English";
                         });
