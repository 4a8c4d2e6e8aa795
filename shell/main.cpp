/*
 * Runs either a console command that sets a login account or the windowed application, whose event
 * loop runs between InitInstance and ExitInstance.
 */
#include "accounts.h"
#include "studio_app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // ombrelux --set-account service|administrator USER: sets a login account, without a window.
    if (argc >= 2 && std::strcmp(argv[1], "--set-account") == 0) {
        QCoreApplication application(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ombrelux-Korvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Ombrelux"));
        // mid(2) drops the program name and the switch, so "--set-account service USER" passes on
        // "service" and "USER".
        return RunSetAccountCommand(QCoreApplication::arguments().mid(2), stdin, stdout, stderr);
    }
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ombrelux-Korvane"));
    QApplication::setApplicationName(QStringLiteral("Ombrelux"));
    if (!theApp.InitInstance(QApplication::arguments().mid(1), QApplication::applicationDirPath()))
        return 1;
    const int nResult = QApplication::exec();
    // Runs only once the event loop has ended; a failed InitInstance returns 1 without it.
    theApp.ExitInstance();
    return nResult;
}
