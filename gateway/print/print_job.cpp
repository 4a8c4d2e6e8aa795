/*
 * Takes a print job from the choice of printer to the closed document. Print gathers the choices
 * through dialogs, while Preview skips them and draws again on each request of the preview window;
 * both end in RunDocument, which fixes the order of the overridable steps. The pages come from
 * PrintBody, which draws through m_pDC between StartDocument and EndDocument. m_pSettings and
 * m_pDC are borrowed pointers; m_pPrinter and m_pPainter own the job's printer and painter.
 */
#include "print_job.h"

#include "string_table.h"
#include "ui_services.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

GPrintJob::GPrintJob(QWidget* pParent)
    : m_pParent(pParent), m_pPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

GPrintJob::~GPrintJob() {
    if (m_pPainter && m_pPainter->isActive())
        m_pPainter->end();
}

int GPrintJob::Print() {
    // A new info block resets the page numbers and drops the dialog of an earlier run. It comes
    // first because GetPrintDialog stores its dialog there.
    m_pInfo = std::make_unique<GPrintInfo>();
    if (QPrintDialog* pDialog = GetPrintDialog()) {
        if (!PreparePrintDialog(pDialog))
            return PRINT_NO_PRINTER;
        if (DoPrintDialog(pDialog) != QDialog::Accepted)
            return PRINT_CANCELLED;
    }
    if (!GetPrintToFileName())
        return PRINT_NO_FILE;
    // A job without a dialog can arrive here with no printer chosen: GetPrintToFileName lets a
    // null m_pSettings pass, and this check turns it into PRINT_NO_PRINTER.
    if (!CreatePrinterDC() || !m_pSettings || !m_pSettings->isValid())
        return PRINT_NO_PRINTER;
    return RunDocument(m_pSettings) ? PRINT_OK : PRINT_NO_PRINTER;
}

void GPrintJob::Preview(QWidget* pParent) {
    m_pInfo = std::make_unique<GPrintInfo>();
    m_pSettings = m_pPrinter.get();
    QPrintPreviewDialog preview(m_pPrinter.get(), pParent);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    // The preview asks for the pages again whenever the page setup changes.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [this](QPrinter* pPrinter) {
        // Numbering starts over for each redraw; otherwise a second pass over a three-page
        // document would begin at page 4.
        m_pInfo->m_nCurPage = 1;
        m_nPageCounter = 1;
        CreatePrinterDC();
        RunDocument(pPrinter);
    });
    UiServices().ExecDialog(preview);
}

// ComputePageRect and FillDocInfo need m_pSettings, and the output format and file name must be
// set before StartDocument begins painting. When the start fails, the copy count is left as
// chosen.
bool GPrintJob::RunDocument(QPrinter* pPrinter) {
    m_pSettings = pPrinter;
    BeginPrinting();
    ComputePageRect();
    FillDocInfo();
    OnBeginPrinting();
    if (!StartDocument())
        return false;
    PrintBody();
    EndDocument(false);
    ResetCopies(false);
    return true;
}

QPrintDialog* GPrintJob::GetPrintDialog() {
    if (!m_pInfo)
        m_pInfo = std::make_unique<GPrintInfo>();
    if (!m_pInfo->m_pPD) {
        m_pInfo->m_pPD = std::make_unique<QPrintDialog>(m_pPrinter.get(), m_pParent);
        m_pInfo->m_pPD->setObjectName(QStringLiteral("PrintDialog"));
        m_pInfo->m_pPD->setOption(QAbstractPrintDialog::PrintSelection, false);
        m_pInfo->m_pPD->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    }
    return m_pInfo->m_pPD.get();
}

bool GPrintJob::PreparePrintDialog(QPrintDialog* pDialog) {
    if (pDialog->maxPage() < pDialog->minPage())
        pDialog->setMinMax(pDialog->minPage(), pDialog->minPage());
    // The upper page is the smaller of both limits: 65535 by default against a dialog maximum of
    // 10 gives 10.
    pDialog->setFromTo(m_pInfo->m_nMinPage, std::min(m_pInfo->m_nMaxPage, pDialog->maxPage()));
    m_pSettings = pDialog->printer();
    return true;
}

