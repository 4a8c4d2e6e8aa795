/*
 * Shows the gateway's memory figures and sends it system commands. A timer asks for the figures
 * with background calls that give way to the user's, while the buttons start user calls described
 * by the rows of one table. Each call does its blocking part on the bar's worker and returns a
 * function that fills fields or writes log lines on the main thread. Service mode swaps labels,
 * actions and log texts through the same table.
 */
#include "page_system.h"

#include "event_log.h"
#include "string_table.h"
#include "ui_services.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// The addressee that the gateway's system commands carry.
constexpr char kFirmware[] = "Lintmoor";
// Shared by the reboot button and by the reboot that follows some service commands.
constexpr int kRebootAction = 1;

// One command of the page: its button, and what it does in normal and in service mode.
struct CSystemCommand {
    const char* pButton;
    const char* pLabel;
    const char* pServiceLabel; // null: the same as in normal mode
    unsigned nQuestion;        // 0: sent without asking
    int nAction;
    unsigned nSucceed, nFailed;
    // Service mode: the action, its log texts (null: the ids above) and whether a reboot follows.
    int nServiceAction;
    const char* pServiceSucceed;
    const char* pServiceFailed;
    bool bServiceReboot;
};

// OnCommand and the constructor index this table by ECommand, so the rows must keep the order of
// that enum. Labels are only marked for translation here and pass through tr() when the buttons
// are made. The table lives as long as the program, which lets calls keep references to its rows.
const CSystemCommand kCommands[CPageSystem::CMD_COUNT] = {
    {"1017", QT_TRANSLATE_NOOP("CPageSystem", "Reboot GateWay"), nullptr, 0, kRebootAction,
     IDS_REBOOT_SUCCEED, IDS_REBOOT_FAILED, kRebootAction, nullptr, nullptr, false},
    {"1016", QT_TRANSLATE_NOOP("CPageSystem", "Delete Config File"),
     QT_TRANSLATE_NOOP("CPageSystem", "Close ActiveAysnc"), IDS_DELETE_CONFIG_QUESTION, 2,
     IDS_DELETE_CONFIG_SUCCEED, IDS_DELETE_CONFIG_FAILED, 4, "Succeed to Close RuredoDurar",
     "Failed to Close RuredoDurar", true},
    {"1018", QT_TRANSLATE_NOOP("CPageSystem", "Recover Config File"),
     QT_TRANSLATE_NOOP("CPageSystem", "Open ActiveAysnc"), IDS_RECOVER_CONFIG_QUESTION, 3,
     IDS_RECOVER_CONFIG_SUCCEED, IDS_RECOVER_CONFIG_FAILED, 5, "Succeed to Open RuredoDurar",
     "Failed to Open RuredoDurar", true},
    {"1007", QT_TRANSLATE_NOOP("CPageSystem", "Backup Config File"), nullptr, IDS_BACKUP_CONFIG_QUESTION, 6,
     IDS_BACKUP_CONFIG_SUCCEED, IDS_BACKUP_CONFIG_FAILED, 6, nullptr, nullptr, false},
};

QLineEdit* Figure(QWidget* pParent, const char* pName) {
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(QLatin1String(pName));
    pEdit->setReadOnly(true);
    return pEdit;
}

// A command's outcome line: the id's text at the level the id gives (even ids succeed, odd ones fail); a
// failure names the endpoint and the reason.
void LogCommand(const CCallOutcome& outcome, unsigned nSucceed, unsigned nFailed) {
    // The outcome alone picks both the level and the text.
    LogEvent(outcome.Succeeded() ? LOG_INFORMATION : LOG_ERROR,
             LoadString(outcome.Succeeded() ? nSucceed : nFailed) + outcome.FailureSuffix());
}

} // namespace

// Returns a reference so that the period can be set from outside. It is read when the timer
// starts, so a later change does not reach a timer already running.
int& CPageSystem::RefreshPeriodMs() {
    static int nPeriod = 5000;
    return nPeriod;
}

CPageSystem::CPageSystem(bool bService, CGatewayCallBar& calls, IStudioDocument& document, QWidget* pParent)
    : CGatewayPage(tr("System"), calls, document, pParent), m_bService(bService) {
    setObjectName(QStringLiteral("3629"));
    m_pLoad = Figure(this, "1004");
    m_pTotal = Figure(this, "1005");
    m_pUsed = Figure(this, "1006");
    auto* pForm = new QFormLayout;
    pForm->addRow(tr("Memory Load:"), m_pLoad);
    pForm->addRow(tr("Total Memory:"), m_pTotal);
    pForm->addRow(tr("Used Memory:"), m_pUsed);

    auto* pGrid = new QGridLayout;
    for (int i = 0; i < CMD_COUNT; ++i) {
        const CSystemCommand& command = kCommands[i];
        const char* pLabel = bService && command.pServiceLabel ? command.pServiceLabel : command.pLabel;
        QPushButton* pButton = PageButton(tr(pLabel), command.pButton);
        // The index is captured by value, because the loop variable is gone by the time a button
        // is clicked.
        connect(pButton, &QPushButton::clicked, this, [this, i] { OnCommand(static_cast<ECommand>(i)); });
        m_Buttons[i] = pButton;
        // Two buttons to a row: index 3 goes to row 1, column 1.
        pGrid->addWidget(pButton, i / 2, i % 2);
    }
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addStretch(1);
    pLayout->addLayout(pGrid);

    // Hiding the page does not stop the timer; its ticks merely do nothing. Back on the page, the
    // figures are renewed at the next tick.
    connect(&m_Refresh, &QTimer::timeout, this, [this] {
        if (isVisible())
            RefreshMemoryInfo();
    });
}

