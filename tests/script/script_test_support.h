// Shared set-up of the script editor tests.
#pragma once

#include "shell_support.h"

#include "doc.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* pOut) {
    *pOut << '"' << text.toStdString() << '"';
}

// The program folder of the build (with FunctionConfig.xml), a temporary profile, recorded message boxes
// and a fresh instance registry, for the lifetime of the object.
class ScriptTestEnvironment {
public:
    ScriptTestEnvironment();
    ~ScriptTestEnvironment();

    TemporaryProfile profile;
    RecordingUiServices ui;
};

// Text and caret of a Scintilla control.
class QsciScintillaBase;
QString EditorText(QsciScintillaBase* pEditor);
long EditorCaret(QsciScintillaBase* pEditor);
void SetEditorText(QsciScintillaBase* pEditor, const QString& strText);
