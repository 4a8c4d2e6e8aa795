/*
 * Edits one serial channel in place through lists whose positions stand for the settings. The
 * channel stores some settings as real values (baud rate, 7 or 8 data bits, a stop-bit code) and
 * others as list positions, while the profile stores positions for all the lists. The constructor
 * therefore converts values to positions, and OnOK converts them back once the name, the time-out
 * and the COM port have passed. Nothing is written before the last check.
 */
#include "dlg_serial_port.h"

#include "dialog_helpers.h"
#include "num_edit_ctrl.h"
#include "profile.h"
#include "ui_services.h"

#include "doc.h"
#include "string_table.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Stop-bit codes of a serial channel: 0 one stop bit, 2 two; the list offers "1" and "2".
constexpr int STOP_CODE_ONE = 0;
constexpr int STOP_CODE_TWO = 2;

// Gives the list position of a rate by exact match. A rate that is not in the table gives -1,
// which selects nothing and so lets OnOK keep the channel's own rate.
int BaudIndex(int nBaud) {
    for (int i = 0; i < int(std::size(DRIVER_BAUD_RATES)); ++i)
        if (DRIVER_BAUD_RATES[i] == nBaud)
            return i;
    return -1;
}

} // namespace

// The channel must already lead to its driver, which is dereferenced here even for a new channel.
CDlgSerialPort::CDlgSerialPort(CDoc& doc, CSerialPortChannel& channel, QWidget* pParent)
    : QDialog(pParent), m_pChannel(&channel), m_pDriver(channel.GetDriver()), m_Doc(doc),
      m_bNew(!ListHolds(channel.GetDriver()->m_Children, &channel)) {
    setObjectName(QStringLiteral("DlgSerialPort"));
    setWindowTitle(tr("Serial Port Communication Configuration"));

    auto* pNameGroup = new QGroupBox(tr("Channel Name"), this);
    m_pName = new QLineEdit(pNameGroup);
    m_pName->setObjectName(QStringLiteral("6003"));
    auto* pNameLayout = new QVBoxLayout(pNameGroup);
    pNameLayout->addWidget(m_pName);

    // Built from DRIVER_BAUD_RATES in table order, because OnOK uses the list position as an index
    // into that same table.
    QStringList rates;
    for (int nRate : DRIVER_BAUD_RATES)
        rates << QString::number(nRate);
    // The position in this list is the port number that is stored, counted from 0. Messages add 1,
    // so position 2 is reported as 3.
    m_pPort = MakeList(this, QStringLiteral("1000"), ComPortNames());
    m_pBaud = MakeList(this, QStringLiteral("1001"), rates);
    m_pDataBits = MakeList(this, QStringLiteral("1004"), {QStringLiteral("7"), QStringLiteral("8")});
    m_pFlow = MakeList(this, QStringLiteral("1003"), {tr("None"), tr("RTS/CTS")});
    m_pStopBits = MakeList(this, QStringLiteral("1005"), {QStringLiteral("1"), QStringLiteral("2")});
    m_pParity = MakeList(this, QStringLiteral("1002"), {tr("None"), tr("Odd"), tr("Even")});
    QWidget* pTimeoutField = nullptr;
    m_pTimeout = MakeNumberField(this, QStringLiteral("1012"), MIN_TIMEOUT, MAX_TIMEOUT, 100, &pTimeoutField);

    auto* pForm = new QFormLayout;
    pForm->addRow(tr("Port:"), m_pPort);
    pForm->addRow(tr("Baud Rate:"), m_pBaud);
    pForm->addRow(tr("Data Bits:"), m_pDataBits);
    pForm->addRow(tr("Flow Control:"), m_pFlow);
    pForm->addRow(tr("Stop Bits:"), m_pStopBits);
    pForm->addRow(tr("Parity:"), m_pParity);
    pForm->addRow(tr("Response Timeout:"), WithUnit(this, pTimeoutField, tr("ms")));

    connect(LayOutDialog(this, pNameGroup, pForm), &QPushButton::clicked, this, &CDlgSerialPort::OnOK);

    if (m_bNew) {
        const QString strSection = m_pDriver->m_strPluginName;
        // The profile values for the lists are positions, not settings, and the driver's defaults
        // are used the same way. A remembered "Baud" of 3 means the fourth rate in the table, so
        // it goes to SelectIndex without BaudIndex.
        auto value = [&strSection](const char* pszKey, int nDefault) {
            return GetProfileInt(strSection, QString::fromLatin1(pszKey), nDefault);
        };
        m_pName->setText(
            GetProfileString(strSection, QStringLiteral("SerialPortName"), QStringLiteral("Channel_1")));
        SelectIndex(m_pPort, value("Port", 0));
        SelectIndex(m_pBaud, value("Baud", m_pDriver->m_nBaudRate));
        SelectIndex(m_pDataBits, value("DataBits", m_pDriver->m_nDataBits));
        SelectIndex(m_pFlow, value("Flow", m_pDriver->m_nFlowCtrl));
        SelectIndex(m_pStopBits, value("StopBits", m_pDriver->m_nStopBit));
        SelectIndex(m_pParity, value("Parity", m_pDriver->m_nParity));
        // The time-out has no list: this entry is the number of milliseconds itself.
        m_pTimeout->SetValue(value("TimeOuts", m_pDriver->m_nTimeOuts));
    } else {
        m_pName->setText(channel.m_strName);
        SelectIndex(m_pPort, channel.m_nPort);
        SelectIndex(m_pBaud, BaudIndex(channel.m_nBaud));
        // The channel holds the number of bits: 7 opens as position 0, 8 as position 1, and
        // another number selects nothing.
        SelectIndex(m_pDataBits, channel.m_nDataBits == 7 ? 0 : channel.m_nDataBits == 8 ? 1 : -1);
        SelectIndex(m_pFlow, channel.m_nFlow);
        // Each code opens as the choice it stands for; a code without one (1.5 stop bits) selects none.
        SelectIndex(m_pStopBits, channel.m_nStop == STOP_CODE_ONE   ? 0
                                 : channel.m_nStop == STOP_CODE_TWO ? 1
                                                                    : -1);
        SelectIndex(m_pParity, channel.m_nParity);
        m_pTimeout->SetValue(channel.m_nTimeOut);
    }
}

