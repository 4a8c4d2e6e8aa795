// A print job runs the print dialog, opens the printer and wraps the document; print units
// (print_unit.h) lay out its pages. Everything is measured in printer device pixels, origin at the top
// left of the printable area.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class QPainter;
class QPrintDialog;
class QPrinter;
class QWidget;

// Page numbers and the printable rectangle of a running job, shared with its print units.
struct GPrintInfo {
    int m_nCurPage = 1;
    int m_nMinPage = 1;
    int m_nMaxPage = 0xFFFF;
    QRect m_rectDraw;      // the whole printable page
    QString m_strPageDesc; // "Page %d" form of the page number text
    std::unique_ptr<QPrintDialog> m_pPD;
};

class GPrintJob {
public:
    // Results of Print.
    enum Result { PRINT_OK = 0, PRINT_CANCELLED = 1, PRINT_NO_PRINTER = 2, PRINT_NO_FILE = 3 };
    // Bits of m_dwFlags.
    enum Flags : unsigned { JOB_OWNS_SETTINGS = 1u, JOB_PAGE_OPEN = 2u };

    explicit GPrintJob(QWidget* pParent = nullptr);
    virtual ~GPrintJob();
    GPrintJob(const GPrintJob&) = delete;
    GPrintJob& operator=(const GPrintJob&) = delete;

    // Asks for the printer (unless the job prints directly), prints the document and gives a Result.
    int Print();
    // Shows the document in a print preview window, from which the user may print it.
    void Preview(QWidget* pParent);

    // The printer the job prints on (the settings the dialogs change).
    QPrinter* Printer() const { return m_pPrinter.get(); }

    // The dialog whose choices are used; none when the job prints without asking.
    virtual QPrintDialog* GetPrintDialog();
    virtual bool PreparePrintDialog(QPrintDialog* pDialog);
    virtual int DoPrintDialog(QPrintDialog* pDialog);
    // Asks for the output file when the PDF printer was chosen without one; false when cancelled.
    virtual bool GetPrintToFileName();
    virtual QPainter* CreatePrinterDC();
    virtual void OnBeginPrinting() {}
    // bKeep false: the next print starts with one copy again.
    virtual void ResetCopies(bool bKeep);
    virtual bool StartDocument();
    virtual void EndDocument(bool bAbort);
    virtual void BeginPrinting();
    virtual void ComputePageRect();
    // Margins inside the printable page, in device pixels; false: none.
    virtual bool GetMargins(QRect* pMargins);
    virtual void FillDocInfo();
    virtual void PrintBody() {}
    // Asks for a printer without page ranges or a selection and keeps it as the job's settings.
    virtual void UseDefaultPrinter();

    // Opens a page on the printer (the printer starts a new sheet for every page after the first).
    void StartPrinterPage();

    QPainter* m_pDC = nullptr;       // the painter on the printer while the document is open
    QPrinter* m_pSettings = nullptr; // the chosen printer; none until a dialog or UseDefaultPrinter chose it
    std::unique_ptr<GPrintInfo> m_pInfo;
    QRect m_rectDraw; // area available for rows
    QRect m_rectPage; // whole printable page
    QPoint m_ptCursor;
    unsigned m_dwFlags = 0;
    QString m_strTitle;      // document name shown by the printing system
    QString m_strOutputFile; // PDF file chosen for the output, empty otherwise
    int m_nPageCounter = 1;
    bool m_bPrinting = false;

protected:
    QWidget* m_pParent;

private:
    // Lays the document out on a printer that is already chosen (printing or previewing).
    bool RunDocument(QPrinter* pPrinter);

    std::unique_ptr<QPrinter> m_pPrinter;
    std::unique_ptr<QPainter> m_pPainter;
    int m_nPagesStarted = 0;
};
