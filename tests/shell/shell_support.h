// Test support for the studio shell: a QApplication on the offscreen platform, a temporary profile and a
// recording stand-in for the UI services.
#pragma once

#include "ui_services.h"

#include <QTemporaryDir>

#include <QDialog>

#include <deque>
#include <functional>
#include <vector>

// Creates the one QApplication of the test program.
void EnsureApplication();

// Chooses the platform of a test program before its QApplication is made; true when it chose one, false
// for the offscreen platform. A test program that needs another installs its own during static
// initialisation.
using PlatformSetup = bool (*)();
void InstallPlatformSetup(PlatformSetup pSetup);

// Points the profile at a fresh temporary folder for the lifetime of the object.
class TemporaryProfile {
public:
    TemporaryProfile();
    ~TemporaryProfile();
    QString Folder() const { return m_Dir.path(); }

private:
    QTemporaryDir m_Dir;
};

// Records what would have been shown and answers from queues.
class RecordingUiServices : public IUiServices {
public:
    struct Message {
        unsigned nStringId;
        QString strText;
    };
    RecordingUiServices() { SetUiServices(this); }
    ~RecordingUiServices() override { SetUiServices(nullptr); }

    int MessageBox(QWidget*, unsigned nStringId, const QString& strText, Buttons, Icon) override {
        messages.push_back({nStringId, strText});
        if (answers.empty())
            return IDOK;
        int n = answers.front();
        answers.pop_front();
        return n;
    }
    QString AskFileName(QWidget*, const FileDialog& dialog) override {
        dialogs.push_back(dialog);
        if (fileNames.empty())
            return {};
        QString s = fileNames.front();
        fileNames.pop_front();
        return s;
    }
    bool OpenUrl(const QUrl& url) override {
        urls.push_back(url);
        return true;
    }
    bool OpenDocument(const QString& strPath) override {
        documents.push_back(strPath);
        return documentsOpen;
    }
    int RunProcess(const QString&, const QStringList&, QByteArray*, int) override { return -1; }
    // A dialog is answered by the handler (which may fill it in and accept it), else cancelled.
    int ExecDialog(QDialog& dialog) override {
        shownDialogs.push_back(dialog.objectName());
        return dialogHandler ? dialogHandler(dialog) : int(QDialog::Rejected);
    }
    void Beep() override { ++beeps; }

    std::vector<Message> messages;
    std::deque<int> answers;
    std::vector<FileDialog> dialogs;
    std::deque<QString> fileNames;
    std::vector<QUrl> urls;
    std::vector<QString> documents;
    bool documentsOpen = true; // false: the desktop has no program for the documents
    std::vector<QString> shownDialogs;
    std::function<int(QDialog&)> dialogHandler;
    int beeps = 0;
};

// The folders of the build and the sources.
QString ProgramFolder_();
QString SourceFolder();
