/*
 * Edits a driver's name and scan rate and, for a new driver only, its choice of plug-in. A driver
 * counts as new when the document's list does not hold it yet. The constructor lists the plug-ins
 * it finds on disk and selects one; OnOK checks the input, fills the driver, loads the plug-in's
 * description if the driver is new and remembers the entries for the next one.
 */
#include "dlg_driver.h"

#include "dialog_helpers.h"
#include "num_edit_ctrl.h"
#include "profile.h"
#include "ui_services.h"

#include "doc.h"
#include "folder_search.h"
#include "program_folder.h"
#include "string_table.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

const QString SECTION = QStringLiteral("Plugin");

} // namespace

CDlgDriver::CDlgDriver(CDoc& doc, CDriver& driver, QWidget* pParent)
    : QDialog(pParent), m_pDriver(&driver), m_Doc(doc), m_bNew(!ListHolds(doc.m_Drivers, &driver)) {
    // Lives until the constructor returns and so covers the folder search below.
    CDialogWaitCursor wait;
    setObjectName(QStringLiteral("DlgDriver"));
    setWindowTitle(tr("Driver Properties"));

    auto* pListGroup = new QGroupBox(tr("Driver List"), this);
    m_pDriverList = new QComboBox(pListGroup);
    m_pDriverList->setObjectName(QStringLiteral("1134"));
    m_pDriverList->setMinimumWidth(240);
    auto* pListLayout = new QVBoxLayout(pListGroup);
    pListLayout->addWidget(m_pDriverList);

    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QStringLiteral("6003"));
    QWidget* pScanField = nullptr;
    m_pScanRate =
        MakeNumberField(this, QStringLiteral("1000"), 0, std::numeric_limits<int>::max(), 10, &pScanField);
    auto* pForm = new QFormLayout;
    pForm->addRow(tr("Name:"), m_pName);
    pForm->addRow(tr("Scan Rate:"), WithUnit(this, pScanField, tr("ms")));

    connect(LayOutDialog(this, pListGroup, pForm), &QPushButton::clicked, this, &CDlgDriver::OnOK);

    // The plug-ins: one description file per plug-in in the Protocol folder.
    CFolderSearch search;
    search.FindFiles(ProgramFolder() + QStringLiteral("/Protocol"), QStringLiteral("*.xml"), false);
    // The file title becomes the list entry, and OnOK stores that entry as the plug-in name, so
    // the name of a description file is the name of its plug-in.
    for (int i = 0; i < search.m_Results.size(); ++i)
        m_pDriverList->addItem(search.GetFoundFile(i).GetFileTitle());

    QString strPlugin;
    if (m_bNew) {
        strPlugin =
            GetProfileString(SECTION, QStringLiteral("PluginName"), QStringLiteral("ModbusRTUClient"));
        m_pName->setText(GetProfileString(SECTION, QStringLiteral("DriverName"), QStringLiteral("Modbus")));
        m_pScanRate->SetValue(GetProfileInt(SECTION, QStringLiteral("PollingTime"), 100));
    } else {
        strPlugin = driver.m_strPluginName;
        m_pName->setText(driver.m_strName);
        m_pScanRate->SetValue(driver.m_nPollingTime);
        // A driver's plug-in cannot change.
        m_pDriverList->setEnabled(false);
    }
    // Stays -1 when no entry matches; the loop stops at the first that does, whatever its case.
    int nSelected = -1;
    for (int i = 0; i < m_pDriverList->count() && nSelected < 0; ++i)
        if (m_pDriverList->itemText(i).compare(strPlugin, Qt::CaseInsensitive) == 0)
            nSelected = i;
    if (nSelected < 0 && !m_bNew) {
        // An edited driver whose description is missing still shows its own plug-in.
        m_pDriverList->insertItem(0, strPlugin);
        nSelected = 0;
    }
    // A new driver whose remembered plug-in is gone falls back to the first entry. An empty list
    // gets -1, which leaves the current text empty for OnOK to report.
    m_pDriverList->setCurrentIndex(m_pDriverList->count() > 0 ? std::max(nSelected, 0) : -1);
}

void CDlgDriver::OnOK() {
    CDialogWaitCursor wait;
    if (!CheckNumberRange(this, m_pScanRate) || !CheckNodeName(this, m_pName, IDS_INPUT_DRIVER_NAME) ||
        !CheckUniqueName(this, m_pName, m_Doc.m_Drivers, m_pDriver))
        return;
    const QString strPlugin = m_pDriverList->currentText();
    // Only a new driver needs these checks: an edited one keeps its plug-in, and the search by
    // plug-in could find the driver itself.
    if (m_bNew) {
        if (strPlugin.isEmpty()) {
            MessageBoxId(this, IDS_NO_DRIVER_PLUGIN);
            return;
        }
        if (m_Doc.FindDriverByPlugin(strPlugin)) {
            MessageBoxId(this, IDS_DRIVER_EXISTS);
            m_pDriverList->setFocus();
            return;
        }
    }
    // The driver is changed only after the last check has passed.
    m_pDriver->m_strName = m_pName->text();
    m_pDriver->m_nPollingTime = m_pScanRate->GetValue();
    if (m_bNew) {
        // LoadPluginDescription takes no argument, so the plug-in name has to be in the driver
        // before the call.
        m_pDriver->m_strPluginName = strPlugin;
        m_pDriver->LoadPluginDescription();
    }
    // Saved after an edit as well, so the next new driver starts from whichever driver was
    // confirmed last.
    WriteProfileString(SECTION, QStringLiteral("PluginName"), strPlugin);
    WriteProfileString(SECTION, QStringLiteral("DriverName"), m_pDriver->m_strName);
    WriteProfileInt(SECTION, QStringLiteral("PollingTime"), m_pDriver->m_nPollingTime);
    accept();
}
