/*
 * Gives each settings page its link to the shared call bar and to the project. The endpoint is
 * built from the project's address each time it is asked for, so an address taken meanwhile counts
 * for the next call.
 */
#include "gateway_page.h"

#include "doc.h"
#include "event_log.h"
#include "gateway_link.h"
#include "string_table.h"
#include "studio_document.h"

#include <QPushButton>

CGatewayPage::CGatewayPage(const QString& strCaption, CGatewayCallBar& calls, IStudioDocument& document,
                           QWidget* pParent)
    : QWidget(pParent), m_Calls(calls), m_Document(document), m_strCaption(strCaption) {
    // Calling through a lambda reaches the derived page's override, and the page as context ends
    // the connection when it is destroyed.
    connect(&calls, &CGatewayCallBar::UserBusyChanged, this, [this](bool bBusy) { OnUserBusy(bBusy); });
}

QPushButton* CGatewayPage::PageButton(const QString& strText, const char* pName) {
    auto* pButton = new QPushButton(strText, this);
    pButton->setObjectName(QLatin1String(pName));
    pButton->setAutoDefault(false);
    return pButton;
}

std::string CGatewayPage::Endpoint() const {
    return GatewayEndpoint(m_Document.Doc().m_strGatewayIP);
}

void CGatewayPage::LogOutcome(const CCallOutcome& outcome, unsigned nSucceedId, unsigned nFailedId) const {
    const bool bSucceeded = outcome.Succeeded();
    LogEvent(bSucceeded ? LOG_INFORMATION : LOG_ERROR,
             LoadString(bSucceeded ? nSucceedId : nFailedId).replace(QLatin1String("%s"), m_strCaption) +
                 outcome.FailureSuffix());
}
