// What the print and chart tests share: the application, a recorder of what would have been shown, and
// the page count of a PDF file.
#pragma once

#include "ui_services.h"

#include <QApplication>
#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QPrinter;

QApplication& TestApp();

class RecordingUi : public IUiServices {
public:
    RecordingUi() { SetUiServices(this); }
    ~RecordingUi() override { SetUiServices(nullptr); }
    int MessageBox(QWidget*, unsigned nStringId, const QString& strText, Buttons, Icon) override {
        ids.push_back(nStringId);
        texts.push_back(strText);
        return IDOK;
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

    // The user picks the PDF printer with this output file and confirms the print dialog.
    void PrintToPdf(const QString& strPath);

    std::vector<unsigned> ids;
    std::vector<QString> texts;
    std::vector<FileDialog> asked;
    std::vector<QString> shown;
    QString strFileAnswer; // the file dialogs' answer (empty: cancelled)
    std::function<int(QDialog&)> handler;
};

// The number of pages of a PDF file written by the printer (-1 when it cannot be read).
int PdfPageCount(const QString& strPath);

// Where the tests save their pictures: the build's screenshots folder.
QString ScreenshotPath(const char* pszName);
