// What the gateway link's tests put in place of the user: it records every message box, file dialog and
// dialog the studio would have shown, and answers them as the test says.
#pragma once

#include "ui_services.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

class RecordingUiBase : public IUiServices {
public:
    RecordingUiBase() { SetUiServices(this); }
    ~RecordingUiBase() override { SetUiServices(nullptr); }
    int MessageBox(QWidget*, unsigned nStringId, const QString& strText, Buttons, Icon) override {
        ids.push_back(nStringId);
        texts.push_back(strText);
        return nAnswer;
    }
    QString AskFileName(QWidget*, const FileDialog& dialog) override {
        asked.push_back(dialog);
        return strFileAnswer;
    }
    bool OpenUrl(const QUrl&) override { return true; }
    bool OpenDocument(const QString&) override { return true; }
    int RunProcess(const QString&, const QStringList&, QByteArray*, int) override { return -1; }
    int ExecDialog(QDialog& dialog) override {
        shown.push_back(dialog.objectName());
        return handler ? handler(dialog) : int(QDialog::Rejected);
    }
    void Beep() override {}

    std::vector<unsigned> ids;
    std::vector<QString> texts;
    std::vector<QString> shown;
    std::vector<FileDialog> asked;
    int nAnswer = IDOK;    // the message boxes' answer
    QString strFileAnswer; // the file dialogs' answer (empty: cancelled)
    std::function<int(QDialog&)> handler;
};

// Writes the widget's picture to the build's screenshot folder.
inline void ShootPicture(QWidget& widget, const char* pszFile) {
    QApplication::processEvents();
    const QString strDir =
        QDir(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(strDir);
    const QString strPath = QDir(strDir).filePath(QString::fromLatin1(pszFile));
    ASSERT_TRUE(widget.grab().save(strPath));
    EXPECT_GT(QFile(strPath).size(), 1000);
}
