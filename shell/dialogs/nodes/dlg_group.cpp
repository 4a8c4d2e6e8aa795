/*
 * Edits one group's name in place. The constructor fills the field, and OnOK checks it before
 * writing to the group and the profile, so cancelling leaves both as they were. A new group is not
 * added to its device here.
 */
#include "dlg_group.h"

#include "dialog_helpers.h"
#include "profile.h"

#include "doc.h"
#include "string_table.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

CDlgGroup::CDlgGroup(CDoc&, CGroup& group, QWidget* pParent)
    : QDialog(pParent), m_pGroup(&group), m_pDevice(group.m_pParent),
      m_bNew(!ListHolds(group.m_pParent->m_Children, &group)) {
    setObjectName(QStringLiteral("DlgGroup"));
    setWindowTitle(tr("Group Properties"));
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QStringLiteral("1007"));
    m_pName->setMinimumWidth(220);
    auto* pForm = new QFormLayout;
    pForm->addRow(tr("Name:"), m_pName);
    connect(LayOutDialog(this, nullptr, pForm), &QPushButton::clicked, this, &CDlgGroup::OnOK);
    m_pName->setText(m_bNew
                         ? GetProfileString(Section(), QStringLiteral("GroupName"), QStringLiteral("Group_1"))
                         : group.m_strName);
}

// The last accepted name is kept per plug-in. Without a driver the section name is a null string.
QString CDlgGroup::Section() const {
    const CDriver* pDriver = m_pDevice->GetDriver();
    return pDriver ? pDriver->m_strPluginName : QString();
}

void CDlgGroup::OnOK() {
    // The group goes along with its siblings so that its own present name can be told from
    // another's.
    if (!CheckNodeName(this, m_pName, IDS_INPUT_GROUP_NAME) ||
        !CheckUniqueName(this, m_pName, m_pDevice->m_Children, m_pGroup))
        return;
    m_pGroup->m_strName = m_pName->text();
    WriteProfileString(Section(), QStringLiteral("GroupName"), m_pGroup->m_strName);
    accept();
}
