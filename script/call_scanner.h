// Finds the function calls of a script that compiles: what the host check looks at instead of running it.
#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <vector>

struct ScriptScan {
    // A call of a plain name, Name(...) or new Name(...), or of a member of the global object,
    // window.Name(...).
    struct Call {
        QString strName;
        int nLine = 0; // zero based
        bool bOnWindow = false;
    };
    // A string literal passed as the code of setTimeout or setInterval, decoded.
    struct CodeText {
        QString strCode;
        int nLine = 0; // of the literal's start
    };

    std::vector<Call> calls;
    std::vector<CodeText> codeTexts;
    // The names the script declares or assigns anywhere: functions, parameters, variables, catch
    // variables and names assigned with "=".
    QSet<QString> declared;
};

// Scans a script text (line breaks LF, CR LF or CR). Text that would not compile gives a partial result.
ScriptScan ScanScriptCalls(QStringView text);

// The text of a zero-based line (without its line break); empty past the end.
QString ScriptLineText(QStringView text, int nLine);
