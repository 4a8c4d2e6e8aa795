/*
 * Gives the print tests one shared application, a scripted answer to the print dialog and a page
 * count taken from the PDF bytes. PrintToPdf prints nothing itself: it stores an answer in
 * handler, which takes effect once a dialog is passed to it. PdfPageCount can then read the file
 * that the print job wrote.
 */
#include "print_support.h"

#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "gateway_print_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the printing and font plug-ins clean up after the exit handlers, and a destroyed
    // application would then be called back.
    static QApplication* pApp = new QApplication(argc, argv);
    return *pApp;
}

void RecordingUi::PrintToPdf(const QString& strPath) {
    // The path is captured by value because the handler runs after this call has returned.
    handler = [strPath](QDialog& dialog) {
        auto* pPrint = qobject_cast<QPrintDialog*>(&dialog);
        if (!pPrint)
            return int(QDialog::Rejected);
        pPrint->printer()->setOutputFormat(QPrinter::PdfFormat);
        pPrint->printer()->setOutputFileName(strPath);
        pPrint->printer()->setPageSize(QPageSize(QPageSize::A4));
        pPrint->printer()->setPageOrientation(QPageLayout::Portrait);
        return int(QDialog::Accepted);
    };
}

int PdfPageCount(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = file.readAll();
    if (!data.startsWith("%PDF"))
        return -1;
    // The lookahead leaves out page tree nodes: "/Type /Page" counts, "/Type /Pages" does not.
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page(?!s))"));
    int n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(data)); it.hasNext(); it.next())
        ++n;
    return n;
}

QString ScreenshotPath(const char* pszName) {
    const QString dir =
        QDir(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(QString::fromLatin1(pszName));
}
