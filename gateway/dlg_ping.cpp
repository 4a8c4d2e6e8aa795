/*
 * Runs ping as a child process and appends its output to a read-only text box. OnPingGateway logs
 * the command, starts the ping and then runs the dialog, whose event loop delivers the output. The
 * dialog owns the process, so destroying the dialog also ends a ping that still runs.
 */
#include "dlg_ping.h"

#include "console_process.h"
#include "dialog_helpers.h"
#include "event_log.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

QString g_strPingProgram = QStringLiteral("ping");

// Hands every piece of output to the dialog as it arrives.
class CPingProcess : public CConsoleProcess {
public:
    explicit CPingProcess(std::function<void(const QString&)> append) : m_Append(std::move(append)) {}
    // Stopped here, while m_Append and the overrides still exist, because Stop may pass on a last
    // piece of output.
    ~CPingProcess() override { Stop(); }

protected:
    void OnStdOut(const QString& strText) override { m_Append(strText); }
    void OnStdErr(const QString& strText) override { m_Append(strText); }

private:
    std::function<void(const QString&)> m_Append;
};

} // namespace

QString PingProgram() {
    return g_strPingProgram;
}

void SetPingProgram(const QString& strProgram) {
    g_strPingProgram = strProgram;
}

QStringList PingArguments(const QString& strAddress) {
    return {QStringLiteral("-c"), QStringLiteral("4"), QStringLiteral("--"), strAddress};
}

CDlgPing::CDlgPing(const QString& strOutput, QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("DlgPing"));
    setWindowTitle(tr("Ping Gateway"));
    m_pOutput = new QPlainTextEdit(this);
    m_pOutput->setObjectName(QStringLiteral("1076"));
    m_pOutput->setReadOnly(true);
    m_pOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pOutput->setPlainText(strOutput);
    m_pOutput->setMinimumSize(560, 260);

    auto* pOK = new QPushButton(tr("OK"), this);
    pOK->setObjectName(QStringLiteral("1"));
    pOK->setDefault(true);
    connect(pOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(pOK);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pOutput, 1);
    pLayout->addLayout(pButtons);
}

// Members go before the QWidget base deletes its child widgets, so m_pOutput is still there for
// output that arrives while the process is being stopped.
CDlgPing::~CDlgPing() = default;

void CDlgPing::StartPing(const QString& strAddress) {
    m_pProcess = std::make_unique<CPingProcess>([this](const QString& strText) {
        // Text goes in at the cursor, which the user may have moved by clicking. Inserting at the
        // end also joins a line that came in two pieces, where appendPlainText would begin a new
        // paragraph.
        m_pOutput->moveCursor(QTextCursor::End);
        m_pOutput->insertPlainText(strText);
        m_pOutput->ensureCursorVisible();
    });
    // The result is not needed: a failed start reaches the text box through OnStdErr.
    m_pProcess->Start(PingProgram(), PingArguments(strAddress));
}

bool CDlgPing::IsPinging() const {
    return m_pProcess && m_pProcess->IsRunning();
}

QString CDlgPing::Output() const {
    return m_pOutput->toPlainText();
}

void OnPingGateway(QWidget* pParent, const QString& strAddress) {
    const QStringList args = PingArguments(strAddress);
    LogEvent(LOG_INFORMATION, CConsoleProcess::CommandLine(PingProgram(), args));
    CDlgPing dialog(QString(), pParent);
    dialog.StartPing(strAddress);
    RunDialog(dialog);
}
