/*
 * Edits one device in a form whose fields start from the device itself or, for a new one, from the
 * profile. OnOK checks the input before it touches the device, then copies the fields into it and
 * saves them in the profile section named after the plug-in, where the next new device finds them.
 * Until then the device is unchanged, so cancelling needs no undo. Adding a new device to its
 * channel is not done here.
 */
#include "dlg_device.h"

#include "dialog_helpers.h"
#include "num_edit_ctrl.h"
#include "profile.h"

#include "doc.h"
#include "string_table.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

// The device must already have its parent set, new or not, and that parent must be a channel with
// a driver: the cast is unchecked and the driver is used at once. Members are initialised in the
// order the class declares them, so m_pDriver has to stay declared before m_bShowSwap, which reads
// it.
CDlgDevice::CDlgDevice(CDoc&, CDevice& device, QWidget* pParent)
    : QDialog(pParent), m_pDevice(&device), m_pChannel(static_cast<CChannel*>(device.m_pParent)),
      m_pDriver(device.m_pParent->GetDriver()), m_bNew(!ListHolds(device.m_pParent->m_Children, &device)),
      m_bShowSwap(m_pDriver->m_bShowSwap != 0) {
    setObjectName(QStringLiteral("DlgDevice"));
    setWindowTitle(tr("Device Properties"));

    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QStringLiteral("1007"));
    m_pStationID = new QLineEdit(this);
    m_pStationID->setObjectName(QStringLiteral("1008"));
    // One form, so that every label lines up; the bulk transfer group spans it.
    auto* pForm = new QFormLayout;
    pForm->addRow(tr("Name:"), m_pName);
    pForm->addRow(tr("Device ID:"), m_pStationID);

    constexpr int nMaxInt = std::numeric_limits<int>::max();
    auto* pBulk = new QGroupBox(tr("Bulk Transfer"), this);
    auto* pBulkForm = new QFormLayout(pBulk);
    // MakeNumberField hands back two things: the edit control, which the dialog keeps for its
    // value, and through pField the widget that goes into the row.
    auto addSpan = [&](const char* pszId, const QString& strLabel) {
        QWidget* pField = nullptr;
        CNumEditCtrl* pEdit = MakeNumberField(pBulk, QString::fromLatin1(pszId), 0, nMaxInt, 1, &pField);
        pBulkForm->addRow(strLabel, pField);
        return pEdit;
    };
    m_pWordAdjacentSpan = addSpan("1002", tr("Analaog Adjacent Span:"));
    m_pWordMaxSpan = addSpan("1003", tr("Analaog Max Span:"));
    m_pBitAdjacentSpan = addSpan("1004", tr("Binary Adjacent Span:"));
    m_pBitMaxSpan = addSpan("1005", tr("Binary Max Span:"));
    pForm->addRow(pBulk);

    // Same pattern as addSpan, but placed in the outer form, limited to MAX_DELAY and followed by
    // its unit.
    auto addDelay = [&](const char* pszId, const QString& strLabel) {
        QWidget* pField = nullptr;
        CNumEditCtrl* pEdit = MakeNumberField(this, QString::fromLatin1(pszId), 0, MAX_DELAY, 10, &pField);
        pForm->addRow(strLabel, WithUnit(this, pField, tr("ms")));
        return pEdit;
    };
    m_pIntervalDelay = addDelay("1009", tr("Delay Between Polls:"));
    m_pWriteDelay = addDelay("1010", tr("Delay After Write:"));
    // The device and the profile store the position in this list, not the text: 0 is 4321 and 7 is
    // 1234. Reordering or inserting entries would change the meaning of stored settings.
    const QStringList orders = {QStringLiteral("4321"), QStringLiteral("4312"), QStringLiteral("3421"),
                                QStringLiteral("3412"), QStringLiteral("2143"), QStringLiteral("2134"),
                                QStringLiteral("1243"), QStringLiteral("1234")};
    m_pWordSwap = MakeList(this, QStringLiteral("1049"), {QStringLiteral("21"), QStringLiteral("12")});
    m_pDWordSwap = MakeList(this, QStringLiteral("1013"), orders);
    m_pFloatSwap = MakeList(this, QStringLiteral("1016"), orders);
    pForm->addRow(tr("2 Bytes Integer Order:"), m_pWordSwap);
    pForm->addRow(tr("4 Bytes Integer Order:"), m_pDWordSwap);
    pForm->addRow(tr("4 Bytes Float Order:"), m_pFloatSwap);
    // The byte orders only for drivers that show them.
    for (QComboBox* pList : {m_pWordSwap, m_pDWordSwap, m_pFloatSwap})
        pForm->setRowVisible(pList, m_bShowSwap);

    // The button runs OnOK instead of accept, so a failed check can keep the dialog open.
    connect(LayOutDialog(this, nullptr, pForm), &QPushButton::clicked, this, &CDlgDevice::OnOK);

    if (m_bNew) {
        // Each plug-in has its own section, so the last entries for one do not turn up as the
        // start values of another.
        const QString strSection = m_pDriver->m_strPluginName;
        // Gives the remembered entry, or nDefault if the profile has none.
        auto value = [&strSection](const char* pszKey, int nDefault) {
            return GetProfileInt(strSection, QString::fromLatin1(pszKey), nDefault);
        };
        m_pName->setText(
            GetProfileString(strSection, QStringLiteral("DeviceName"), QStringLiteral("Device_1")));
        m_pStationID->setText(
            GetProfileString(strSection, QStringLiteral("StationID"), m_pDriver->m_strStationID));
        m_pWordAdjacentSpan->SetValue(value("WORD_ADJACENT_SPAN", m_pDriver->m_nAnalaogAdjacent));
        m_pWordMaxSpan->SetValue(value("WORD_MAX_SPAN", m_pDriver->m_nAnalaogMax));
        m_pBitAdjacentSpan->SetValue(value("BIT_ADJACENT_SPAN", m_pDriver->m_nBinaryAdjacent));
        m_pBitMaxSpan->SetValue(value("BIT_MAX_SPAN", m_pDriver->m_nBinaryMax));
        // The driver supplies no default for the byte orders, so without an entry they start at
        // the first in the list.
        SelectIndex(m_pWordSwap, value("WordSwap", 0));
        SelectIndex(m_pDWordSwap, value("DWordSwap", 0));
        SelectIndex(m_pFloatSwap, value("FloatSwap", 0));
        m_pIntervalDelay->SetValue(value("IntervalDelay", m_pDriver->m_nIntervalDelay));
        m_pWriteDelay->SetValue(value("WriteDelay", m_pDriver->m_nWriteDelay));
    } else {
        m_pName->setText(device.m_strName);
        m_pStationID->setText(device.m_strStationID);
        m_pWordAdjacentSpan->SetValue(device.m_nWordAdjacentSpan);
        m_pWordMaxSpan->SetValue(device.m_nWordMaxSpan);
        m_pBitAdjacentSpan->SetValue(device.m_nBitAdjacentSpan);
        m_pBitMaxSpan->SetValue(device.m_nBitMaxSpan);
        SelectIndex(m_pWordSwap, device.m_nWordSwap);
        SelectIndex(m_pDWordSwap, device.m_nDWordSwap);
        SelectIndex(m_pFloatSwap, device.m_nFloatSwap);
        m_pIntervalDelay->SetValue(device.m_nIntervalDelay);
        m_pWriteDelay->SetValue(device.m_nWriteDelay);
    }
    // Hidden lists are put on their first entry whatever the device or profile held, and OnOK then
    // stores 0 for all three orders.
    if (!m_bShowSwap)
        for (QComboBox* pList : {m_pWordSwap, m_pDWordSwap, m_pFloatSwap})
            pList->setCurrentIndex(0);
}

