// "Ping Gateway": the output of the system's ping against a gateway address, shown as it comes.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QPlainTextEdit;
class CConsoleProcess;

class CDlgPing : public QDialog {
    Q_OBJECT
public:
    // Shows a text that is already complete.
    explicit CDlgPing(const QString& strOutput, QWidget* pParent = nullptr);
    ~CDlgPing() override;

    // Runs the ping of the address and appends its output while it runs; ends it when the dialog closes.
    void StartPing(const QString& strAddress);
    bool IsPinging() const;
    QString Output() const;

private:
    QPlainTextEdit* m_pOutput;
    std::unique_ptr<CConsoleProcess> m_pProcess;
};

// The ping program (the system's "ping"; tests put a stand-in in its place) and its arguments: four
// echo requests, and the address after "--" so that it is never read as an option.
QString PingProgram();
void SetPingProgram(const QString& strProgram);
QStringList PingArguments(const QString& strAddress);

// The Ping button of the gateway dialogs: logs the command line and shows the dialog with the output.
void OnPingGateway(QWidget* pParent, const QString& strAddress);
