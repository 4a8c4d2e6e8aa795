// What the pages of the gateway settings sheet share: the sheet's call bar, the project whose gateway
// they talk to, and the outcome lines of the event log.
#pragma once

#include "XmlDaCalls.h"
#include "call_failure.h"
#include "gateway_call.h"

#include <QWidget>

#include <string>

class IStudioDocument;
class QPushButton;

class CGatewayPage : public QWidget {
    Q_OBJECT
public:
    CGatewayPage(const QString& strCaption, CGatewayCallBar& calls, IStudioDocument& document,
                 QWidget* pParent = nullptr);

    // The page's tab text, also named in its event-log lines.
    QString Caption() const { return m_strCaption; }

protected:
    // The web service of the project's gateway.
    std::string Endpoint() const;
    // One outcome line: the text of the id with the page's caption in place of "%s", at level
    // LOG_INFORMATION for success and LOG_ERROR for failure; a failure names the endpoint and the reason
    // ("Failed to get 'Time' parameter (http://192.168.1.88/soap: connection refused)").
    void LogOutcome(const CCallOutcome& outcome, unsigned nSucceedId, unsigned nFailedId) const;
    // A button of the page with its object name, which Enter on a field of the page does not press.
    QPushButton* PageButton(const QString& strText, const char* pName);
    // Called when a call of the user starts and ends; pages disable their buttons meanwhile.
    virtual void OnUserBusy(bool bBusy) = 0;

    CGatewayCallBar& m_Calls;
    IStudioDocument& m_Document;

private:
    QString m_strCaption;
};
