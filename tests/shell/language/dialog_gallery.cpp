// Shows one dialog of the studio over the sample project, in a language, for the pictures in docs/images:
//   dialog_gallery <dialog> <language folder> <LANGID> <sample project>
// with <dialog> a name of the dialog catalogue; "list" prints the names.
#include "dialog_catalogue.h"

#include "languages.h"
#include "studio_document.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString strName = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (strName == QLatin1String("list") || argc < 5) {
        for (const DialogEntry& entry : DialogCatalogue())
            std::printf("%s\n", entry.pszName);
        return argc < 5 && strName != QLatin1String("list") ? 2 : 0;
    }
    const QString strFolder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/');
    SetLanguageFolder(strFolder);
    SelectUiLanguage(static_cast<LANGID>(QString::fromLocal8Bit(argv[3]).toUInt()));
    std::unique_ptr<CStudioDocument> pDocument = OpenSampleProject(QString::fromLocal8Bit(argv[4]));
    if (!pDocument)
        return 1;
    for (const DialogEntry& entry : DialogCatalogue()) {
        if (strName == QLatin1String(entry.pszName)) {
            ShownDialog shown = entry.make(*pDocument);
            ShowAtItsSize(*shown.pDialog);
            return shown.pDialog->exec();
        }
    }
    return 2;
}