void CPageSystem::showEvent(QShowEvent* pEvent) {
    CGatewayPage::showEvent(pEvent);
    // The figures are asked for when the page first shows, then every period while it shows.
    if (!m_Refresh.isActive()) {
        // The timer first fires after a whole period, so without this call the fields would stay
        // empty until then. As the timer keeps running, showing the page again does not come here.
        RefreshMemoryInfo();
        m_Refresh.start(RefreshPeriodMs());
    }
}

void CPageSystem::OnUserBusy(bool bBusy) {
    for (QPushButton* pButton : m_Buttons)
        pButton->setEnabled(!bBusy);
}

void CPageSystem::RefreshMemoryInfo() {
    // The bar refuses this while any call is on its way. The result can be ignored, since the next
    // tick tries again.
    m_Calls.Start(CGatewayCallBar::BACKGROUND_CALL,
                  [this, strEndpoint = Endpoint()](
                      const ombrelux::webservice::CallOptions& options) -> CGatewayCallBar::Done {
                      std::optional<ombrelux::webservice::MemoryFigures> figures;
                      const CCallOutcome outcome = TakeCallOutcome(
                          ombrelux::webservice::GetMemoryInfo(strEndpoint, figures, options), strEndpoint);
                      // Captures copies, since the worker's locals are gone when this runs on the
                      // main thread.
                      return [this, outcome, figures] {
                          if (!outcome.Succeeded()) {
                              LogOutcome(outcome, IDS_GET_PARAMETER_SUCCEED, IDS_GET_PARAMETER_FAILED);
                              return;
                          }
                          // If a successful call brought no figures, the fields keep their former
                          // text.
                          if (figures) {
                              m_pLoad->setText(QStringLiteral("%1%").arg(figures->memoryLoad));
                              // Shown in units of 1024, so 65536 appears as 64K.
                              m_pTotal->setText(QStringLiteral("%1K").arg(figures->totalPhys / 1024));
                              m_pUsed->setText(QStringLiteral("%1K").arg(figures->usedPhys / 1024));
                          }
                          LogOutcome(outcome, IDS_GET_PARAMETER_SUCCEED, IDS_GET_PARAMETER_FAILED);
                      };
                  });
}

void CPageSystem::OnCommand(ECommand nCommand) {
    const CSystemCommand& command = kCommands[nCommand];
    // Service mode sends every command without asking, including those with a question.
    if (!m_bService && command.nQuestion != 0 &&
        MessageBoxId(this, command.nQuestion, {}, IUiServices::MB_YESNO, IUiServices::ICON_QUESTION) !=
            IUiServices::IDYES)
        return;
    // For the row "1018", normal mode sends action 3 alone, while service mode sends 5 and then
    // the reboot action 1.
    const int nAction = m_bService ? command.nServiceAction : command.nAction;
    const bool bReboot = m_bService && command.bServiceReboot;
    // Neither lambda captures the page: the row is static, and the action, mode and endpoint are
    // copied, so the worker reads nothing that the main thread may change.
    m_Calls.Start(CGatewayCallBar::USER_CALL,
                  [&command, nAction, bReboot, bService = m_bService, strEndpoint = Endpoint()](
                      const ombrelux::webservice::CallOptions& options) -> CGatewayCallBar::Done {
                      const CCallOutcome outcome = TakeCallOutcome(
                          ombrelux::webservice::SetCommand(strEndpoint, kFirmware, nAction, options), strEndpoint);
                      // The reboot follows whatever the first command gave, unless the call was cut short.
                      std::optional<CCallOutcome> reboot;
                      if (bReboot && !options.canceller->IsCancelled())
                          reboot = TakeCallOutcome(
                              ombrelux::webservice::SetCommand(strEndpoint, kFirmware, kRebootAction, options),
                              strEndpoint);
                      return [&command, outcome, reboot, bService] {
                          // Rows without service texts, such as the plain reboot, use the string
                          // ids in service mode too.
                          if (bService && command.pServiceSucceed)
                              LogEvent(outcome.Succeeded() ? LOG_INFORMATION : LOG_ERROR,
                                       QString::fromLatin1(outcome.Succeeded() ? command.pServiceSucceed
                                                                               : command.pServiceFailed) +
                                           outcome.FailureSuffix());
                          else
                              LogCommand(outcome, command.nSucceed, command.nFailed);
                          // Empty unless a reboot was sent. It gets its own line after the
                          // command's, so one may fail and the other succeed.
                          if (reboot)
                              LogCommand(*reboot, IDS_REBOOT_SUCCEED, IDS_REBOOT_FAILED);
                      };
                  });
}