int GPrintJob::DoPrintDialog(QPrintDialog* pDialog) {
    const int nResult = UiServices().ExecDialog(*pDialog);
    if (nResult == QDialog::Accepted)
        m_pInfo->m_strPageDesc = LoadString(IDS_PAGE_NUMBER);
    return nResult;
}

bool GPrintJob::GetPrintToFileName() {
    if (!m_pSettings || m_pSettings->outputFormat() != QPrinter::PdfFormat ||
        !m_pSettings->outputFileName().isEmpty())
        return true;
    IUiServices::FileDialog dialog;
    dialog.bSave = true;
    dialog.strDefaultExt = QStringLiteral("pdf");
    dialog.strFilter = QStringLiteral("PDF (*.pdf)|*.pdf|");
    dialog.bOverwritePrompt = true;
    const QString strPath = UiServices().AskFileName(m_pParent, dialog);
    if (strPath.isEmpty())
        return false;
    m_strOutputFile = strPath;
    return true;
}

QPainter* GPrintJob::CreatePrinterDC() {
    if (!m_pSettings)
        return nullptr;
    if (!m_pPainter)
        m_pPainter = std::make_unique<QPainter>();
    m_pDC = m_pPainter.get();
    return m_pDC;
}

void GPrintJob::ResetCopies(bool bKeep) {
    if (!bKeep && m_pSettings)
        m_pSettings->setCopyCount(1);
}

bool GPrintJob::StartDocument() {
    // Opening the painter already provides the first page, so the count must be 0 for
    // StartPrinterPage to skip newPage once.
    m_nPagesStarted = 0;
    if (!m_pDC->begin(m_pSettings)) {
        ResetCopies(true);
        EndDocument(true);
        return false;
    }
    return true;
}

void GPrintJob::EndDocument(bool bAbort) {
    if (bAbort && m_pSettings)
        m_pSettings->abort();
    if (m_pDC && m_pDC->isActive())
        m_pDC->end();
    m_bPrinting = false;
}

void GPrintJob::BeginPrinting() {
    m_bPrinting = true;
}

void GPrintJob::ComputePageRect() {
    const QRect paint = m_pSettings->pageLayout().paintRectPixels(m_pSettings->resolution());
    // The rectangle is moved to the origin. m_pInfo keeps it without margins, while m_rectPage
    // loses them: 4800 by 6800 with margins of 100 leaves 4600 by 6600 starting at (100, 100).
    m_rectPage = QRect(QPoint(0, 0), paint.size());
    if (m_pInfo)
        m_pInfo->m_rectDraw = m_rectPage;
    QRect margins;
    if (GetMargins(&margins))
        m_rectPage.adjust(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    m_rectDraw = m_rectPage;
}

// An override must set the edges of the rectangle, which are read as four distances, not as a
// position and size.
bool GPrintJob::GetMargins(QRect*) {
    return false;
}

void GPrintJob::FillDocInfo() {
    m_pSettings->setDocName(m_strTitle);
    if (!m_strOutputFile.isEmpty()) {
        m_pSettings->setOutputFormat(QPrinter::PdfFormat);
        m_pSettings->setOutputFileName(m_strOutputFile);
    }
}

void GPrintJob::UseDefaultPrinter() {
    QPrintDialog dialog(m_pPrinter.get(), m_pParent);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // After a cancel m_pSettings keeps its former value, so a job that had no printer still has
    // none.
    if (UiServices().ExecDialog(dialog) == QDialog::Accepted) {
        m_pSettings = m_pPrinter.get();
        m_dwFlags |= JOB_OWNS_SETTINGS;
    }
}

void GPrintJob::StartPrinterPage() {
    if (m_nPagesStarted++ > 0 && m_pSettings)
        m_pSettings->newPage();
}
