/*
 * Supplies the entry point of the test programs, which settles the Qt platform before it makes the
 * application and runs the tests, and the helpers for the profile and the folders.
 */
#include "shell_support.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

PlatformSetup& InstalledPlatformSetup() {
    // A function-local static exists from its first use, so a setup installed by another file's
    // static initialiser is not overwritten later.
    static PlatformSetup pSetup = nullptr;
    return pSetup;
}

void InstallPlatformSetup(PlatformSetup pSetup) {
    InstalledPlatformSetup() = pSetup;
}

// The test programs' own entry point: the QApplication lives exactly as long as the tests run.
int main(int argc, char** argv) {
    const PlatformSetup pSetup = InstalledPlatformSetup();
    if (!pSetup || !pSetup())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Nothing is left to do here, because main makes the QApplication before the first test runs.
void EnsureApplication() {}

TemporaryProfile::TemporaryProfile() {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Dir.path());
}

TemporaryProfile::~TemporaryProfile() = default;

QString ProgramFolder_() {
    return qEnvironmentVariable("OMBRELUX_PROGRAM_DIR");
}

QString SourceFolder() {
    return qEnvironmentVariable("OMBRELUX_SOURCE_DIR");
}
