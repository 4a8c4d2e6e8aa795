// What the print and chart tests share: the application, a recorder of what would have been shown, and
// the page count of a PDF file.
#pragma once

#include "../gateway/recording_ui.h"

#include <QApplication>
#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QPrinter;

QApplication& TestApp();

class RecordingUi : public RecordingUiBase {
public:
    // The user picks the PDF printer with this output file and confirms the print dialog.
    void PrintToPdf(const QString& strPath);
};

// The number of pages of a PDF file written by the printer (-1 when it cannot be read).
int PdfPageCount(const QString& strPath);

// Where the tests save their pictures: the build's screenshots folder.
QString ScreenshotPath(const char* pszName);
