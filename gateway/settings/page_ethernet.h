// "Ethernet Setting": the address the studio reaches the gateway at, and the network settings that
// Setting sends to it.
#pragma once

#include "gateway_page.h"

#include <QString>

class QLineEdit;
class QPushButton;

// What the page sends, and where to.
struct CEthernetInput {
    QString strCurrent; // the gateway as the studio reaches it
    QString strAddress; // the gateway's new address
    QString strMask;
    QString strGateway;
    QString strDns;
};

// The first objection to the input: the message's string id and the text it names (0: none).
struct CInputObjection {
    unsigned nStringId = 0;
    QString strArgument;
    QString strField; // object name of the field to fix
};
// In this order: the new address without any "." (121), a multicast (135) or broadcast (136) new
// address, then each of the current address, new address and default gateway that is not a dotted IPv4
// address, and a subnet mask that is not one or whose ones do not come first without gaps.
CInputObjection CheckEthernetInput(const CEthernetInput& input);
// Whether the text is a dotted IPv4 subnet mask: its one bits first, then only zero bits.
bool IsContiguousMask(const QString& strText);

class CPageEthernet : public CGatewayPage {
    Q_OBJECT
public:
    CPageEthernet(CGatewayCallBar& calls, IStudioDocument& document, QWidget* pParent = nullptr);

    // "Setting": checks the input, asks before setting the address the gateway already has, then sends
    // it to the gateway at the current address.
    void OnSetting();
    void OnPing();
    void OnLoginWeb();

    QString CurrentAddress() const;
    // Typing in the current address sets it; Apply and a successful Setting clear it.
    bool IsModified() const { return m_bModified; }
    void ClearModified();

signals:
    void Modified(bool bModified);

protected:
    void OnUserBusy(bool bBusy) override;

private:
    CEthernetInput Input() const;

    QLineEdit* m_pCurrent;
    QLineEdit* m_pAddress;
    QLineEdit* m_pMask;
    QLineEdit* m_pGateway;
    QLineEdit* m_pDns;
    QPushButton* m_pSetting;
    bool m_bModified = false;
};
