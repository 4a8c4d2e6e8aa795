// "Gateway Parameter Setting": the sheet of the Setting command with the pages Ethernet, Time and
// System, their calls to the gateway shown in one bar below the pages, and OK, Cancel and Apply.
#pragma once

#include <QDialog>

class CGatewayCallBar;
class CPageEthernet;
class CPageSystem;
class CPageSystemTime;
class IStudioDocument;
class QPushButton;
class QTabWidget;

class COptionPropSheet : public QDialog {
    Q_OBJECT
public:
    // bService: the login was the service account (the System page's service mode).
    COptionPropSheet(bool bService, unsigned nCaptionId, IStudioDocument& document,
                     QWidget* pParent = nullptr);

    // Apply: takes the Ethernet page's current address into the project when it was typed.
    void OnApplyNow();
    // OK: takes the current address and the update interval into the project, then closes.
    void OnOK();

    CPageEthernet& Ethernet() { return *m_pEthernet; }
    CPageSystemTime& SystemTime() { return *m_pTime; }
    CPageSystem& System() { return *m_pSystem; }
    CGatewayCallBar& Calls() { return *m_pCalls; }
    QTabWidget& Tabs() { return *m_pTabs; }

private:
    // Stores the current address in the project (and the profile) when it differs; false, with the
    // message shown, when it is not an address.
    bool TakeCurrentAddress();

    IStudioDocument& m_Document;
    CGatewayCallBar* m_pCalls;
    QTabWidget* m_pTabs;
    CPageEthernet* m_pEthernet;
    CPageSystemTime* m_pTime;
    CPageSystem* m_pSystem;
    QPushButton* m_pApply;
};

// The Setting command: the login gate, then the sheet.
void OnGatewaySetting(QWidget* pParent, IStudioDocument& document);