void CDlgDevice::OnOK() {
    // The numbers are checked first, then the name; the first failure returns with the device and
    // profile untouched.
    for (CNumEditCtrl* pEdit : {m_pIntervalDelay, m_pWriteDelay, m_pWordAdjacentSpan, m_pWordMaxSpan,
                                m_pBitAdjacentSpan, m_pBitMaxSpan})
        if (!CheckNumberRange(this, pEdit))
            return;
    // Names need to be unique only among the devices of this channel. The device is passed along
    // so that the check can tell it from its siblings.
    if (!CheckNodeName(this, m_pName, IDS_INPUT_DEVICE_NAME) ||
        !CheckUniqueName(this, m_pName, m_pChannel->m_Children, m_pDevice))
        return;
    // No step from here on can refuse the input, so the device takes all the fields or, after a
    // failed check above, none.
    CDevice& d = *m_pDevice;
    d.m_strName = m_pName->text();
    d.m_strStationID = m_pStationID->text();
    d.m_nIntervalDelay = m_pIntervalDelay->GetValue();
    d.m_nWriteDelay = m_pWriteDelay->GetValue();
    d.m_nWordAdjacentSpan = m_pWordAdjacentSpan->GetValue();
    d.m_nWordMaxSpan = m_pWordMaxSpan->GetValue();
    d.m_nBitAdjacentSpan = m_pBitAdjacentSpan->GetValue();
    d.m_nBitMaxSpan = m_pBitMaxSpan->GetValue();
    // A list that selects nothing (an order it does not offer) leaves the device's order as it was.
    auto take = [](QComboBox* pList, int& nField) {
        if (pList->currentIndex() >= 0)
            nField = pList->currentIndex();
    };
    take(m_pWordSwap, d.m_nWordSwap);
    take(m_pDWordSwap, d.m_nDWordSwap);
    take(m_pFloatSwap, d.m_nFloatSwap);

    // Section and keys have to match those the constructor reads, or a new device would not find
    // the last entries.
    const QString strSection = m_pDriver->m_strPluginName;
    auto write = [&strSection](const char* pszKey, int nValue) {
        WriteProfileInt(strSection, QString::fromLatin1(pszKey), nValue);
    };
    WriteProfileString(strSection, QStringLiteral("DeviceName"), d.m_strName);
    WriteProfileString(strSection, QStringLiteral("StationID"), d.m_strStationID);
    write("WORD_ADJACENT_SPAN", d.m_nWordAdjacentSpan);
    write("WORD_MAX_SPAN", d.m_nWordMaxSpan);
    write("BIT_ADJACENT_SPAN", d.m_nBitAdjacentSpan);
    write("BIT_MAX_SPAN", d.m_nBitMaxSpan);
    // Taken from the device, not from the lists, so an order that take left alone is remembered by
    // its real value and not as -1.
    write("WordSwap", d.m_nWordSwap);
    write("DWordSwap", d.m_nDWordSwap);
    write("FloatSwap", d.m_nFloatSwap);
    write("IntervalDelay", d.m_nIntervalDelay);
    write("WriteDelay", d.m_nWriteDelay);
    accept();
}
