#include "shell_support.h"

#include <QApplication>
#include <QSettings>

#include <cstdlib>

void EnsureApplication() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

TemporaryProfile::TemporaryProfile() {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Dir.path());
}

TemporaryProfile::~TemporaryProfile() = default;

QString ProgramFolder_() { return qEnvironmentVariable("OMBRELUX_PROGRAM_DIR"); }

QString SourceFolder() { return qEnvironmentVariable("OMBRELUX_SOURCE_DIR"); }
