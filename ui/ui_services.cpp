/*
 * Carries out message boxes, file dialogs, desktop opening and program runs with Qt, behind a
 * pointer that can be swapped at run time. Callers reach the current implementation through
 * UiServices(), which falls back to the built-in object while the pointer is null. MessageBoxId
 * takes the same route, so a replacement receives its messages too. File types written with bars
 * are converted by ToQtFileFilter before a dialog shows them.
 */
#include "ui_services.h"

#include "string_table.h"
#include "text_helpers.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>

namespace {

// A file dialog where the chosen file type gives the extension of a name typed without one, so that the
// file the list proposes, the overwrite question and the path returned are all about the file that will
// be written.
class CFileDialog : public QFileDialog {
public:
    CFileDialog(QWidget* pParent, const IUiServices::FileDialog& d)
        : QFileDialog(pParent, d.strTitle, d.strFolder, ToQtFileFilter(d.strFilter)),
          m_strDefaultExt(d.strDefaultExt) {
        setDefaultSuffix(d.strDefaultExt);
        // Keeps the suffix in step while the user switches types.
        connect(this, &QFileDialog::filterSelected, this, [this] { FollowFilter(); });
    }

    void accept() override {
        // Needed here as well, since the signal reports only a type the user picks, not the one
        // the dialog opened with.
        FollowFilter();
        // A name typed without an extension before the type was chosen may still have a file of another
        // type selected in the list: the name with the type's extension replaces it.
        QLineEdit* pEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Without that edit the text stays empty, which also keeps pEdit from being used below.
        const QString strTyped = pEdit ? pEdit->text().trimmed() : QString();
        // With suffix "log", a typed "plant" becomes "plant.log" while "plant.old" stays. Quoted
        // input is left alone, and so is the name of an existing folder, which is a place to go to
        // and not a file to write.
        if (acceptMode() == AcceptSave && !defaultSuffix().isEmpty() && !strTyped.isEmpty() &&
            !strTyped.contains(u'"') && QFileInfo(strTyped).suffix().isEmpty() &&
            !QFileInfo(directory().filePath(strTyped)).isDir())
            pEdit->setText(strTyped + u'.' + defaultSuffix());
        QFileDialog::accept();
    }

private:
    // Takes the first plain extension of the chosen type: "Logs (*.log *.txt)" gives "log". "*.*"
    // does not match, because \w excludes the asterisk, so the caller's default applies.
    void FollowFilter() {
        static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
        const QRegularExpressionMatch match = pattern.match(selectedNameFilter());
        setDefaultSuffix(match.hasMatch() ? match.captured(1) : m_strDefaultExt);
    }

    QString m_strDefaultExt;
};

class CQtUiServices : public IUiServices {
public:
    // The string id goes unused here; it matters only to other implementations of the interface.
    int MessageBox(QWidget* pParent, unsigned, const QString& strText, Buttons buttons, Icon icon) override {
        QMessageBox box(pParent);
        box.setWindowTitle(LoadString(AFX_IDS_APP_TITLE));
        box.setText(strText);
        switch (icon) {
        case ICON_INFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        case ICON_WARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case ICON_ERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case ICON_QUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case ICON_NONE:
            break;
        }
        switch (buttons) {
        case MB_OK:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        }
        // Qt numbers its buttons differently from Answer, so the result is translated; whatever is
        // not OK, Yes or No counts as Cancel.
        switch (box.exec()) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDCANCEL;
        }
    }

    QString AskFileName(QWidget* pParent, const FileDialog& d) override {
        CFileDialog dialog(pParent, d);
        dialog.setAcceptMode(d.bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Saving must accept a name that does not exist yet; opening must not.
        dialog.setFileMode(d.bSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // Qt's option is the negative of the flag, hence the inversion.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !d.bOverwritePrompt);
        if (!d.strFileName.isEmpty())
            dialog.selectFile(d.strFileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().first();
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool OpenDocument(const QString& strPath) override {
        // The desktop's opener runs in the background and cannot tell that no program shows the file:
        // ask first whether one is registered for the file's type.
        const QString strQuery = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        // Where the query tool is not installed, the check is skipped and opening is simply tried.
        if (!strQuery.isEmpty()) {
            QProcess query;
            query.start(strQuery, {QStringLiteral("query"), QStringLiteral("default"),
                                   QMimeDatabase().mimeTypeForFile(strPath).name()});
            // Only a query that ended normally and printed nothing proves that no program is
            // registered. A timeout or crash proves nothing, so the file is still handed to the
            // desktop. The caller is blocked for up to five seconds meanwhile.
            if (query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit &&
                query.readAllStandardOutput().trimmed().isEmpty())
                return false;
        }
        return QDesktopServices::openUrl(QUrl::fromLocalFile(strPath));
    }

    int RunProcess(const QString& strProgram, const QStringList& args, QByteArray* pOutput,
                   int nTimeoutMs) override {
        QProcess process;
        // Error output is merged in, so pOutput holds both streams.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(strProgram, args, QIODevice::ReadOnly);
        if (!process.waitForStarted(nTimeoutMs))
            return -1;
        const bool bEnded = process.waitForFinished(nTimeoutMs);
        // Read before the timeout is handled, so the caller also gets what a program printed
        // before it was stopped.
        if (pOutput)
            *pOutput = process.readAll();
        if (!bEnded) {
            process.kill();
            // Gives the killed program a moment to end before the QProcess is destroyed.
            process.waitForFinished(1000);
            return -1;
        }
        // A crashed program has no meaningful exit code, so it is reported as -1.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

CQtUiServices g_QtServices;
std::atomic<IUiServices*> g_pServices{nullptr};

} // namespace

// Has a body, unlike the pure methods, so an implementation overrides it only when it wants to
// handle dialogs differently.
int IUiServices::ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

void IUiServices::Beep() {
    QApplication::beep();
}

// The pointer is loaded once, so the null test and the returned object agree even if it is
// replaced in between.
IUiServices& UiServices() {
    IUiServices* p = g_pServices.load();
    return p ? *p : g_QtServices;
}

// Ownership is not taken: the object must stay alive until another one, or nullptr, is set.
void SetUiServices(IUiServices* pServices) {
    g_pServices = pServices;
}

// The id is passed along with the finished text, so an implementation can recognise a message
// whatever its wording.
int MessageBoxId(QWidget* pParent, unsigned nStringId, const QStringList& args, IUiServices::Buttons buttons,
                 IUiServices::Icon icon) {
    return UiServices().MessageBox(pParent, nStringId, FormatMessage(LoadString(nStringId), args), buttons,
                                   icon);
}

// Parts come in pairs of name and patterns: "Logs|*.log;*.txt|" becomes "Logs (*.log *.txt)".
QString ToQtFileFilter(const QString& strFilter) {
    const QStringList parts = strFilter.split(u'|');
    QStringList filters;
    // The closing bar leaves an empty last part without a partner; the i + 1 bound keeps it from
    // being read as a pair.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        QString patterns = parts[i + 1];
        // Qt separates patterns by spaces, not semicolons.
        patterns.replace(u';', u' ');
        if (name.isEmpty() || patterns.trimmed().isEmpty())
            continue;
        // A name that already has a parenthesis is used as it stands, so the patterns written
        // inside it are the ones that count.
        filters << (name.contains(u'(') ? name : name + QStringLiteral(" (") + patterns + u')');
    }
    return filters.join(QStringLiteral(";;"));
}