void CDlgSerialPort::OnOK() {
    if (!CheckNumberRange(this, m_pTimeout) || !CheckNodeName(this, m_pName, IDS_INPUT_CHANNEL_NAME))
        return;
    const int nPort = m_pPort->currentIndex();
    const CServerSettings& settings = m_Doc.Settings();
    // The port is compared with the slave's only while the slave is enabled, so a disabled slave
    // does not reserve one. The test for nPort >= 0 keeps an empty selection from matching a
    // stored -1.
    if (settings.m_bEnablePort && nPort >= 0 && nPort == settings.m_nComPort) {
        MessageBoxId(this, IDS_COM_PORT_OCCUPIED, {QString::number(nPort + 1), tr("BACnet MSTP Slave")});
        m_pPort->setFocus();
        return;
    }
    if (!CheckUniqueName(this, m_pName, m_pDriver->m_Children, m_pChannel))
        return;
    if (nPort >= 0) {
        // A COM port is shared by the whole project, so the search covers the channels of all
        // serial drivers, not just this channel's siblings.
        for (const CNode* pDriver : m_Doc.m_Drivers) {
            // This test is what permits the static_cast below: children of other plug-in types are
            // not serial channels and must not be read as such.
            if (pDriver->GetPluginType() != PLUGIN_SERIAL)
                continue;
            for (const CNode* pNode : pDriver->m_Children) {
                auto* pOther = static_cast<const CSerialPortChannel*>(pNode);
                // The channel being edited is skipped, or an existing one could not be accepted
                // with its port unchanged.
                if (pOther != m_pChannel && pOther->m_nPort == nPort) {
                    MessageBoxId(this, IDS_COM_PORT_OCCUPIED,
                                 {QString::number(nPort + 1), pDriver->GetFullPath() + pOther->m_strName});
                    m_pPort->setFocus();
                    return;
                }
            }
        }
    }

    // A list that selects nothing (a value it does not offer) leaves the channel's value as it was.
    CSerialPortChannel& c = *m_pChannel;
    c.m_strName = m_pName->text();
    if (nPort >= 0)
        c.m_nPort = nPort;
    // Turns the position back into the rate, the reverse of BaudIndex. An index of -1 must not
    // reach the table.
    if (m_pBaud->currentIndex() >= 0)
        c.m_nBaud = DRIVER_BAUD_RATES[m_pBaud->currentIndex()];
    if (m_pDataBits->currentIndex() >= 0)
        c.m_nDataBits = static_cast<quint16>(m_pDataBits->currentIndex() == 0 ? 7 : 8);
    if (m_pFlow->currentIndex() >= 0)
        c.m_nFlow = m_pFlow->currentIndex();
    if (m_pParity->currentIndex() >= 0)
        c.m_nParity = static_cast<quint16>(m_pParity->currentIndex());
    if (m_pStopBits->currentIndex() >= 0)
        c.m_nStop = static_cast<quint16>(m_pStopBits->currentIndex() == 0 ? STOP_CODE_ONE : STOP_CODE_TWO);
    c.m_nTimeOut = m_pTimeout->GetValue();

    const QString strSection = m_pDriver->m_strPluginName;
    WriteProfileString(strSection, QStringLiteral("SerialPortName"), c.m_strName);
    // Skips a list without a selection, so the position remembered earlier survives instead of
    // being replaced by -1.
    auto write = [&strSection](const char* pszKey, int nValue) {
        if (nValue >= 0)
            WriteProfileInt(strSection, QString::fromLatin1(pszKey), nValue);
    };
    write("Port", nPort);
    // Positions are written here, not the values just stored in the channel, to match what the
    // constructor reads. Choosing "2" stop bits stores code 2 in the channel but position 1 in the
    // profile.
    write("Baud", m_pBaud->currentIndex());
    write("DataBits", m_pDataBits->currentIndex());
    write("Flow", m_pFlow->currentIndex());
    write("StopBits", m_pStopBits->currentIndex());
    write("Parity", m_pParity->currentIndex());
    write("TimeOuts", c.m_nTimeOut);
    accept();
}
