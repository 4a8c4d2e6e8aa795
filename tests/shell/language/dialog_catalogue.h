// Every dialog the studio builds, made over the sample project so that each shows what a user sees:
// the language check walks them all in every language, and the gallery program shows one of them on a
// desktop for the pictures in docs/images.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CStudioDocument;

// A dialog to look at; some are pages or sheets of another dialog, which then is the owner.
struct ShownDialog {
    std::unique_ptr<QObject> pOwner;
    QDialog* pDialog = nullptr;
};

struct DialogEntry {
    const char* pszName;
    std::function<ShownDialog(CStudioDocument&)> make;
};

// The sample project opened for the dialogs; the gateway address points at a closed loopback port, so
// that a dialog that calls the gateway fails at once and nothing leaves the machine.
std::unique_ptr<CStudioDocument> OpenSampleProject(const QString& strSample);

const std::vector<DialogEntry>& DialogCatalogue();

// Shows the dialog at its own size and lets it settle.
void ShowAtItsSize(QDialog& dialog);

// The texts of the dialog's labels, buttons, check boxes, group boxes and tabs that are wider than
// their widget, and its caption when the dialog is narrower than its caption beside the window
// buttons; one line each.
QStringList CutTexts(QDialog& dialog);
