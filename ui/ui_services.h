// What the studio shows the user outside its own windows (message boxes, file dialogs) and what it hands
// to the desktop (web pages, documents, other programs) goes through this one interface, so that tests
// replace it and read what would have been shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

class QDialog;
class QWidget;

class IUiServices {
public:
    enum Buttons { MB_OK, MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL };
    enum Icon { ICON_NONE, ICON_INFORMATION, ICON_WARNING, ICON_ERROR, ICON_QUESTION };
    // Answers, numbered as the classic dialog results.
    enum Answer { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

    struct FileDialog {
        bool bSave = false;
        QString strTitle;
        QString strDefaultExt; // without the dot
        QString strFileName;   // proposed file name
        QString strFolder;     // initial folder; empty: the current one
        QString strFilter;     // "Name (*.x)|*.x|All files (*.*)|*.*|"
        bool bOverwritePrompt = false;
    };

    virtual ~IUiServices() = default;

    // Shows a message; nStringId is the string table id the text was made from (0 when none).
    virtual int MessageBox(QWidget* pParent, unsigned nStringId, const QString& strText, Buttons buttons,
                           Icon icon) = 0;
    // The chosen path, or an empty text when the user cancelled.
    virtual QString AskFileName(QWidget* pParent, const FileDialog& dialog) = 0;
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Opens a document (a help file) with the desktop's default program; false when the desktop has no
    // program for the document's type.
    virtual bool OpenDocument(const QString& strPath) = 0;
    // Runs a program from an argument list (never through a shell) and waits at most nTimeoutMs;
    // gives its exit code, or -1 when it could not run or did not end in time.
    virtual int RunProcess(const QString& strProgram, const QStringList& args, QByteArray* pOutput,
                           int nTimeoutMs) = 0;
    // Runs a dialog modally and gives its result (QDialog::Accepted or Rejected). Tests fill in and
    // close the dialog instead of waiting for a user.
    virtual int ExecDialog(QDialog& dialog);
    // The desktop's default beep (a refused key, a refused address).
    virtual void Beep();
};

// The services in use: the Qt implementation unless a test has set its own (nullptr restores it).
IUiServices& UiServices();
void SetUiServices(IUiServices* pServices);

// A message box with the text of a string id, filled like printf with the given texts ("%s", "%d").
int MessageBoxId(QWidget* pParent, unsigned nStringId, const QStringList& args = {},
                 IUiServices::Buttons buttons = IUiServices::MB_OK,
                 IUiServices::Icon icon = IUiServices::ICON_NONE);

// "Name (*.x)|*.x|All files (*.*)|*.*|" as a Qt file dialog filter.
QString ToQtFileFilter(const QString& strFilter);
