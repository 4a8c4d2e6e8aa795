#include "studio_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ombrelux-Korvane"));
    QApplication::setApplicationName(QStringLiteral("Ombrelux"));
    if (!theApp.InitInstance(QApplication::arguments().mid(1), QApplication::applicationDirPath()))
        return 1;
    const int nResult = QApplication::exec();
    theApp.ExitInstance();
    return nResult;
}
