// Shared set-up of the model tests: a fresh instance registry, an empty event log, a zero tag count and
// a profile and program folder of the test's own.
#pragma once

#include "doc.h"
#include "event_log.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Readable test output for texts.
inline void PrintTo(const QString& text, std::ostream* pOut) {
    *pOut << '"' << text.toStdString() << '"';
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The texts of the lines logged since the last call.
    std::vector<CEventLogLine> TakeLog() { return DrainEventLog(); }
    QStringList TakeLogTexts();

    // Writes a file into the test's folder and gives its path.
    QString WriteFile(const QString& strName, const QByteArray& content);
    QByteArray ReadFile(const QString& strPath);

    QTemporaryDir m_Dir;
};

// A program folder with the repository's plug-in descriptions and the sample.
QString SourceDir();
QString ProgramDir();

// Every field of the project that the file carries, one line per object, for comparing two models.
QString DumpModel(const CDoc& doc);
