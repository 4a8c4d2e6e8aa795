/*
 * Lays out a label, an input line and two buttons, and keeps the typed text for the caller. Set
 * goes through OnOK, which copies the text into m_strValue and accepts; Cancel goes straight to
 * reject. After an Accepted result m_strValue is not empty.
 */
#include "write_value_dlg.h"

#include "ui_services.h"

#include "string_table.h"
#include "tag.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The context string is the key into the translation files; a text with no translation comes back
// as written here.
QString Tr(const char* pszText) {
    return QCoreApplication::translate("CWriteValueDlg", pszText);
}

} // namespace

CWriteValueDlg::CWriteValueDlg(CTag* pTag, QWidget* pParent) : QDialog(pParent), m_pTag(pTag) {
    setObjectName(QStringLiteral("DlgWriteValue"));
    setWindowTitle(Tr("Write Value"));
    // The label names the tag in place of its resource text.
    m_pLabel = new QLabel(pTag ? pTag->m_strName : Tr("Input Value:"), this);
    m_pLabel->setObjectName(QStringLiteral("1131"));
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("1135"));
    m_pEdit->setMinimumWidth(220);
    m_pLabel->setBuddy(m_pEdit);
    auto* pSet = new QPushButton(Tr("Set"), this);
    pSet->setObjectName(QStringLiteral("1"));
    pSet->setDefault(true);
    auto* pCancel = new QPushButton(Tr("Cancel"), this);
    pCancel->setObjectName(QStringLiteral("2"));

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(pSet);
    pButtons->addWidget(pCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pLabel);
    pLayout->addWidget(m_pEdit);
    pLayout->addLayout(pButtons);
    // Keeps the dialog at its size hint, so a long tag name widens it and is not cut.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);

    connect(pSet, &QPushButton::clicked, this, &CWriteValueDlg::OnOK);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CWriteValueDlg::OnOK() {
    m_strValue = m_pEdit->text();
    // The text is not trimmed: a single space counts as a value and is accepted.
    if (m_strValue.isEmpty()) {
        MessageBoxId(this, IDS_INPUT_VALUE, {}, IUiServices::MB_OK, IUiServices::ICON_WARNING);
        m_pEdit->setFocus();
        return;
    }
    accept();
}
